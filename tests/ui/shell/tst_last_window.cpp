// Closing the last window on a real X server with a window manager: with a tray icon the vault stays open behind
// it; without one (a desktop with no tray host, or a host that goes away later) nothing on screen would show
// that the vault is open, so it locks. Either way the process stays and reopening brings the window back.
#include "AppFixture.h"
#include "TrayHost.h"
#include "WindowManager.h"
#include "XAtom.h"

#include "app/OrvessaApplication.h"
#include "app/TrayPresence.h"
#include "app/TrayStatus.h"

#include <QApplication>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThreadPool>
#include <xcb/xcb.h>

namespace {

// Asks the window manager to close the window, as its close button does (_NET_CLOSE_WINDOW).
bool closeThroughWindowManager(QWidget* window)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = xAtom(c, "_NET_CLOSE_WINDOW");
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 2; // from a pager or taskbar: what the user asked for
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // A round trip, so that the server has passed the message on before this connection goes.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return true;
}

constexpr int kTrayWait = 3 * TrayPresence::checkInterval + 5000;

} // namespace

class LastWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowManager> wm;

private slots:
    void initTestCase()
    {
        wm = std::make_unique<WindowManager>();
        QVERIFY(wm->running());
        // A window of its own stands in for the settings window: what counts here is that it is a window.
        OrvessaApplication::setSettingsWindowFactory([](AppModel&) -> QWidget* {
            auto* window = new QWidget;
            window->setWindowTitle(QStringLiteral("设置"));
            window->resize(400, 300);
            return window;
        });
    }
    void cleanupTestCase()
    {
        QThreadPool::globalInstance()->waitForDone();
        OrvessaApplication::setSettingsWindowFactory({});
        wm.reset();
    }

    void closingTheLastWindow_data()
    {
        QTest::addColumn<bool>("trayHost");
        QTest::addColumn<bool>("hostLeavesAfterwards");
        QTest::addColumn<bool>("locked");
        QTest::newRow("no tray host: locks") << false << false << true;
        QTest::newRow("a tray host: stays open in the tray") << true << false << false;
        QTest::newRow("the tray host leaves afterwards: locks then") << true << true << true;
    }
    void closingTheLastWindow()
    {
        QFETCH(bool, trayHost);
        QFETCH(bool, hostLeavesAfterwards);
        QFETCH(bool, locked);
        QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), 10000); // no host left from before
        std::unique_ptr<TrayHost> host;
        if (trayHost) host = std::make_unique<TrayHost>(std::nullopt);

        AppFixture fixture;
        QVERIFY(fixture.createVault(kPassword));
        OrvessaApplication app(std::move(fixture.model));
        app.start();
        QWidget* main = app.windows().window(QStringLiteral("main"));
        QVERIFY(QTest::qWaitForWindowExposed(main, 20000));
        if (trayHost) QTRY_VERIFY_WITH_TIMEOUT(TrayStatus::instance().shown(), kTrayWait);
        QVERIFY(!TrayStatus::instance().shown() || trayHost);
        QCoro::Task<std::optional<QString>> unlocking = app.model().unlock(kPassword, true);
        Q_UNUSED(unlocking);
        QTRY_VERIFY_WITH_TIMEOUT(app.model().unlocked(), 60000);

        // An open settings window keeps the vault open; closing the last one decides.
        app.openSettings();
        QWidget* settings = app.windows().window(QStringLiteral("settings"));
        QVERIFY(QTest::qWaitForWindowExposed(settings, 20000));
        // Copied just before closing, to be pasted elsewhere.
        app.model().copy(QStringLiteral("s3cret"), QStringLiteral("密码"));
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        QVERIFY(closeThroughWindowManager(main));
        QTRY_VERIFY_WITH_TIMEOUT(!app.windows().window(QStringLiteral("main")), 20000);
        QTest::qWait(200);
        QVERIFY(app.model().unlocked());
        QVERIFY(closeThroughWindowManager(settings));
        QTRY_VERIFY_WITH_TIMEOUT(!app.windows().window(QStringLiteral("settings")), 20000);
        if (hostLeavesAfterwards) {
            QTest::qWait(200);
            QVERIFY(app.model().unlocked());
            host.reset();
            QTRY_VERIFY_WITH_TIMEOUT(!TrayStatus::instance().shown(), kTrayWait);
        }
        if (locked) {
            QTRY_VERIFY_WITH_TIMEOUT(!app.model().unlocked(), 20000);
        } else {
            QTest::qWait(500);
            QVERIFY(app.model().unlocked());
        }
        QCOMPARE(quitting.count(), 0);
        QCOMPARE(fixture.clipboard->text(), QStringLiteral("s3cret")); // cleared by its own timer, not by closing

        // A second launch (handed over to this instance) brings the window back, on the unlock screen when locked.
        app.reopen();
        main = app.windows().window(QStringLiteral("main"));
        QVERIFY(main);
        QVERIFY(QTest::qWaitForWindowExposed(main, 20000));
        QCOMPARE(app.model().unlocked(), !locked);
    }
};

QTEST_MAIN(LastWindow)
#include "tst_last_window.moc"
