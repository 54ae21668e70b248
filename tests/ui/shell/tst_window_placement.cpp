// Where the application's windows open on a real X server with a window manager and a desktop panel that takes a
// strip of the screen: each window, frame included, lies inside the area the panel leaves free, also where the
// window would like to be taller than that area.
#include "AppFixture.h"
#include "WindowManager.h"
#include "XAtom.h"

#include "app/OrvessaApplication.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <xcb/xcb.h>

namespace {

// A dock window along the top or bottom edge that reserves its height (_NET_WM_STRUT_PARTIAL), as a panel does.
class Panel {
public:
    // The panel is a client of its own, on a connection apart from Qt's, so the window manager and
    // the application meet it as they would a foreign program's window.
    Panel(bool top, int height)
    {
        m_c = xcb_connect(nullptr, nullptr);
        // xcb_connect returns an object even when it fails, and the destructor must still
        // disconnect it. No window exists then, so the test fails at its wait for the reduced
        // area.
        if (xcb_connection_has_error(m_c)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const int width = screen->width_in_pixels;
        const int y = top ? 0 : screen->height_in_pixels - height;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, int16_t(y), uint16_t(width),
                          uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const xcb_atom_t dock = xAtom(m_c, "_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, xAtom(m_c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                            1, &dock);
        // The twelve values are the widths reserved at the left, right, top and bottom, then a
        // start and an end along each of these edges. On a screen 1280 wide, a top panel of 280
        // sets index 2 to 280 and index 9 to 1279, the end being inclusive; its start at index 8
        // stays 0.
        uint32_t strut[12] = {};
        strut[top ? 2 : 3] = uint32_t(height);
        strut[top ? 9 : 11] = uint32_t(width - 1);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, xAtom(m_c, "_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, 12, strut);
        // The older property has just the first four values, which lie in the same order in the
        // array.
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, xAtom(m_c, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                            strut);
        // Mapped after its properties are set, so that the window manager finds the type and the
        // strut when it first handles the window.
        xcb_map_window(m_c, m_window);
        // xcb buffers requests, and nothing later on this connection would send the map request.
        xcb_flush(m_c);
    }
    // The server destroys a client's windows when its connection ends, and the reserved strip goes
    // with this one.
    ~Panel() { xcb_disconnect(m_c); }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

private:
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_window = 0;
};

} // namespace

class WindowPlacementTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowManager> wm;

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        wm = std::make_unique<WindowManager>();
        QVERIFY(wm->running());
        // A window as large as the settings window wants to be.
        OrvessaApplication::setSettingsWindowFactory([](AppModel&) -> QWidget* {
            auto* window = new QWidget;
            window->setWindowTitle(QStringLiteral("设置与备份"));
            // On a screen 900 high, a panel of 280 leaves 620: too little for the 720 asked for,
            // yet enough for the minimum of 520 and a frame.
            window->setMinimumSize(600, 520);
            window->resize(640, 720);
            return window;
        });
    }
    void cleanupTestCase()
    {
        // The factory is set statically and would outlast the application objects, which live for
        // one row each.
        OrvessaApplication::setSettingsWindowFactory({});
        wm.reset();
    }

    void aWindowOpensInsideTheFreeArea_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("panelOnTop");
        QTest::addColumn<int>("panelHeight");
        // The ids are the names handed to open(); with two panel edges they make six rows.
        for (const char* id : {"main", "settings", "about"}) {
            QTest::addRow("%s, panel at the bottom", id) << QString::fromLatin1(id) << false << 280;
            QTest::addRow("%s, panel on top", id) << QString::fromLatin1(id) << true << 280;
        }
    }
    void aWindowOpensInsideTheFreeArea()
    {
        QFETCH(QString, window);
        QFETCH(bool, panelOnTop);
        QFETCH(int, panelHeight);
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect whole = screen->geometry();
        QTRY_COMPARE_WITH_TIMEOUT(screen->availableGeometry(), whole, 20000); // no panel left from before
        auto panel = std::make_unique<Panel>(panelOnTop, panelHeight);
        // Moves one edge of the screen's rectangle: from 1280×800 at 0,0, a top panel of 280
        // leaves 1280×520 at 0,280, a bottom one 1280×520 at 0,0.
        const QRect free = whole.adjusted(0, panelOnTop ? panelHeight : 0, 0, panelOnTop ? 0 : -panelHeight);
        QTRY_COMPARE_WITH_TIMEOUT(screen->availableGeometry(), free, 20000);

        AppFixture fixture;
        QVERIFY(fixture.createVault(kPassword));
        OrvessaApplication app(std::move(fixture.model));
        app.setAboutContent([] {
            auto* content = new QWidget;
            content->resize(360, 420);
            return content;
        });
        QWidget* opened = app.windows().open(window);
        QVERIFY(opened);
        QVERIFY(QTest::qWaitForWindowExposed(opened, 20000));
        // Framed by the window manager: the frame is larger than the window.
        QTRY_VERIFY_WITH_TIMEOUT(opened->frameGeometry().height() > opened->geometry().height(), 20000);
        // Leaves time for a late move or resize by the window manager before the frame is read.
        QTest::qWait(200);
        const QRect frame = opened->frameGeometry();
        // A frame that touches the edges of the free area still counts as inside.
        QVERIFY2(free.contains(frame), qPrintable(QStringLiteral("frame %1,%2 %3×%4 outside %5,%6 %7×%8")
                                                      .arg(frame.x())
                                                      .arg(frame.y())
                                                      .arg(frame.width())
                                                      .arg(frame.height())
                                                      .arg(free.x())
                                                      .arg(free.y())
                                                      .arg(free.width())
                                                      .arg(free.height())));
        // The windows close while the panel still stands. When a check fails and returns early,
        // the destructors keep this order, since the panel was declared before the application.
        app.windows().closeAll();
        panel.reset();
    }
};

QTEST_MAIN(WindowPlacementTest)
#include "tst_window_placement.moc"
