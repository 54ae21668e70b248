/*
 * Checks how an open session adds, renames and deletes categories and item types. Names go through
 * the model's rules first. An accepted change must then carry the affected items, the selected
 * filter and the file on disk along with it, while a refusal leaves an error message and the old
 * state. The tests open a fresh SessionHarness, with fixtureContent or the starting content
 * adapted to the case, call the model, and compare its content with what the harness reads back
 * from disk.
 */
#include "SessionFixture.h"

#include "vault/VaultText.h"

namespace {
// Compared as whole strings, so a change of wording in the model has to be repeated here.
const QString categoryRule = QStringLiteral("分类名称须为 1 至 30 个字符，且不能与已有分类、项目类型或系统名称重名。");
const QString categoryGone = QStringLiteral("此分类已不存在或属于系统分类。");
const QString typeRule = QStringLiteral("类型名称须为 1 至 30 个字符，且不能与已有类型或分类重名。");

// 30 and 31 user-perceived characters, Chinese and emoji.
QString clusters(int n) {
    QString s;
    // The emoji carries a skin tone, so it is one visible character but four UTF-16 units.
    // clusters(30) has 15 of each kind, 15 + 60 = 75 units; a limit based on QString::size() would
    // wrongly refuse it.
    for (int i = 0; i < n; ++i)
        s += (i % 2 == 0) ? QStringLiteral("字") : QStringLiteral("👍🏽");
    return s;
}

VaultContent fixtureContent() {
    VaultContent c = AppModel::startingContent();
    // This entry lands at index 3, after the three starting categories;
    // namesHandedStraightFromTheContentStayValid relies on that position.
    c.categories.append(QStringLiteral("Work"));
    // The id and the name differ on purpose: deleteType and itemCountOfType take the id T-SRV,
    // while the filter holds the name Server.
    c.types.append(ItemType{QStringLiteral("T-SRV"), QStringLiteral("Server"), ItemKind::login});
    return c;
}
} // namespace

class CategoriesTypes : public QObject {
    Q_OBJECT
private slots:
    void categoryNameRule_data() {
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("stored"); // empty: refused
        QTest::newRow("30 characters") << clusters(30) << clusters(30);
        QTest::newRow("31 characters") << clusters(31) << QString();
        QTest::newRow("trimmed") << QStringLiteral("  家庭 \n") << QStringLiteral("家庭");
        // U+3000 is the ideographic space. It counts as blank too, so nothing is left of this name
        // after trimming.
        QTest::newRow("blanks only") << QStringLiteral(" \u3000 ") << QString();
        // The comparison with existing names ignores case, so WORK collides with Work, and in the
        // next row server collides with the type Server.
        QTest::newRow("category in other case") << QStringLiteral("WORK") << QString();
        QTest::newRow("type name in other case") << QStringLiteral("server") << QString();
        QTest::newRow("built-in type name") << QStringLiteral("wi-fi") << QString();
        QTest::newRow("all items") << QStringLiteral("全部项目") << QString();
        QTest::newRow("trash") << QStringLiteral("回收站") << QString();
        QTest::newRow("uncategorized") << QStringLiteral("未分类") << QString();
    }
    void categoryNameRule() {
        QFETCH(QString, proposed);
        QFETCH(QString, stored);
        SessionHarness h;
        h.openWith(fixtureContent());
        // Taken before the call, so a refused name can be shown to leave the file byte for byte as
        // it was.
        const QByteArray before = h.fileBytes();
        const bool added = h.model->addCategory(proposed);
        QCOMPARE(added, !stored.isEmpty());
        if (added) {
            QCOMPARE(h.model->content().categories.last(), stored);
            QCOMPARE(h.model->notice(), std::optional<QString>(QStringLiteral("已新建分类")));
            QCOMPARE(h.contentOnDisk(), h.model->content());
            // Adding a category does not select it; the list keeps showing all items.
            QCOMPARE(h.model->filter(), QStringLiteral("全部项目"));
        } else {
            QCOMPARE(h.model->error(), std::optional<QString>(categoryRule));
            QCOMPARE(h.fileBytes(), before);
        }
    }

