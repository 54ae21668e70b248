// The sidebar: counts per filter, choosing a filter, the category menu and the manager buttons.
#include "BrowserFixture.h"

#include "browser/VaultList.h"
#include "browser/VaultListPane.h"
#include "browser/VaultSidebar.h"
#include "browser/VaultView.h"

#include <QDialog>
#include <QMenu>
#include <QTest>
#include <QToolButton>

namespace {

// "title=count" for every row, in row order.
QStringList countsOf(const VaultSidebar* sidebar)
{
    // Titles come from the row itself, so the strings follow the sidebar's top-to-bottom order,
    // for example "Wi-Fi=0". Comparing the whole list therefore also catches an extra, absent or
    // misplaced row, not just a wrong number.
    QStringList out;
    for (const SidebarRow* row : sidebar->rows())
        out << row->title() + QLatin1Char('=') + QString::number(row->count());
    return out;
}

// The dialog is parented to the widget the sheet factory was handed, so Qt deletes it with that
// parent at the latest. It has no behaviour of its own: accept() and reject() merely close it and
// change nothing in the model.
QDialog* plainSheet(QWidget* parent)
{
    auto* dialog = new QDialog(parent);
    dialog->resize(300, 200);
    return dialog;
}

} // namespace

// Each test builds its own BrowserFixture, opens a vault in it and then constructs a VaultView on
// the fixture's model. The view is declared after the fixture so that it is destroyed first, while
// the model still exists. The registered sheets are the one thing shared between tests.
class SidebarTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and data row, also when a check failed and
    // returned early. The sheets are static, and some callbacks capture a test's local variables
    // by reference, so they must be dropped before the next test could call them.
    void cleanup() { VaultView::setSheets({}); }

    void counts_data()
    {
        QTest::addColumn<QList<VaultItem>>("items");
        QTest::addColumn<QStringList>("expected");

        const VaultItem login = makeItem("邮箱", ItemKind::login, "a", "b", "个人生活");
        // One item adds to three rows at once: the total, the row of its type and the row of its
        // category. The other rows still appear with 0, as rows are listed even when empty.
        QTest::newRow("a live login counts in all, its type and its category")
            << QList<VaultItem>{login}
            << QStringList{"全部项目=1", "登录账号=1", "安全笔记=0", "Wi-Fi=0",  "API 密钥=0",
                           "个人生活=1", "工作办公=0", "开发工具=0", "未分类=0", "回收站=0"};
        // The same login with only its trash state changed. The total, type and category counts
        // all drop from 1 to 0 and the trash takes the 1, so a trashed item is never counted
        // twice.
        QTest::newRow("an item in the trash counts only in the trash")
            << QList<VaultItem>{trashed(login)}
            << QStringList{"全部项目=0", "登录账号=0", "安全笔记=0", "Wi-Fi=0",  "API 密钥=0",
                           "个人生活=0", "工作办公=0", "开发工具=0", "未分类=0", "回收站=1"};
        VaultItem dangling = makeItem("旧类型", ItemKind::login, "", "", "工作办公");
        // The kind is still login, yet 登录账号 is expected to stay at 0: an id that is set but
        // unknown does not fall back to the kind. The total and the category still count the item.
        dangling.typeID = QStringLiteral("已删除的类型");
        QTest::newRow("a type id that names no type counts under no type")
            << QList<VaultItem>{dangling}
            << QStringList{"全部项目=1", "登录账号=0", "安全笔记=0", "Wi-Fi=0",  "API 密钥=0",
                           "个人生活=0", "工作办公=1", "开发工具=0", "未分类=0", "回收站=0"};
        VaultItem note = makeItem("笔记", ItemKind::note, "", "", "未分类");
        // An absent id is treated differently from an unknown one. Here the kind decides, so the
        // note lands under 安全笔记, while both items share 未分类 and bring it to 2.
        note.typeID.reset();
        QTest::newRow("no type id counts under the kind's built-in type")
            << QList<VaultItem>{note, makeItem("热点", ItemKind::wifi, "ssid", "", "未分类")}
            << QStringList{"全部项目=2", "登录账号=0", "安全笔记=1", "Wi-Fi=1",  "API 密钥=0",
                           "个人生活=0", "工作办公=0", "开发工具=0", "未分类=2", "回收站=0"};
        // The unknown category is not folded into 未分类, which stays at 0, so the category rows need
        // not add up to the total. The type row is independent of this and counts the item.
        QTest::newRow("a category that is not in the list counts only in all items")
            << QList<VaultItem>{makeItem("孤儿", ItemKind::api, "", "", "不存在的分类")}
            << QStringList{"全部项目=1", "登录账号=0", "安全笔记=0", "Wi-Fi=0",  "API 密钥=1",
                           "个人生活=0", "工作办公=0", "开发工具=0", "未分类=0", "回收站=0"};
    }
    void counts()
    {
        QFETCH(QList<VaultItem>, items);
        QFETCH(QStringList, expected);
        BrowserFixture f;
        f.open(contentWith(items));
        VaultView view(*f.model);
        QCOMPARE(countsOf(view.sidebar()), expected);
    }

    void countsIgnoreTheSearchWhileTheBadgeFollowsIt()
    {
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        // Taken before the query is set, so that the later comparison covers every row and not
        // only the ones the search would affect.
        const QStringList before = countsOf(view.sidebar());
        const QString badgeBefore = view.listPane()->badgeText();
        f.model->setQuery(QStringLiteral("Wi-Fi"));
        QCOMPARE(countsOf(view.sidebar()), before);
        QCOMPARE(view.listPane()->badgeText(), QStringLiteral("3")); // two Wi-Fi names and the hotspot by its type
        // Without this check a badge that showed 3 from the start, and never reacted to the query,
        // would pass the comparison before it.
        QVERIFY(badgeBefore != view.listPane()->badgeText());
    }

    void userTypesFollowTheirKindAndCategoryRowsEndWithUncategorised()
    {
        BrowserFixture f;
        VaultContent content = contentWith({});
        // The id differs from the name on purpose. The item below refers to "custom-id", so a
        // count of 1 on the 服务器 row shows that items are matched by type id and not by the
        // displayed title.
        content.types.append(ItemType{QStringLiteral("custom-id"), QStringLiteral("服务器"), ItemKind::api});
        // 未分类 is put first here but is expected after 家庭 in the titles below, which proves that
        // the sidebar moves it to the end instead of copying the stored order.
        content.categories = {QStringLiteral("未分类"), QStringLiteral("家庭")};
        VaultItem server = makeItem("主机", ItemKind::api, "", "", "家庭");
        server.typeID = QStringLiteral("custom-id");
        content.items = {server};
        f.open(content);
        VaultView view(*f.model);
        SidebarRow* row = view.sidebar()->row(QStringLiteral("服务器"));
        QVERIFY(row);
        // The type was built from an id, a name and a kind only, so a user type has no icon of its
        // own to offer; the symbol has to follow from the api kind.
        QCOMPARE(row->symbol(), QStringLiteral("chevron.left.forwardslash.chevron.right"));
        QCOMPARE(row->count(), 1);
        QStringList titles;
        for (const SidebarRow* r : view.sidebar()->rows())
            titles << r->title();
        QCOMPARE(titles, (QStringList{"全部项目", "登录账号", "安全笔记", "Wi-Fi", "API 密钥", "服务器", "家庭",
                                      "未分类", "回收站"}));
    }

    void choosingARowSelectsItsFilter_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("firstItem");
        QTest::newRow("type") << "Wi-Fi"
                              << "办公室 Wi-Fi";
        QTest::newRow("category") << "开发工具"
                                  << "阿里云 AccessKey";
        QTest::newRow("trash") << "回收站"
                               << "草稿笔记";
        QTest::newRow("all items") << "全部项目"
                                   << "12306 铁路";
    }
    void choosingARowSelectsItsFilter()
    {
        QFETCH(QString, title);
        QFETCH(QString, firstItem);
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        // Leaves a search active that the click must clear. Otherwise the empty query checked
        // below would hold without the click doing anything.
        f.model->setQuery(QStringLiteral("微信"));
        // Moves the fixture's clock on so that the time recorded by the click differs from any
        // activity recorded while the vault was opened.
        f.clock->value += 60;
        QTest::mouseClick(view.sidebar()->row(title), Qt::LeftButton);
        QCOMPARE(f.model->filter(), title);
        QCOMPARE(f.model->query(), QString());
        QVERIFY(f.model->selectedItem());
        QCOMPARE(f.model->selectedItem()->name, firstItem);
        QCOMPARE(f.model->lastActivity(), f.clock->value);
        // Covers both directions: the chosen row is selected and each other row is not, so a
        // previous selection that stayed highlighted would fail.
        for (const SidebarRow* row : view.sidebar()->rows())
            QCOMPARE(row->selected(), row->title() == title);
        QCOMPARE(view.listPane()->titleText(), title);
    }

    void categoryMenuOffersRenameAndDeleteOnlyForOwnCategories_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("entries");
        // The empty string marks the separator, because the test turns separators into empty texts
        // before comparing. 未分类 gets neither the two editing entries nor the separator that would
        // follow them.
        QTest::newRow("own category") << "工作办公" << QStringList{"重命名分类", "删除分类", "", "管理分类…"};
        QTest::newRow("uncategorised") << "未分类" << QStringList{"管理分类…"};
    }
    void categoryMenuOffersRenameAndDeleteOnlyForOwnCategories()
    {
        QFETCH(QString, category);
        QFETCH(QStringList, entries);
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        // The menu is handed over as a plain pointer and this test takes ownership, so it is
        // deleted even when a comparison below returns early.
        std::unique_ptr<QMenu> menu(view.sidebar()->categoryMenu(category));
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QString() : a->text());
        QCOMPARE(texts, entries);
    }

    void withoutTheManagersTheirControlsAreDisabled()
    {
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        QVERIFY(!view.sidebar()->typesButton()->isEnabled());
        QVERIFY(!view.sidebar()->categoriesButton()->isEnabled());
        std::unique_ptr<QMenu> menu(view.sidebar()->categoryMenu(QStringLiteral("工作办公")));
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
        // Goes past the enabled state and tries the button anyway. Neither the flag nor a sheet
        // may result, since no type manager has been registered.
        QTest::mouseClick(view.sidebar()->typesButton(), Qt::LeftButton);
        QVERIFY(!view.showTypes());
        QVERIFY(!view.presentedSheet());
    }

    void managerButtonsAndCategoryMenuOpenTheirSheets()
    {
        VaultSheets sheets;
        // Collects a tag for each factory call in order. It is declared before the view and
        // captured by reference, so it outlives the view that triggers the calls.
        QStringList opened;
        sheets.typeManager = [&](AppModel&, QWidget* parent) {
            opened << "types";
            return plainSheet(parent);
        };
        sheets.categoryManager = [&](AppModel&, QWidget* parent) {
            opened << "categories";
            return plainSheet(parent);
        };
        QList<QUuid> renameIDs;
        sheets.categoryName = [&](AppModel&, const CategoryNameRequest& r, QWidget* parent) {
            // A request without an original name would be logged as "<new>", which keeps naming a
            // new category apart from renaming one. The expected list at the end contains only
            // renames.
            opened << "name:" + r.original.value_or("<new>");
            renameIDs << r.id;
            return plainSheet(parent);
        };
        sheets.categoryDeletion = [&](AppModel&, const CategoryDeleteRequest& r, QWidget* parent) {
            opened << "delete:" + r.name;
            return plainSheet(parent);
        };
        VaultView::setSheets(sheets);
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        view.show();

        QTest::mouseClick(view.sidebar()->typesButton(), Qt::LeftButton);
        QVERIFY(view.showTypes());
        view.presentedSheet()->reject();
        QVERIFY(!view.showTypes());

        QTest::mouseClick(view.sidebar()->categoriesButton(), Qt::LeftButton);
        QVERIFY(view.showCategories());
        view.presentedSheet()->reject();
        QVERIFY(!view.showCategories());

        // Two rounds on the same category show that each request carries a fresh id. The plain
        // dialog renames nothing, so 工作办公 is still there for the second round even though the
        // first was accepted.
        for (int i = 0; i < 2; ++i) {
            std::unique_ptr<QMenu> menu(view.sidebar()->categoryMenu(QStringLiteral("工作办公")));
            // Entries are addressed by position: 0 renames, 1 deletes and the last one opens the
            // manager. Changing the menu order means changing these indexes too.
            menu->actions().at(0)->trigger();
            QVERIFY(view.renamingCategory());
            QCOMPARE(view.renamingCategory()->original, std::optional<QString>(QStringLiteral("工作办公")));
            view.presentedSheet()->accept();
            QVERIFY(!view.renamingCategory());
        }
        QCOMPARE(renameIDs.size(), 2);
        QVERIFY(renameIDs[0] != renameIDs[1]);

        std::unique_ptr<QMenu> menu(view.sidebar()->categoryMenu(QStringLiteral("工作办公")));
        menu->actions().at(1)->trigger();
        QCOMPARE(view.deletingCategory()->name, QStringLiteral("工作办公"));
        view.presentedSheet()->reject();
        QVERIFY(!view.deletingCategory());
        menu->actions().last()->trigger();
        QVERIFY(view.showCategories());

        // The list checks the number of calls as well as their order. A factory called twice for
        // one click, or a sheet opened by the wrong entry, would show up here.
        QCOMPARE(opened, (QStringList{"types", "categories", "name:工作办公", "name:工作办公", "delete:工作办公",
                                      "categories"}));
    }

    void settingsButtonOpensTheSettingsWindow()
    {
        BrowserFixture f;
        f.open(realisticContent());
        QStringList opened;
        VaultView view(*f.model, [&](const QString& id) { opened << id; });
        QTest::mouseClick(view.sidebar()->settingsButton(), Qt::LeftButton);
        QCOMPARE(opened, QStringList{"settings"});
    }

    void sidebarFollowsContentChanges()
    {
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        QVERIFY(f.model->addCategory(QStringLiteral("旅行 & 出差")));
        SidebarRow* row = view.sidebar()->row(QStringLiteral("旅行 & 出差"));
        QVERIFY(row);
        QCOMPARE(row->count(), 0);
        QCOMPARE(row->accessibleName(), QStringLiteral("旅行 & 出差"));
        // Qt buttons read a single ampersand as the marker of a shortcut key, so the text doubles
        // it to have one drawn. The accessible name is not parsed that way and keeps the name as
        // entered.
        QCOMPARE(row->text(), QStringLiteral("旅行 && 出差"));
    }
};

// The include after this line is required because the Q_OBJECT class is defined in a source file,
// so its generated code has to be compiled into this same unit.
QTEST_MAIN(SidebarTest)
#include "tst_sidebar.moc"
