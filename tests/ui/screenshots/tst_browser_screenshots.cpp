// Renders the vault window in light and dark under a real X server into <build>/screenshots/browser-*.png, for
// people to look at: a realistic vault, the trash, an empty vault, a narrow window, the delete confirmation and
// the detail of every kind. Checks that each picture was made, that it is not blank and that the columns have
// their widths.
#include "BrowserFixture.h"
#include "ScreenshotKit.h"

#include "app/Palette.h"
#include "app/RootView.h"
#include "app/Typography.h"
#include "browser/ContentUnavailableView.h"
#include "browser/ItemDetailView.h"
#include "browser/VaultList.h"
#include "browser/VaultListPane.h"
#include "browser/VaultView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

namespace {

using ScreenshotKit::distinctColours;

// Adds the prefix that keeps these pictures apart from those of the other tests: "vault-light" is
// saved as "browser-vault-light".
bool save(const QImage& image, const QString& name)
{
    return ScreenshotKit::save(image, QStringLiteral("browser-") + name);
}

// Sheets here are drawn flat, without a shadow.
QImage compose(QWidget* window, QWidget* sheet)
{
    return ScreenshotKit::compose(window, sheet, ScreenshotKit::SheetShadow::none);
}

// The vault window at a given size. Declare it after the fixture whose model it uses: locals are
// destroyed in reverse order, so the window then goes before the model.
struct Window {
    QMainWindow main;
    // Owned by main once it is the central widget, so it is not deleted here.
    RootView* root;
    // Returns after waiting for the window to be exposed and to settle, so a picture may be taken
    // straight away. Both results are dropped; a window that failed to appear has to be noticed by
    // the checks of the test.
    Window(AppModel& model, QSize size)
    {
        root = new RootView(model);
        main.setCentralWidget(root);
        main.setWindowTitle(QStringLiteral("密码库"));
        main.resize(size);
        main.show();
        (void)QTest::qWaitForWindowExposed(&main, 30000);
        (void)ScreenshotKit::settle();
    }
    // Null when the root's content is some other widget, for example if no factory for the vault
    // view had been set.
    VaultView* vault() const { return qobject_cast<VaultView*>(root->content()); }
};

// Finds the item by name. An unknown name leaves the earlier selection as it is, and of several
// items with the same name the last one ends up selected.
void select(AppModel& model, const QString& name)
{
    for (const VaultItem& item : model.content().items)
        if (item.name == name) model.setSelected(item.id);
}

} // namespace

