#include "../HotKeyRegistration.h"
#include "DBusMock.h"
#include "quickaccess/PortalHotKeyBackend.h"
#include "quickaccess/QuickAccessHotKey.h"
#include "quickaccess/QuickAccessShortcutError.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QTest>
#include <optional>

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString unavailableText = QStringLiteral("这个快捷键已被占用或系统不允许使用，请换一组组合键。原设置已保留。");

const QuickAccessShortcut controlOptionSpace = QuickAccessShortcut::defaultShortcut();
const QuickAccessShortcut commandShiftK{40, QuickAccessShortcut::commandMask | QuickAccessShortcut::shiftMask,
                                        QStringLiteral("K")};

QDBusMessage mockCall(const QString& method, const QVariantList& arguments = {})
{
    return DBusMock::call(QDBusConnection::sessionBus(), service, path, method, arguments);
}

int openSessions()
{
    const QDBusMessage reply = mockCall(QStringLiteral("OpenSessions"));
    if (reply.type() != QDBusMessage::ReplyMessage) return -1;
    return qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().value(0)).size();
}

} // namespace

class PortalHotKeyTest : public QObject {
    Q_OBJECT

    DBusMock m_portal{DBusMock::Bus::session, QStringLiteral(ORVESSA_SUPPORT "/portal_shortcuts_template.py"), service};

    bool startPortal() { return m_portal.start(); }

