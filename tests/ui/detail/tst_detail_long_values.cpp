// The item detail with long values in every field, in a window the window manager (openbox) sizes: asked for less
// than the window's minimum width, and at the default size, every button of the detail stays inside the window as
// the X server has it on the screen.
#include "BrowserFixture.h"
#include "WindowManager.h"

#include "app/SecretField.h"
#include "app/SelectableText.h"
#include "browser/ItemDetailView.h"
#include "browser/VaultView.h"

#include <QAbstractButton>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>
#include <xcb/xcb.h>

namespace {

// The window's area on the screen as the X server has it: its inside, without the window manager's frame.
QRect screenArea(quint32 window)
{
    // Stays null when the connection or a request fails; the caller's size comparison then fails
    // instead of passing on a guess.
    QRect area;
    // A connection of its own, to the display named by DISPLAY. xcb_connect returns an object even
    // on failure, so it is tested for an error and disconnected in both cases.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        // The geometry's own position is relative to the parent window, which can be the window
        // manager's frame. Translating the inner corner 0, 0 to the root gives the place on the
        // screen.
        xcb_translate_coordinates_reply_t* t =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
        if (g && t) area = QRect(t->dst_x, t->dst_y, g->width, g->height);
        // xcb hands replies over to the caller to free; a null reply is fine here.
        std::free(g);
        std::free(t);
    }
    xcb_disconnect(c);
    return area;
}

} // namespace

// Builds a vault window around one item with very long values, has xdotool ask for a size, and
// compares the buttons' places as Qt reports them with the window's area as the X server reports
// it. One window manager serves all rows: it starts once the tools are found and ends after the
// last row. X counts pixels and Qt scaled units, so the comparison needs a scale factor of 1.
class DetailLongValues : public QObject {
    Q_OBJECT

    std::optional<WindowManager> windowManager;

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty(),
                 "openbox is not installed (scripts/install-deps.sh installs it)");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is not installed");
        // Started after the checks above, so a missing tool is reported by name.
        windowManager.emplace();
        QVERIFY(windowManager->running());
    }

    void cleanupTestCase() { windowManager.reset(); }

    void everyButtonStaysInsideTheWindow_data()
    {
        QTest::addColumn<QSize>("asked"); // the size asked of the window manager
        QTest::addColumn<bool>("inTrash");
        QTest::newRow("narrower than the minimum") << QSize(700, 500) << false;
        QTest::newRow("narrower than the minimum, in the trash") << QSize(700, 500) << true;
        QTest::newRow("default size") << QSize(1380, 820) << false;
    }
    void everyButtonStaysInsideTheWindow()
    {
        QFETCH(QSize, asked);
        QFETCH(bool, inTrash);
        // 37 letters six times, 222 in all, with no space at which a line could wrap.
        const QString unbroken = QStringLiteral("Averylongunbrokenvaluewithoutanyspace").repeated(6);
        BrowserFixture f;
        VaultContent content = contentWith({});
        const QString category = QStringLiteral("分类") + unbroken;
        content.categories.append(category);
        const ItemType type{QStringLiteral("长类型"), QStringLiteral("类型") + unbroken, ItemKind::login};
        content.types.append(type);
        VaultItem item = makeItem(QStringLiteral("名称") + unbroken, ItemKind::login,
                                  unbroken + QStringLiteral("@example.org"), unbroken, category);
        // Refers to the long-named type by its id, so that type has to be in the content that is
        // opened.
        item.typeID = type.id;
        item.website = QStringLiteral("https://accounts.example.com/signin/v2/identifier?continue=https%3A%2F%2Fmail."
                                      "example.com%2Fmail%2Fu%2F0%2F&service=mail&flowName=GlifWebSignIn&flowEntry="
                                      "ServiceLogin");
        item.notes = unbroken + unbroken;
        if (inTrash) item = trashed(item);
        content.items.append(item);
        f.open(content);

        // Declared after the fixture and so destroyed before it, together with the view that uses
        // the fixture's model.
        QWidget window;
        window.setWindowTitle(QStringLiteral("密码库"));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* vault = new VaultView(*f.model);
        layout->addWidget(vault);
        window.setMinimumSize(1080, 680);
        window.resize(1380, 820);
        window.show();
        // The window must be placed before xdotool resizes it, or the first placement could
        // interfere with the size asked for.
        QVERIFY(WindowManager::waitUntilPlaced(window.windowHandle()));
        const QString id = QString::number(window.winId());
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("windowsize"), QStringLiteral("--sync"), id,
                                    QString::number(asked.width()), QString::number(asked.height())}),
                 0);
        QVERIFY(WindowManager::waitUntilPlaced(window.windowHandle()));
        // The larger of the two in each direction: 700 by 500 becomes 1080 by 680, while 1380 by
        // 820 stays.
        const QSize expected = asked.expandedTo(window.minimumSize());
        // Retried, because Qt learns of the new size through an event that may still be on its
        // way.
        QTRY_COMPARE(window.size(), expected);

        if (inTrash) f.model->selectFilter(AppModel::trashFilter());
        f.model->setSelected(item.id);
        ItemDetailView* detail = vault->detailView();
        QVERIFY(detail && detail->isVisible());
        detail->setDetailsExpanded(true);
        // Revealed, so that the long value itself has to fit and not a mask.
        detail->secretFields().at(1)->setRevealed(true);
        QTest::qWait(100);

        const QRect onScreen = screenArea(quint32(window.winId()));
        // Also catches a failed query, whose null area has no size.
        QCOMPARE(onScreen.size(), expected);
        // The viewport and not the whole view, so a scroll bar's strip does not count as room for
        // buttons.
        const QRect column(detail->viewport()->mapToGlobal(QPoint(0, 0)), detail->viewport()->size());
        // A strip one pixel high at the window's top edge, so that just the horizontal extent is
        // compared.
        QVERIFY2(onScreen.contains(QRect(column.left(), onScreen.top(), column.width(), 1)),
                 "the detail column is not inside the window");
        // Counted so that a detail without buttons cannot pass.
        int checked = 0;
        // From the top of the detail to its end: every button, scrolled into view in turn, lies inside both.
        for (QAbstractButton* button : detail->findChildren<QAbstractButton*>()) {
            // Asks whether the button is hidden within the detail; one that is merely scrolled out
            // of sight still counts.
            if (!button->isVisibleTo(detail)) continue;
            detail->ensureWidgetVisible(button, 0, 0);
            QTest::qWait(10);
            // Measured after the scroll and the short wait, since scrolling moves the button on
            // the screen.
            const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
            const QString what = QStringLiteral("%1 %2 at %3..%4 in a window at %5..%6")
                                     .arg(button->objectName(), button->accessibleName())
                                     .arg(at.left())
                                     .arg(at.right())
                                     .arg(onScreen.left())
                                     .arg(onScreen.right());
            QVERIFY2(onScreen.contains(at), qPrintable(what));
            // right() is the last column inside: a detail starting at 300 and 780 wide ends at
            // 1079, and a button may end there too.
            QVERIFY2(column.left() <= at.left() && at.right() <= column.right(), qPrintable(what));
            ++checked;
        }
        QVERIFY2(checked >= 7, qPrintable(QString::number(checked)));
        // The layout must not fit by shortening the text: the field still holds the full address.
        QCOMPARE(detail->secretFields().at(2)->valueText()->text(), item.website);
    }
};

QTEST_MAIN(DetailLongValues)
#include "tst_detail_long_values.moc"