    void typeNameRule_data() {
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("30 characters") << clusters(30) << true;
        QTest::newRow("31 characters") << clusters(31) << false;
        QTest::newRow("blanks only") << QStringLiteral("  ") << false;
        // The rule is not symmetrical. A new type may differ from a category by case alone, so
        // work passes beside Work, but a new category may not do the same with a type name.
        // Between two types case is ignored, as the SERVER row shows.
        QTest::newRow("category in other case is fine") << QStringLiteral("work") << true;
        QTest::newRow("category exactly") << QStringLiteral("Work") << false;
        QTest::newRow("uncategorized") << QStringLiteral("未分类") << false;
        QTest::newRow("type in other case") << QStringLiteral("SERVER") << false;
        QTest::newRow("all items") << QStringLiteral("全部项目") << false;
        QTest::newRow("trash") << QStringLiteral("回收站") << false;
    }
    void typeNameRule() {
        QFETCH(QString, proposed);
        QFETCH(bool, accepted);
        SessionHarness h;
        h.openWith(fixtureContent());
        QCOMPARE(h.model->addType(proposed, ItemKind::api), accepted);
        if (accepted) {
            const ItemType added = h.model->content().types.last();
            QCOMPARE(added.name, VaultText::trimmed(proposed));
            QCOMPARE(added.kind, ItemKind::api);
            // The id of an added type is a UUID in text form. Comparing it with its own toUpper()
            // requires upper case letters.
            QVERIFY(parseUuidText(added.id).has_value());
            QCOMPARE(added.id, added.id.toUpper());
            QCOMPARE(h.model->notice(), std::optional<QString>(QStringLiteral("已添加项目类型")));
            QCOMPARE(h.contentOnDisk(), h.model->content());
        } else {
            QCOMPARE(h.model->error(), std::optional<QString>(typeRule));
            // Builds the expected content a second time, which works because startingContent()
            // gives equal content on every call.
            QCOMPARE(h.model->content(), fixtureContent());
        }
    }

    void renamingMovesItemsAndTheFilter() {
        SessionHarness h;
        VaultContent c = fixtureContent();
        VaultItem work = makeItem(QStringLiteral("a"), {}, {}, QStringLiteral("Work"));
        VaultItem trashed = makeItem(QStringLiteral("b"), {}, {}, QStringLiteral("Work"));
        // Puts this item in the trash. It has to be renamed along with the others, or it would
        // keep naming a category that is gone.
        trashed.deletedAt = 1.0;
        VaultItem other = makeItem(QStringLiteral("c"));
        c.items = {work, trashed, other};
        h.openWith(c);
        h.model->selectFilter(QStringLiteral("Work"));
        // Matches none of the three items. Renaming has to clear the query, otherwise the list
        // under the new filter would be empty and there would be nothing to select.
        h.model->setQuery(QStringLiteral("zzz"));
        h.clock->advance(50);

        // The new name is trimmed to WORK and differs from the old one by case alone. The
        // duplicate check must therefore leave out the category being renamed, or this would be
        // refused as a clash with itself.
        QVERIFY(h.model->renameCategory(QStringLiteral("Work"), QStringLiteral(" WORK ")));
        // Bound after the rename, because the operation replaces the content and an earlier
        // reference could not be relied on.
        const VaultContent& now = h.model->content();
        QVERIFY(now.categories.contains(QStringLiteral("WORK")));
        QVERIFY(!now.categories.contains(QStringLiteral("Work")));
        QCOMPARE(now.items[0].category, QStringLiteral("WORK"));
        QCOMPARE(now.items[0].updatedAt, h.clock->now());
        QCOMPARE(now.items[1].category, QStringLiteral("WORK"));
        // Whole-item equality also covers updatedAt: an item of another category is not touched.
        QCOMPARE(now.items[2], other);
        QCOMPARE(h.model->filter(), QStringLiteral("WORK"));
        QCOMPARE(h.model->query(), QString());
        QCOMPARE(h.model->selected(), std::optional<QUuid>(work.id));
        QCOMPARE(h.model->notice(), std::optional<QString>(QStringLiteral("已重命名分类")));
        QCOMPARE(h.contentOnDisk(), now);
    }

    void namesHandedStraightFromTheContentStayValid() {
        SessionHarness h;
        VaultContent c = fixtureContent();
        c.categories.append(QStringLiteral("Home"));
        h.openWith(c);
        h.model->selectFilter(QStringLiteral("Work"));
        // The names refer into the content that the operation replaces.
        QVERIFY(h.model->renameCategory(h.model->content().categories.at(3), QStringLiteral("Office")));
        QCOMPARE(h.model->filter(), QStringLiteral("Office"));
        QVERIFY(h.model->deleteCategory(h.model->content().categories.at(3), h.model->content().categories.at(4)));
        QCOMPARE(h.model->filter(), QStringLiteral("Home"));
        QCOMPARE(h.contentOnDisk(), h.model->content());
    }