    // Activates every shortcut the portal ever bound; the sentinel's action shows that all signals were handled.
    bool activateAll(QuickAccessHotKey& sentinel, int& sentinelCount)
    {
        Q_UNUSED(sentinel);
        const int expected = sentinelCount + 1;
        if (mockCall(QStringLiteral("Activate")).type() != QDBusMessage::ReplyMessage) return false;
        return QTest::qWaitFor([&] { return sentinelCount >= expected; }, 5000) && sentinelCount == expected;
    }

private slots:
    void initTestCase() { QVERIFY(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")); }

    void cleanupTestCase() { m_portal.stop(); }

    void init()
    {
        if (m_portal.running()) {
            QCOMPARE(mockCall(QStringLiteral("SetBindResponse"), {0u, true}).type(), QDBusMessage::ReplyMessage);
        }
    }

    // Runs first, before the mock portal is on the bus.
    void withoutPortalIsUnavailable()
    {
        QuickAccessHotKey hotKey(QuickAccessHotKey::Backend::portal, QDBusConnection::sessionBus());
        const auto error = registrationError(hotKey, controlOptionSpace, [] {});
        QVERIFY(error);
        QCOMPARE(error->errorCase(), QuickAccessShortcutError::unavailable);
        QCOMPARE(error->message(), unavailableText);
        QVERIFY(!hotKey.isRegistered());
    }

    void bindAndActivate()
    {
        QVERIFY(startPortal());
        QuickAccessHotKey sentinel(QuickAccessHotKey::Backend::portal, QDBusConnection::sessionBus());
        int sentinelCount = 0;
        sentinel.registerShortcut(commandShiftK, [&] { ++sentinelCount; });

        QuickAccessHotKey hotKey(QuickAccessHotKey::Backend::portal, QDBusConnection::sessionBus());
        int fired = 0;
        hotKey.registerShortcut(controlOptionSpace, [&] { ++fired; });
        QCOMPARE(mockCall(QStringLiteral("LastTrigger")).arguments().value(0).toString(),
                 QStringLiteral("CTRL+ALT+space"));
        QVERIFY(hotKey.isRegistered());
        QVERIFY(activateAll(sentinel, sentinelCount));
        QCOMPARE(fired, 1);
        QVERIFY(activateAll(sentinel, sentinelCount));
        QCOMPARE(fired, 2);
        hotKey.unregister();
        sentinel.unregister();
    }

    void refusedBindIsUnavailable_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<bool>("keep");
        QTest::newRow("cancelled by the user") << 1u << true;
        QTest::newRow("failed") << 2u << true;
        QTest::newRow("left without a key") << 0u << false;
    }
    void refusedBindIsUnavailable()
    {
        QFETCH(uint, code);
        QFETCH(bool, keep);
        QVERIFY(startPortal());
        QuickAccessHotKey sentinel(QuickAccessHotKey::Backend::portal, QDBusConnection::sessionBus());
        int sentinelCount = 0;
        sentinel.registerShortcut(commandShiftK, [&] { ++sentinelCount; });
        QuickAccessHotKey hotKey(QuickAccessHotKey::Backend::portal, QDBusConnection::sessionBus());
        int first = 0;
        int second = 0;
        hotKey.registerShortcut(controlOptionSpace, [&] { ++first; });
        const quint32 id = hotKey.currentID();
        const int sessions = openSessions();

        QCOMPARE(mockCall(QStringLiteral("SetBindResponse"), {code, keep}).type(), QDBusMessage::ReplyMessage);
        const auto error = registrationError(hotKey, commandShiftK, [&] { ++second; });
        QVERIFY(error);
        QCOMPARE(error->errorCase(), QuickAccessShortcutError::unavailable);
        QCOMPARE(error->message(), unavailableText);
        QCOMPARE(hotKey.currentID(), id);
        // The session of the refused attempt is not left open.
        QCOMPARE(openSessions(), sessions);

        QVERIFY(activateAll(sentinel, sentinelCount));
        QCOMPARE(first, 1);
        QCOMPARE(second, 0);
        hotKey.unregister();
        sentinel.unregister();
    }

    void changeClosesTheOldSession()
    {
        QVERIFY(startPortal());
        QuickAccessHotKey sentinel(QuickAccessHotKey::Backend::portal, QDBusConnection::sessionBus());
        int sentinelCount = 0;
        sentinel.registerShortcut(commandShiftK, [&] { ++sentinelCount; });
        const int sessions = openSessions();

        QuickAccessHotKey hotKey(QuickAccessHotKey::Backend::portal, QDBusConnection::sessionBus());
        int first = 0;
        int second = 0;
        hotKey.registerShortcut(controlOptionSpace, [&] { ++first; });
        hotKey.registerShortcut(commandShiftK, [&] { ++second; });
        QCOMPARE(openSessions(), sessions + 1);
        QCOMPARE(mockCall(QStringLiteral("LastTrigger")).arguments().value(0).toString(),
                 QStringLiteral("SHIFT+LOGO+k"));
        QVERIFY(activateAll(sentinel, sentinelCount));
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);

        hotKey.unregister();
        QTRY_COMPARE(openSessions(), sessions);
        QVERIFY(activateAll(sentinel, sentinelCount));
        QCOMPARE(second, 1);
        sentinel.unregister();
    }

    void triggers_data()
    {
        QTest::addColumn<QuickAccessShortcut>("shortcut");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("default") << controlOptionSpace << QStringLiteral("CTRL+ALT+space");
        QTest::newRow("all modifiers") << QuickAccessShortcut{0, 0x1B00, QStringLiteral("A")}
                                       << QStringLiteral("CTRL+ALT+SHIFT+LOGO+a");
        QTest::newRow("function key") << QuickAccessShortcut{96, QuickAccessShortcut::controlMask, QStringLiteral("F5")}
                                      << QStringLiteral("CTRL+F5");
        QTest::newRow("minus") << QuickAccessShortcut{27, QuickAccessShortcut::controlMask, QStringLiteral("-")}
                               << QStringLiteral("CTRL+minus");
    }
    void triggers()
    {
        QFETCH(QuickAccessShortcut, shortcut);
        QFETCH(QString, trigger);
        QCOMPARE(PortalHotKeyBackend::triggerFor(shortcut), trigger);
    }
};

Q_DECLARE_METATYPE(QuickAccessShortcut)

QTEST_MAIN(PortalHotKeyTest)
#include "tst_portal_hotkey.moc"