// One test, run once for each mode, goes through a series of scenes. Each scene sits in its own
// block, so its window and vault are gone before the next one opens.
class BrowserScreenshots : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(ScreenshotKit::prepareApplication());
        // The factory is static and must be in place before the first Window is made, because its
        // vault() relies on getting a VaultView; cleanupTestCase() takes it out again.
        RootView::setVaultViewFactory([](AppModel& model) -> QWidget* { return new VaultView(model); });
        // Without this font the Chinese labels would fall back to another one, and the pictures
        // would differ from machine to machine.
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC")));
    }
    void cleanupTestCase() { RootView::setVaultViewFactory({}); }

    void screens_data() { ScreenshotKit::addModeRows(); }
    void screens()
    {
        QFETCH(QString, mode);
        // Set before any widget is built, so the windows are drawn in this mode from the start.
        Appearance::instance().setMode(mode);
        {
            BrowserFixture f;
            f.open(realisticContent());
            Window w(*f.model, QSize(1380, 820));
            VaultView* vault = w.vault();
            QVERIFY(vault);
            // Panes 0 and 2 are the outer columns; at 1380 pixels both must have their intended
            // widths, with the middle pane taking what is left.
            QCOMPARE(vault->splitter()->widget(0)->width(), VaultView::sidebarIdeal);
            QCOMPARE(vault->splitter()->widget(2)->width(), VaultView::detailWidth);
            select(*f.model, QStringLiteral("公司邮箱"));
            QVERIFY(ScreenshotKit::settle());
            const QImage main = compose(&w.main, nullptr);
            // A blank picture would have one colour or a few; more than 40 means that text and
            // icons were really drawn.
            QVERIFY(distinctColours(main) > 40);
            QVERIFY(save(main, "vault-" + mode));

            // Pairs of an item's name and the word for its file: the second pair in dark mode
            // gives "detail-wifi-dark".
            const QList<std::pair<QString, QString>> details{{"微信", "login"},
                                                             {"家里 Wi-Fi", "wifi"},
                                                             {"OpenAI API", "api"},
                                                             {"护照信息", "note"},
                                                             {"服务器恢复码", "note-with-secret"}};
            for (const auto& [name, kind] : details) {
                select(*f.model, name);
                QVERIFY(ScreenshotKit::settle());
                QVERIFY(vault->detailView());
                // Guards against a name missing from the sample content: select() would change
                // nothing, and the picture would show the previous item under the wrong file name.
                QCOMPARE(vault->detailView()->item().name, name);
                QVERIFY(save(compose(&w.main, nullptr), "detail-" + kind + "-" + mode));
            }

            // The search field's clear button fades in and out over 160 ms.
            f.model->setQuery(QStringLiteral("wi"));
            QVERIFY(ScreenshotKit::settle());
            QVERIFY(save(compose(&w.main, nullptr), "search-" + mode));
            f.model->setQuery(QStringLiteral("不存在"));
            QVERIFY(ScreenshotKit::settle());
            QVERIFY(save(compose(&w.main, nullptr), "search-empty-" + mode));

            f.model->selectFilter(QStringLiteral("回收站"));
            select(*f.model, QStringLiteral("旧版论坛"));
            QVERIFY(ScreenshotKit::settle());
            QVERIFY(save(compose(&w.main, nullptr), "trash-" + mode));
            // Setting an item to delete brings up the dialog, and setting nullopt afterwards takes
            // it down before the window is destroyed. Nothing is confirmed, so the item stays.
            vault->setToDelete(f.model->selectedItem());
            QVERIFY(ScreenshotKit::settle());
            QVERIFY(vault->deleteDialog());
            QVERIFY(save(compose(&w.main, vault->deleteDialog()), "delete-dialog-" + mode));
            vault->setToDelete(std::nullopt);
        }
        {
            BrowserFixture f;
            f.open(realisticContent());
            Window w(*f.model, QSize(1080, 700));
            select(*f.model, QStringLiteral("OpenAI API"));
            QVERIFY(ScreenshotKit::settle());
            // At 1080 pixels the list must have left its wide layout; otherwise the picture would
            // not show the narrow form.
            QVERIFY(!w.vault()->listPane()->list()->wide());
            QVERIFY(save(compose(&w.main, nullptr), "narrow-" + mode));
        }
        {
            BrowserFixture f;
            f.open(AppModel::startingContent());
            Window w(*f.model, QSize(1380, 820));
            QVERIFY(w.vault()->detailPlaceholder()->isVisible());
            QVERIFY(save(compose(&w.main, nullptr), "empty-" + mode));
        }
        {
            // The empty states after many searches and filter changes look as they did the first time.
            BrowserFixture f;
            VaultContent content = realisticContent();
            // A category without items gives an empty list without any search text, a different
            // empty state from a search that finds nothing.
            content.categories.append(QStringLiteral("空分类"));
            f.open(content);
            Window w(*f.model, QSize(1380, 820));
            ContentUnavailableView* empty = w.vault()->listPane()->emptyState();
            f.model->selectFilter(QStringLiteral("空分类"));
            QVERIFY(ScreenshotKit::settle());
            // Measured before the switching starts, as the reference for the same button after it.
            const QRect button = w.vault()->listPane()->createButton()->geometry();
            // Sixty rounds without settling, so changes arrive while earlier ones may still be
            // animating. Even rounds pass through all items and odd ones through the trash, and
            // each ends on the empty category, the state that was measured.
            for (int i = 0; i < 60; ++i) {
                f.model->setQuery(QStringLiteral("不存在"));
                f.model->setQuery(QString());
                f.model->selectFilter(i % 2 ? QStringLiteral("回收站") : QStringLiteral("全部项目"));
                f.model->selectFilter(QStringLiteral("空分类"));
            }
            QVERIFY(ScreenshotKit::settle());
            QVERIFY(empty->isVisible());
            QCOMPARE(w.vault()->listPane()->createButton()->geometry(), button);
            QVERIFY(save(compose(&w.main, nullptr), "empty-filter-after-switches-" + mode));
            f.model->setQuery(QStringLiteral("不存在"));
            QVERIFY(ScreenshotKit::settle());
            QVERIFY(save(compose(&w.main, nullptr), "search-empty-after-switches-" + mode));
            f.model->setQuery(QString());
            f.model->selectFilter(QStringLiteral("回收站"));
            // A copy of the list, because removeItem() changes the model's content while the loop
            // is running.
            const QList<VaultItem> items = f.model->content().items;
            for (const VaultItem& item : items)
                if (item.deletedAt) f.model->removeItem(item.id, true);
            QVERIFY(ScreenshotKit::settle());
            // The trash filter is still selected, so once its last item is gone the empty state
            // must carry the trash's own title.
            QCOMPARE(empty->title(), QStringLiteral("回收站为空"));
            QVERIFY(save(compose(&w.main, nullptr), "trash-empty-after-switches-" + mode));
        }
    }
};

QTEST_MAIN(BrowserScreenshots)
#include "tst_browser_screenshots.moc"