    void renamingToTheSameNameWritesNothing() {
        SessionHarness h;
        h.openWith(fixtureContent());
        const int backups = h.backupCount();
        // Trimming turns the argument back into Work. The call succeeds, but with no change there
        // is no write, which the unchanged number of backups shows, and no notice.
        QVERIFY(h.model->renameCategory(QStringLiteral("Work"), QStringLiteral(" Work")));
        QCOMPARE(h.backupCount(), backups);
        QVERIFY(!h.model->notice());
    }

    void systemAndUnknownCategoriesCannotBeRenamedOrDeleted_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("uncategorized") << QStringLiteral("未分类");
        QTest::newRow("unknown") << QStringLiteral("没有这个");
        // Looking up the category to change is exact about case, unlike the check for duplicate
        // names.
        QTest::newRow("other case") << QStringLiteral("work");
    }
    void systemAndUnknownCategoriesCannotBeRenamedOrDeleted() {
        QFETCH(QString, name);
        SessionHarness h;
        h.openWith(fixtureContent());
        QVERIFY(!h.model->renameCategory(name, QStringLiteral("新名字")));
        QCOMPARE(h.model->error(), std::optional<QString>(categoryGone));
        // Cleared so that the next check sees the message set by deleteCategory and not the one
        // left by renameCategory.
        h.model->setError(std::nullopt);
        // In the uncategorized row the source and the destination are the same, yet the answer is
        // still categoryGone: the source is checked before the destination.
        QVERIFY(!h.model->deleteCategory(name, QStringLiteral("未分类")));
        QCOMPARE(h.model->error(), std::optional<QString>(categoryGone));
        QCOMPARE(h.model->content(), fixtureContent());
    }

    void deletingACategoryMovesItsItems() {
        SessionHarness h;
        VaultContent c = fixtureContent();
        c.categories.append(QStringLiteral("Work")); // a duplicate entry goes too
        VaultItem trashed = makeItem(QStringLiteral("b"), {}, {}, QStringLiteral("Work"));
        trashed.deletedAt = 1.0;
        c.items = {makeItem(QStringLiteral("a"), {}, {}, QStringLiteral("Work")), trashed};
        h.openWith(c);
        h.model->selectFilter(QStringLiteral("Work"));

        // A category cannot receive its own items, and an unknown destination is refused just
        // below. Both refusals leave the category in place for the deletion that follows.
        QVERIFY(!h.model->deleteCategory(QStringLiteral("Work"), QStringLiteral("Work")));
        QCOMPARE(h.model->error(), std::optional<QString>(QStringLiteral("请选择有效的迁移分类。")));
        QVERIFY(!h.model->deleteCategory(QStringLiteral("Work"), QStringLiteral("不存在")));

        QVERIFY(h.model->deleteCategory(QStringLiteral("Work"), QStringLiteral("未分类")));
        QVERIFY(!h.model->content().categories.contains(QStringLiteral("Work")));
        QCOMPARE(h.model->content().items[0].category, QStringLiteral("未分类"));
        QCOMPARE(h.model->content().items[1].category, QStringLiteral("未分类"));
        QCOMPARE(h.model->filter(), QStringLiteral("未分类"));
        QCOMPARE(h.model->notice(), std::optional<QString>(QStringLiteral("已删除分类，项目资料已保留")));
        QCOMPARE(h.contentOnDisk(), h.model->content());
        // The count includes the trashed item, hence 2 and not 1.
        QCOMPARE(h.model->itemCountInCategory(QStringLiteral("未分类")), 2);
    }

    void deletingTheLastTypeIsRefused() {
        SessionHarness h;
        VaultContent c = AppModel::startingContent();
        c.types = {ItemType{QStringLiteral("登录账号"), QStringLiteral("登录账号"), ItemKind::login}};
        h.openWith(c);
        QVERIFY(!h.model->deleteType(QStringLiteral("登录账号"), std::nullopt));
        QCOMPARE(h.model->error(), std::optional<QString>(QStringLiteral("请至少保留一种项目类型。")));
        // One type is left, yet an unknown id gets its own message, so the id is looked up before
        // the last-type rule applies.
        QVERIFY(!h.model->deleteType(QStringLiteral("nope"), std::nullopt));
        QCOMPARE(h.model->error(), std::optional<QString>(QStringLiteral("此类型已不存在。")));
    }

    void deletingAUsedTypeNeedsADestination() {
        SessionHarness h;
        VaultContent c = fixtureContent();
        VaultItem trashed = makeItem(QStringLiteral("b"));
        trashed.typeID = QStringLiteral("T-SRV");
        // The only item of this type lies in the trash. It still counts as a use, so the type
        // cannot go without a destination.
        trashed.deletedAt = 1.0;
        c.items = {trashed};
        h.openWith(c);
        QCOMPARE(h.model->itemCountOfType(QStringLiteral("T-SRV")), 1);
        QVERIFY(!h.model->deleteType(QStringLiteral("T-SRV"), std::nullopt));
        QCOMPARE(h.model->error(), std::optional<QString>(QStringLiteral("请先选择已有项目要迁移到的类型。")));
        QVERIFY(!h.model->deleteType(QStringLiteral("T-SRV"), QStringLiteral("T-SRV"))); // itself is no destination
        QCOMPARE(h.model->content(), c);
    }

    void deletingAnUnusedTypeWithAMissingDestinationFallsBackToAllItems() {
        SessionHarness h;
        h.openWith(fixtureContent());
        h.model->selectFilter(QStringLiteral("Server"));
        // No item uses the type, so a destination that does not exist is no obstacle. The filter
        // has no name to move on to and falls back to all items.
        QVERIFY(h.model->deleteType(QStringLiteral("T-SRV"), QStringLiteral("no such type")));
        QCOMPARE(h.model->filter(), QStringLiteral("全部项目"));
        QCOMPARE(h.model->content().types, ItemType::defaults());
        QCOMPARE(h.model->notice(), std::optional<QString>(QStringLiteral("已删除类型，项目资料已保留")));
        QCOMPARE(h.contentOnDisk(), h.model->content());
    }

    void deletingABuiltInTypeMovesItsItemsWithTypeAndKind() {
        SessionHarness h;
        VaultContent c = fixtureContent();
        VaultItem wifi = makeItem(QStringLiteral("家里"), {}, {}, QStringLiteral("个人生活"), ItemKind::wifi);
        VaultItem trashedWifi = makeItem(QStringLiteral("旧"), {}, {}, QStringLiteral("个人生活"), ItemKind::wifi);
        // Set explicitly here, while the first Wi-Fi item keeps whatever makeItem gives it for
        // that kind. Both must be recognised as belonging to the type.
        trashedWifi.typeID = QStringLiteral("Wi-Fi");
        trashedWifi.deletedAt = 2.0;
        VaultItem login = makeItem(QStringLiteral("邮箱"));
        c.items = {wifi, trashedWifi, login};
        h.openWith(c);
        h.model->selectFilter(QStringLiteral("Wi-Fi"));
        h.clock->advance(30);
        QVERIFY(h.model->deleteType(QStringLiteral("Wi-Fi"), QStringLiteral("T-SRV")));
        const QList<VaultItem>& items = h.model->content().items;
        for (int i : {0, 1}) {
            QCOMPARE(items[i].typeID, std::optional<QString>(QStringLiteral("T-SRV")));
            // The kind follows the destination type: Server is a login type, so both items turn
            // from wifi into login.
            QCOMPARE(items[i].kind, ItemKind::login);
            QCOMPARE(items[i].updatedAt, h.clock->now());
        }
        QCOMPARE(items[2], login);
        QCOMPARE(h.model->filter(), QStringLiteral("Server"));
        // The trashed item now has the same type but is not listed, so the selection lands on the
        // live one.
        QCOMPARE(h.model->selected(), std::optional<QUuid>(wifi.id));
        QCOMPARE(h.contentOnDisk(), h.model->content());
        QCOMPARE(h.model->itemCountOfType(QStringLiteral("Wi-Fi")), 0);
        QCOMPARE(h.model->itemCountOfType(QStringLiteral("T-SRV")), 2);
    }
};

QTEST_GUILESS_MAIN(CategoriesTypes)
#include "tst_categories_types.moc"
