// The hot key's backend follows the login session, not Qt's platform: an application on XWayland in a Wayland
// session registers through the portal (an X grab there never sees the keys of Wayland windows).
#include "../HotKeyRegistration.h"
#include "../hotkey/OtherXClient.h"
#include "PortalFrontend.h"
#include "quickaccess/QuickAccessHotKey.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QTest>

namespace {

// X keysyms for Latin-1 characters equal their character codes, so the space key is 0x20, the code
// of ' '.
constexpr quint32 keysymSpace = 0x20;
// Alt is Mod1 under the usual X modifier mapping. Together with keysymSpace this must stay the
// same combination as QuickAccessShortcut::defaultShortcut(), or the grab below would probe an
// unrelated key.
constexpr quint16 xControlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
// The X protocol's BadAccess error code: another client already holds a grab on that key and
// modifier combination.
constexpr int badAccess = 10;

// Sets an environment variable for its lifetime (empty: unset).
struct ScopedEnv {
    // qgetenv gives an empty array both for an unset variable and for one set to nothing, so had
    // records the difference. Both are read before the body changes the environment.
    ScopedEnv(const char* name, const QByteArray& value)
        : name(name)
        , had(qEnvironmentVariableIsSet(name))
        , old(qgetenv(name))
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }
    // The pointer is kept, not the text, and the destructor uses it again. Pass a string literal
    // or something else that outlives the guard.
    const char* name;
    bool had;
    QByteArray old;
};

} // namespace

// Lets the enum travel through QTest::addColumn and QFETCH. It specialises a Qt template, so it
// has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(QuickAccessHotKey::Backend)

class HotKeySessionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PortalFrontend> m_portal;

    int openSessions() const { return int(m_portal->openSessions().size()); }

private slots:
    void initTestCase()
    {
        // The Wayland rows mean something only while Qt itself runs on xcb: they show that the
        // backend ignores the platform in that case. OtherXClient needs the X server as well.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_portal = std::make_unique<PortalFrontend>(QDBusConnection::sessionBus(),
                                                    qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        QVERIFY(m_portal->start());
    }
    void cleanupTestCase() { m_portal.reset(); }

    void backendFollowsTheSession_data()
    {
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QuickAccessHotKey::Backend>("backend");
        QTest::newRow("wayland session, application on xwayland")
            << QByteArray("wayland") << QByteArray("wayland-0") << QuickAccessHotKey::Backend::portal;
        QTest::newRow("only the session type says wayland")
            << QByteArray("wayland") << QByteArray() << QuickAccessHotKey::Backend::portal;
        // Either variable is enough to choose the portal; this row leaves the session type unset
        // and the one above leaves the display unset.
        QTest::newRow("only a wayland display")
            << QByteArray() << QByteArray("wayland-1") << QuickAccessHotKey::Backend::portal;
        QTest::newRow("x11 session") << QByteArray("x11") << QByteArray() << QuickAccessHotKey::Backend::x11;
        QTest::newRow("x started from a text console")
            << QByteArray("tty") << QByteArray() << QuickAccessHotKey::Backend::x11;
        QTest::newRow("no session information") << QByteArray() << QByteArray() << QuickAccessHotKey::Backend::x11;
    }
    void backendFollowsTheSession()
    {
        QFETCH(QByteArray, sessionType);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QuickAccessHotKey::Backend, backend);
        // Both guards come before hotKey, so it is constructed under the row's environment and,
        // being destroyed in reverse order, is gone before the old values return.
        const ScopedEnv type("XDG_SESSION_TYPE", sessionType);
        const ScopedEnv display("WAYLAND_DISPLAY", waylandDisplay);
        QCOMPARE(m_portal->control(QStringLiteral("SetBindMode"), {QStringLiteral("bind")}).type(),
                 QDBusMessage::ReplyMessage);
        // Counts are compared with this baseline rather than with zero, so a row checks just the
        // session it opened itself.
        const int sessions = openSessions();

        QuickAccessHotKey hotKey;
        QCOMPARE(hotKey.backend(), backend);
        const auto error = registrationError(hotKey, QuickAccessShortcut::defaultShortcut(), [] {});
        QVERIFY2(!error, error ? error->what() : "");

        // A second X connection is needed because a client does not conflict with its own grabs.
        // The result is 0 when the key was free, otherwise the X error code.
        OtherXClient other;
        QVERIFY(other.connected());
        const int grabbed = other.grab(keysymSpace, xControlAlt);
        // A successful probe would itself hold the key and make a later x11 row fail to register.
        if (grabbed == 0) other.ungrab(keysymSpace, xControlAlt);
        if (backend == QuickAccessHotKey::Backend::portal) {
            // Bound at the portal; the X server's keys stay free.
            QCOMPARE(openSessions(), sessions + 1);
            QCOMPARE(m_portal->control(QStringLiteral("LastTrigger")).arguments().value(0).toString(),
                     QStringLiteral("CTRL+ALT+space"));
            QCOMPARE(grabbed, 0);
        } else {
            QCOMPARE(openSessions(), sessions);
            QCOMPARE(grabbed, badAccess);
        }
        hotKey.unregister();
        // The portal learns of the closed session over D-Bus, so the count may drop a moment
        // later. Waiting for it also keeps the next row's baseline right.
        QTRY_COMPARE(openSessions(), sessions);
    }

    void choiceWithoutAnXServer_data()
    {
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QuickAccessHotKey::Backend>("backend");
        QTest::newRow("wayland platform") << QString() << QStringLiteral("wayland-0") << QStringLiteral("wayland")
                                          << QuickAccessHotKey::Backend::portal;
        // With both variables empty the platform name alone decides, and it need not be exactly
        // "wayland".
        QTest::newRow("wayland platform, session type unknown")
            << QString() << QString() << QStringLiteral("wayland-egl") << QuickAccessHotKey::Backend::portal;
        QTest::newRow("wayland session, offscreen")
            << QStringLiteral("wayland") << QString() << QStringLiteral("offscreen")
            << QuickAccessHotKey::Backend::portal;
        // Offscreen offers no X connection to grab on, so an x11 session yields none here, while
        // the same session under xcb yields x11 in the test above.
        QTest::newRow("x11 session, offscreen")
            << QStringLiteral("x11") << QString() << QStringLiteral("offscreen") << QuickAccessHotKey::Backend::none;
    }
    void choiceWithoutAnXServer()
    {
        QFETCH(QString, sessionType);
        QFETCH(QString, waylandDisplay);
        QFETCH(QString, platform);
        QFETCH(QuickAccessHotKey::Backend, backend);
        QCOMPARE(QuickAccessHotKey::backendFor(sessionType, waylandDisplay, platform), backend);
    }
};

QTEST_MAIN(HotKeySessionTest)
#include "tst_hotkey_session.moc"
