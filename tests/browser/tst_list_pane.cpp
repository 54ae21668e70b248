// The list pane: title, subtitle, count badge and the empty states.
#include "BrowserFixture.h"

#include "app/Symbols.h"
#include "browser/ContentUnavailableView.h"
#include "browser/VaultList.h"
#include "browser/VaultListPane.h"
#include "browser/VaultView.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// Runs the list pane through the model rather than directly: a test opens a vault in a fixture,
// builds a VaultView on the fixture's model, changes the filter, the query or the items, then
// reads the pane back. The view holds on to the fixture's model, so the fixture is declared first
// and outlives it. Sheets are installed through a static call and so are shared between tests,
// which is why they are reset after each one.
class ListPaneTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and data row, also when a check has failed and
    // returned early. Without it the item editor installed by one test would stay in place with
    // references to that test's dead locals.
    void cleanup() { VaultView::setSheets({}); }

    void headerAndEmptyState_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("emptyTitle"); // empty: the list shows
        // Compared only in rows with an emptyTitle; in rows that show the list the value is not
        // looked at.
        QTest::addColumn<bool>("createButton");

        QTest::newRow("all items") << "全部项目"
                                   << ""
                                   << "让重要的信息，随手可得。"
                                   << "26"
                                   << "" << false;
        // The outer spaces must survive in the subtitle, while the badge still expects one match.
        QTest::newRow("search quotes the query as typed") << "全部项目"
                                                          << " 微信 "
                                                          << "“ 微信 ”的搜索结果"
                                                          << "1"
                                                          << "" << false;
        // Spaces and a line break count as no query: the standard subtitle stays and the badge
        // counts the whole filter.
        QTest::newRow("spaces only are no search") << "开发工具"
                                                   << "  \n"
                                                   << "让重要的信息，随手可得。"
                                                   << "6"
                                                   << "" << false;
        QTest::newRow("search without results") << "全部项目"
                                                << "zzzz"
                                                << "“zzzz”的搜索结果"
                                                << "0"
                                                << "没有找到项目" << false;
        // A search that finds nothing takes precedence over the trash's own empty text, which
        // emptyTrash() checks without a query.
        QTest::newRow("search in the trash without results") << "回收站"
                                                             << "zzzz"
                                                             << "“zzzz”的搜索结果"
                                                             << "0"
                                                             << "没有找到项目" << false;
        QTest::newRow("empty filter offers to create") << "空分类"
                                                       << ""
                                                       << "让重要的信息，随手可得。"
                                                       << "0"
                                                       << "还没有项目" << true;
        // Blank input must not turn the offer to create into the "nothing found" state.
        QTest::newRow("empty filter with spaces only") << "空分类"
                                                       << "   "
                                                       << "让重要的信息，随手可得。"
                                                       << "0"
                                                       << "还没有项目" << true;
    }
    void headerAndEmptyState()
    {
        QFETCH(QString, filter);
        QFETCH(QString, query);
        QFETCH(QString, subtitle);
        QFETCH(QString, badge);
        QFETCH(QString, emptyTitle);
        QFETCH(bool, createButton);
        BrowserFixture f;
        VaultContent content = realisticContent();
        // Needed by the rows that filter on this name. No item is filed under it, so its badge is
        // 0 while the vault itself is full.
        content.categories.append(QStringLiteral("空分类"));
        f.open(content);
        VaultView view(*f.model);
        // Filter and query change after the view exists, so the pane has to follow the model and
        // cannot just read it once when built.
        f.model->selectFilter(filter);
        f.model->setQuery(query);
        VaultListPane* pane = view.listPane();
        QCOMPARE(pane->titleText(), filter);
        QCOMPARE(pane->subtitleText(), subtitle);
        QCOMPARE(pane->badgeText(), badge);
        QCOMPARE(pane->showsList(), emptyTitle.isEmpty());
        if (!emptyTitle.isEmpty()) {
            QCOMPARE(pane->emptyState()->title(), emptyTitle);
            QCOMPARE(pane->createButton() != nullptr, createButton);
        }
    }

    // The single item lies outside the trash, so it is the filter that is empty here and not the
    // vault.
    void emptyTrash()
    {
        BrowserFixture f;
        f.open(contentWith({makeItem("仅此一项", ItemKind::login, "u", "p")}));
        VaultView view(*f.model);
        f.model->selectFilter(QStringLiteral("回收站"));
        QCOMPARE(view.listPane()->emptyState()->title(), QStringLiteral("回收站为空"));
        QCOMPARE(view.listPane()->emptyState()->symbol(), QStringLiteral("tray"));
        QCOMPARE(view.listPane()->emptyState()->description(),
                 QStringLiteral("移至回收站的项目会显示在这里，可随时恢复。"));
        QVERIFY(!view.listPane()->createButton());
        // The view is never shown in this test, so isVisible() would be false for any child;
        // isVisibleTo() asks whether it would appear along with the view.
        QVERIFY(view.detailPlaceholder()->isVisibleTo(&view));
    }

    // Deletion finishes asynchronously: the list must keep the item while the file is being
    // written and change only afterwards.
    void deletingTheLastListedItemShowsTheEmptyState()
    {
        BrowserFixture f;
        f.open(contentWith({makeItem("仅此一项", ItemKind::wifi, "u", "p")}));
        VaultView view(*f.model);
        f.model->selectFilter(QStringLiteral("Wi-Fi"));
        QVERIFY(view.listPane()->showsList());
        // The test selects nothing itself; it relies on the model having a selected item once the
        // filter is chosen.
        view.confirmDelete(*f.model->selectedItem());
        QVERIFY(f.model->writing());
        QVERIFY(view.listPane()->showsList()); // until the file is written
        // Runs the event loop while polling, so that the end of the write can reach the model and
        // the view.
        QTRY_VERIFY(!f.model->writing());
        QVERIFY(!view.listPane()->showsList());
        QCOMPARE(view.listPane()->emptyState()->title(), QStringLiteral("还没有项目"));
        QVERIFY(!view.detailView());
    }

    void createButtonOpensANewItemPresetToTheFilter()
    {
        VaultSheets sheets;
        std::optional<VaultItem> opened;
        // Takes the place of the item editor and keeps a copy of the item it is handed. The dialog
        // belongs to the parent passed in, so nothing here deletes it.
        sheets.itemEditor = [&](AppModel&, const VaultItem& item, QWidget* parent) {
            opened = item;
            return new QDialog(parent);
        };
        VaultView::setSheets(sheets);
        BrowserFixture f;
        VaultContent content = contentWith({});
        // The type has its own id but borrows the api kind, so the checks below can tell whether
        // the new item received both.
        content.types.append(ItemType{QStringLiteral("srv"), QStringLiteral("服务器"), ItemKind::api});
        f.open(content);
        VaultView view(*f.model);
        view.show();
        f.model->selectFilter(QStringLiteral("服务器"));
        QPushButton* create = view.listPane()->createButton();
        QVERIFY(create && create->isEnabled());
        QCOMPARE(create->objectName(), QStringLiteral("emptyCreateItem"));
        // Its rounded corners are not part of it.
        QTest::mouseClick(create, Qt::LeftButton, {}, QPoint(1, 1));
        // The opposite corner: on a button of 144 by 44 this is point (142, 42), just inside the
        // last pixel.
        QTest::mouseClick(create, Qt::LeftButton, {}, QPoint(create->width() - 2, create->height() - 2));
        QVERIFY(!opened);
        // Without a position the click lands in the centre of the button.
        QTest::mouseClick(create, Qt::LeftButton);
        QVERIFY(opened);
        QCOMPARE(opened->typeID, std::optional<QString>(QStringLiteral("srv")));
        QCOMPARE(opened->kind, ItemKind::api);
        QCOMPARE(view.editing()->id, opened->id);
    }

    // Records the geometry of the offering and the searching state, switches back and forth many
    // times, and expects both to return exactly.
    void emptyStateKeepsItsLayoutAcrossManySwitches()
    {
        BrowserFixture f;
        VaultContent content = realisticContent();
        content.categories.append(QStringLiteral("空分类"));
        f.open(content);
        VaultView view(*f.model);
        view.resize(1200, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, 30000));
        ContentUnavailableView* empty = view.listPane()->emptyState();
        // Delivers the queued layout requests at once, so that geometries are read after the
        // layout has run.
        const auto settle = [] {
            for (int i = 0; i < 3; ++i)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        };
        // A hidden child counts as an empty rectangle, so a change in visibility shows up in the
        // comparison just as a move does.
        const auto geometries = [empty] {
            QList<QRect> rects;
            for (QWidget* w : empty->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                rects << (w->isVisible() ? w->geometry() : QRect());
            return rects;
        };
        f.model->selectFilter(QStringLiteral("空分类"));
        settle();
        const QList<QRect> offering = geometries();
        QPushButton* create = view.listPane()->createButton();
        QVERIFY(create && create->isVisible());
        auto* description = empty->findChild<QWidget*>(QStringLiteral("unavailableDescription"));
        auto* title = empty->findChild<QWidget*>(QStringLiteral("unavailableTitle"));
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1: a description
        // ending on row 99 and a button starting at 110 leave a gap of 110 - 99 - 1 = 10.
        QCOMPARE(create->geometry().top() - description->geometry().bottom() - 1, 10);
        QCOMPARE(create->size(), QSize(144, 44));
        f.model->setQuery(QStringLiteral("zzzz"));
        settle();
        const QList<QRect> searching = geometries();
        QVERIFY(!view.listPane()->createButton());
        // The pane no longer offers the button, but the widget is only hidden; this pointer is
        // used again after the loop.
        QVERIFY(!create->isVisible());

        // Each round passes through the trash, a search, the full list and a search in the
        // category, and ends where it began, on the empty category without a query.
        for (int i = 0; i < 50; ++i) {
            f.model->setQuery(QString());
            f.model->selectFilter(QStringLiteral("回收站"));
            f.model->setQuery(QStringLiteral("zzzz"));
            f.model->setQuery(QString());
            f.model->selectFilter(QStringLiteral("全部项目"));
            f.model->selectFilter(QStringLiteral("空分类"));
            f.model->setQuery(QStringLiteral("zz"));
            f.model->setQuery(QString());
        }
        settle();
        QCOMPARE(geometries(), offering);
        // The same button must come back, not a new one for each switch.
        QCOMPARE(view.listPane()->createButton(), create);
        QVERIFY(title->geometry().top() > empty->findChild<SymbolView*>()->geometry().bottom());
        f.model->setQuery(QStringLiteral("zzzz"));
        settle();
        QCOMPARE(geometries(), searching);
    }

    // The name looks like a tag, an arg() placeholder and an entity at once, so any formatting or
    // rich-text step on the way to the label would change it.
    void titleShowsNamesAsStored()
    {
        BrowserFixture f;
        VaultContent content = contentWith({});
        content.categories.append(QStringLiteral("<b>%1 &amp; key.title</b>"));
        f.open(content);
        VaultView view(*f.model);
        f.model->selectFilter(QStringLiteral("<b>%1 &amp; key.title</b>"));
        QCOMPARE(view.listPane()->titleText(), QStringLiteral("<b>%1 &amp; key.title</b>"));
        auto* title = view.listPane()->findChild<QLabel*>(QStringLiteral("listTitle"));
        // QLabel's default format detects tags and renders them, while text() still returns the
        // raw string; the comparison below alone would not notice.
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(title->text(), QStringLiteral("<b>%1 &amp; key.title</b>"));
    }
};

QTEST_MAIN(ListPaneTest)
#include "tst_list_pane.moc"
