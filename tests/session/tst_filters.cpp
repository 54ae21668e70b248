/*
 * Checks how the session model turns a filter string, a search query and a selection into item
 * lists and a new-item draft. Each test builds its own SessionHarness, loads a VaultContent
 * through openWith, drives h.model and compares what it reports. A single filter string can stand
 * for all items, the trash, a type or a category, and the tests pin down how the model tells these
 * apart. Several of them swap the content with replaceContent after opening, to reach states in
 * which a type or category has gone while items still refer to it.
 */
#include "SessionFixture.h"

namespace {
// Keeps the order of the list, so comparing the result checks sorting or ranking as well as
// membership.
QStringList names(const ItemList& items) {
    QStringList out;
    for (const VaultItem& i : items)
        out.append(i.name);
    return out;
}
} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table for the slot it is
// named after, which then runs once per row, so nothing carries over from one row's harness to the
// next.
class Filters : public QObject {
    Q_OBJECT
private slots:
    void categoryOptionsEndWithOneUncategorized() {
        SessionHarness h;
        VaultContent c = AppModel::startingContent();
        // 未分类 is stored twice, neither time at the end. categoryOptions must drop both and append
        // a single one, giving 工作, 家, 未分类, while customCategories leaves it out altogether.
        c.categories = {QStringLiteral("未分类"), QStringLiteral("工作"), QStringLiteral("未分类"),
                        QStringLiteral("家")};
        h.openWith(c);
        QCOMPARE(h.model->categoryOptions(),
                 QStringList({QStringLiteral("工作"), QStringLiteral("家"), QStringLiteral("未分类")}));
        QCOMPARE(h.model->customCategories(), QStringList({QStringLiteral("工作"), QStringLiteral("家")}));
    }

    void filtersSelectTheirItems_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        // The items are stored as 家里, 邮箱, 孤儿类型, so this expected order shows that visibleItems
        // sorts rather than following storage order. The trashed 旧邮箱 is absent.
        QTest::newRow("all items") << QStringLiteral("全部项目")
                                   << QStringList(
                                          {QStringLiteral("孤儿类型"), QStringLiteral("家里"), QStringLiteral("邮箱")});
        QTest::newRow("trash") << QStringLiteral("回收站") << QStringList({QStringLiteral("旧邮箱")});
        QTest::newRow("a type by name") << QStringLiteral("Wi-Fi") << QStringList({QStringLiteral("家里")});
        // 旧邮箱 carries this category too, but a trashed item is listed under the trash filter
        // alone.
        QTest::newRow("a category") << QStringLiteral("工作办公")
                                    << QStringList({QStringLiteral("孤儿类型"), QStringLiteral("邮箱")});
        // An item whose type no longer exists shows and matches its kind's name.
        QTest::newRow("kind name of a missing type")
            << QStringLiteral("API 密钥") << QStringList({QStringLiteral("孤儿类型")});
        QTest::newRow("unknown") << QStringLiteral("没有这个") << QStringList();
    }
    void filtersSelectTheirItems() {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        SessionHarness h;
        VaultItem wifi = makeItem(QStringLiteral("家里"), {}, {}, QStringLiteral("个人生活"), ItemKind::wifi);
        VaultItem mail = makeItem(QStringLiteral("邮箱"), {}, {}, QStringLiteral("工作办公"));
        VaultItem old = makeItem(QStringLiteral("旧邮箱"), {}, {}, QStringLiteral("工作办公"));
        // Having a deletedAt value is what puts an item in the trash.
        old.deletedAt = 1.0;
        VaultItem orphan = makeItem(QStringLiteral("孤儿类型"), {}, {}, QStringLiteral("工作办公"), ItemKind::api);
        orphan.typeID = QStringLiteral("T-gone");
        VaultContent c = contentWith({wifi, mail, old});
        // The type is present when the vault opens, so typeName first finds 临时 through the item's
        // typeID. Once the type is removed, the same item falls back to the name of its kind, api.
        c.types.append(ItemType{QStringLiteral("T-gone"), QStringLiteral("临时"), ItemKind::api});
        c.items.append(orphan);
        h.openWith(c);
        QCOMPARE(h.model->typeName(orphan), QStringLiteral("临时"));
        // The type disappears (as a sync merge can leave it).
        c.types.removeLast();
        h.model->replaceContent(c);
        QCOMPARE(h.model->typeName(orphan), QStringLiteral("API 密钥"));

        h.model->selectFilter(filter);
        QCOMPARE(names(h.model->visibleItems()), expected);
        // activeItems ignores the filter: it holds 家里, 邮箱 and 孤儿类型 in every row, even the one
        // whose filter matches nothing.
        QCOMPARE(h.model->activeItems().size(), 3);
    }

    // A category or type name in another Unicode normal form is the same filter, for every item alike.
    void filtersMatchEveryNormalForm_data() {
        QTest::addColumn<QString>("filter");
        QTest::newRow("composed") << QStringLiteral("Caf\u00e9");
        QTest::newRow("decomposed") << QStringLiteral("Cafe\u0301");
    }
    void filtersMatchEveryNormalForm() {
        QFETCH(QString, filter);
        SessionHarness h;
        // One item stores its category composed and one decomposed, while 丙 matches only through
        // its type name. Whichever form the filter has, at least one stored name differs from it
        // in code points, so a plain string comparison would miss items.
        VaultItem composed = makeItem(QStringLiteral("甲"), {}, {}, QStringLiteral("Caf\u00e9"));
        VaultItem decomposed = makeItem(QStringLiteral("乙"), {}, {}, QStringLiteral("Cafe\u0301"));
        VaultItem typed = makeItem(QStringLiteral("丙"), {}, {}, QStringLiteral("工作办公"), ItemKind::api);
        typed.typeID = QStringLiteral("T-cafe");
        VaultItem other = makeItem(QStringLiteral("丁"), {}, {}, QStringLiteral("工作办公"));
        VaultContent c = contentWith({composed, decomposed, typed, other});
        c.types.append(ItemType{QStringLiteral("T-cafe"), QStringLiteral("Cafe\u0301"), ItemKind::api});
        h.openWith(c);
        h.model->selectFilter(filter);
        QStringList listed = names(h.model->filteredItems());
        // Order is not under test here, so both lists are sorted before they are compared.
        listed.sort();
        QStringList expected = {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")};
        expected.sort();
        QCOMPARE(listed, expected);
        // filteredItems and matchesFilter must give the same answer for each stored item,
        // including 丁, which both have to reject.
        for (const VaultItem& item : h.model->content().items)
            QCOMPARE(h.model->filteredItems().contains(item), h.model->matchesFilter(item));
    }

    void selectFilterClearsTheQueryAndSelectsTheFirstItem() {
        SessionHarness h;
        const VaultItem b = makeItem(QStringLiteral("b"), {}, {}, QStringLiteral("工作办公"));
        const VaultItem a = makeItem(QStringLiteral("a"), {}, {}, QStringLiteral("工作办公"));
        // b is stored before a, so selecting a below proves that the first item in display order
        // is taken, not the first one stored.
        h.openWith(contentWith({b, a}));
        // If this query survived the filter change it would still narrow the list to b, and a
        // could not be the selected item.
        h.model->setQuery(QStringLiteral("b"));
        // Moves the clock on after opening, so lastActivity can equal now only if a later call
        // refreshed it.
        h.clock->advance(9);
        h.model->selectFilter(QStringLiteral("工作办公"));
        QCOMPARE(h.model->query(), QString());
        QCOMPARE(h.model->selected(), std::optional<QUuid>(a.id));
        QCOMPARE(h.model->lastActivity(), h.clock->now());
        QCOMPARE(h.sync->calls, QStringList({QStringLiteral("schedule")}));
        // Nothing is in the trash, so there is no first item and the selection becomes empty
        // instead of staying on a.
        h.model->selectFilter(QStringLiteral("回收站"));
        QCOMPARE(h.model->selected(), std::nullopt);
    }

    void theQueryRanksTheVisibleItems() {
        SessionHarness h;
        // The longer name is stored first, yet the exact match has to lead the result. The
        // lower-case query also shows that case is ignored, and 邮箱 drops out.
        h.openWith(contentWith({makeItem(QStringLiteral("GitHub 备用")), makeItem(QStringLiteral("GitHub")),
                                makeItem(QStringLiteral("邮箱"))}));
        h.model->setQuery(QStringLiteral("github"));
        QCOMPARE(names(h.model->visibleItems()),
                 QStringList({QStringLiteral("GitHub"), QStringLiteral("GitHub 备用")}));
    }

    void selectedItemLooksInTheTrashToo() {
        SessionHarness h;
        VaultItem trashed = makeItem(QStringLiteral("旧"));
        trashed.deletedAt = 1.0;
        h.openWith(contentWith({trashed}));
        h.model->setSelected(trashed.id);
        QCOMPARE(h.model->selectedItem()->name, QStringLiteral("旧"));
        // A random id belongs to no item, so selectedItem gives an empty optional even though a
        // selection is set.
        h.model->setSelected(QUuid::createUuid());
        QVERIFY(!h.model->selectedItem());
    }

    // A filter that names a type sets only the draft's type, and one that names a category sets
    // only its category. The other field keeps its default, 登录账号 or 个人生活, and the all-items and
    // trash filters leave both at their defaults.
    void newItemDraftFollowsTheFilter_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("typeID");
        QTest::addColumn<QString>("category");
        QTest::newRow("all items") << QStringLiteral("全部项目") << QStringLiteral("登录账号")
                                   << QStringLiteral("个人生活");
        QTest::newRow("trash") << QStringLiteral("回收站") << QStringLiteral("登录账号") << QStringLiteral("个人生活");
        QTest::newRow("a type") << QStringLiteral("安全笔记") << QStringLiteral("安全笔记")
                                << QStringLiteral("个人生活");
        QTest::newRow("a category") << QStringLiteral("开发工具") << QStringLiteral("登录账号")
                                    << QStringLiteral("开发工具");
        QTest::newRow("uncategorized") << QStringLiteral("未分类") << QStringLiteral("登录账号")
                                       << QStringLiteral("未分类");
    }
    void newItemDraftFollowsTheFilter() {
        QFETCH(QString, filter);
        QFETCH(QString, typeID);
        QFETCH(QString, category);
        SessionHarness h;
        h.openWith(AppModel::startingContent());
        h.model->selectFilter(filter);
        const VaultItem draft = h.model->newItemDraft();
        QCOMPARE(draft.typeID, std::optional<QString>(typeID));
        // This works because each row's typeID is also the raw value of a kind. A row with a
        // custom type id would leave value() with nothing to return.
        QCOMPARE(draft.kind, ItemKinds::fromRawValue(typeID).value());
        QCOMPARE(draft.category, category);
        // The trash filter must not leak into the draft: deletedAt stays empty in that row too.
        QVERIFY(draft.name.isEmpty() && draft.password.isEmpty() && !draft.deletedAt);
        QCOMPARE(draft.createdAt, h.clock->now());
        QVERIFY(!draft.id.isNull());
    }

    void aDraftWithoutCategoriesOrTypesStillWorks() {
        SessionHarness h;
        VaultContent c = AppModel::startingContent();
        c.categories.clear();
        h.openWith(c);
        QCOMPARE(h.model->newItemDraft().category, QStringLiteral("未分类"));
        // No type at all (never written by the model, but content can arrive from elsewhere).
        c.types.clear();
        h.model->replaceContent(c);
        const VaultItem draft = h.model->newItemDraft();
        QCOMPARE(draft.typeID, std::nullopt);
        // The draft gets a name so that an empty one cannot be what save objects to. The missing
        // type then makes save return false and set the error.
        VaultItem named = draft;
        named.name = QStringLiteral("x");
        QVERIFY(!h.model->save(named));
        QCOMPARE(h.model->error(), std::optional<QString>(QStringLiteral("此项目类型已删除，请重新选择。")));
    }

    void reconcileKeepsWhatStillExists() {
        SessionHarness h;
        const VaultItem a = makeItem(QStringLiteral("a"), {}, {}, QStringLiteral("旧分类"));
        const VaultItem b = makeItem(QStringLiteral("b"), {}, {}, QStringLiteral("旧分类"));
        VaultContent c = contentWith({a, b});
        c.categories.append(QStringLiteral("旧分类"));
        h.openWith(c);
        h.model->selectFilter(QStringLiteral("旧分类"));
        h.model->setSelected(b.id);
        h.model->setQuery(QStringLiteral("q"));
        h.model->reconcileFilterAndSelection();
        QCOMPARE(h.model->filter(), QStringLiteral("旧分类"));

        // b still carries 旧分类, but the category list no longer has it. The list decides whether a
        // category filter still exists, so the filter falls back to 全部项目.
        VaultContent merged = contentWith({b});
        h.model->replaceContent(merged);
        // The query has to go first, because it would hide b and leave reconcile nothing to
        // select. b is the one remaining item, so it ends up selected whether it was kept or
        // picked anew.
        h.model->setQuery(QString());
        h.model->reconcileFilterAndSelection();
        QCOMPARE(h.model->filter(), QStringLiteral("全部项目"));
        QCOMPARE(h.model->selected(), std::optional<QUuid>(b.id));
        // With the query back, b is no longer visible, so reconcile drops the selection but leaves
        // the query as typed.
        h.model->setQuery(QStringLiteral("q"));
        h.model->reconcileFilterAndSelection();
        QCOMPARE(h.model->selected(), std::nullopt);
        QCOMPARE(h.model->query(), QStringLiteral("q"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(Filters)
#include "tst_filters.moc"
