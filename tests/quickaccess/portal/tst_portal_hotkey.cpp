// The global shortcut through the real xdg-desktop-portal frontend on the test's private bus, with a desktop back end
// of the test's own: binding and activation, a desktop that lets the user assign the key later, refusals, and the
// fixed session token under which a desktop keeps the user's assignment.
#include "../HotKeyRegistration.h"
#include "PortalFrontend.h"
#include "quickaccess/PortalHotKeyBackend.h"
#include "quickaccess/QuickAccessHotKey.h"
#include "quickaccess/QuickAccessShortcutError.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>
#include <optional>

namespace {

const QString takenText = QStringLiteral("已被占用");
const QString commandText = QStringLiteral("orvessa --quick-access");
const QString token = QStringLiteral("orvessa_test");
const QString sentinelToken = QStringLiteral("orvessa_sentinel");

const QuickAccessShortcut controlOptionSpace = QuickAccessShortcut::defaultShortcut();
const QuickAccessShortcut commandShiftK{40, QuickAccessShortcut::commandMask | QuickAccessShortcut::shiftMask,
                                        QStringLiteral("K")};

std::unique_ptr<QuickAccessHotKey> portalHotKey(const QString& sessionToken)
{
    return std::make_unique<QuickAccessHotKey>(QuickAccessHotKey::Backend::portal, QDBusConnection::sessionBus(),
                                               nullptr, sessionToken);
}

} // namespace

class PortalHotKeyTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PortalFrontend> m_portal;

    bool control(const QString& method, const QVariantList& arguments = {})
    {
        return m_portal->control(method, arguments).type() == QDBusMessage::ReplyMessage;
    }

    // Sessions of this test's registrations that the desktop holds open.
    int openSessions(const QString& sessionToken)
    {
        int count = 0;
        for (const QString& session : m_portal->openSessions())
            if (session.endsWith(QLatin1Char('/') + sessionToken)) ++count;
        return count;
    }

    // Activates every bound shortcut; the sentinel's count shows that all signals of that round were handled.
    bool activateAll(int& sentinelCount)
    {
        const int expected = sentinelCount + 1;
        if (!control(QStringLiteral("Activate"))) return false;
        return QTest::qWaitFor([&] { return sentinelCount >= expected; }, 5000) && sentinelCount == expected;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
        QVERIFY2(QFile::exists(PortalFrontend::frontendBinary()), "xdg-desktop-portal is not installed");
    }
    void cleanupTestCase() { m_portal.reset(); }
    void init()
    {
        if (m_portal) QVERIFY(control(QStringLiteral("SetBindMode"), {QStringLiteral("bind")}));
    }

    // Runs first, before any portal is on the bus.
    void withoutPortalNoGlobalShortcuts()
    {
        auto hotKey = portalHotKey(token);
        const auto error = registrationError(*hotKey, controlOptionSpace, [] {});
        QVERIFY(error);
        QCOMPARE(error->errorCase(), QuickAccessShortcutError::noGlobalShortcutsCase);
        QVERIFY(error->noGlobalShortcuts());
        QVERIFY(!error->message().contains(takenText));
        QVERIFY(error->message().contains(commandText));
        QVERIFY(!hotKey->isRegistered());

        m_portal = std::make_unique<PortalFrontend>(QDBusConnection::sessionBus(),
                                                    qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        QVERIFY(m_portal->start());
    }

    void bindAndActivate()
    {
        auto sentinel = portalHotKey(sentinelToken);
        int sentinelCount = 0;
        sentinel->registerShortcut(commandShiftK, [&] { ++sentinelCount; });

        auto hotKey = portalHotKey(token);
        int fired = 0;
        hotKey->registerShortcut(controlOptionSpace, [&] { ++fired; });
        QCOMPARE(m_portal->control(QStringLiteral("LastTrigger")).arguments().value(0).toString(),
                 QStringLiteral("CTRL+ALT+space"));
        QVERIFY(hotKey->isRegistered());
        QVERIFY(hotKey->desktopAssigns());
        QCOMPARE(hotKey->desktopTrigger(), QStringLiteral("CTRL+ALT+space"));
        QCOMPARE(openSessions(token), 1);
        QVERIFY(activateAll(sentinelCount));
        QCOMPARE(fired, 1);
        QVERIFY(activateAll(sentinelCount));
        QCOMPARE(fired, 2);

        hotKey->unregister();
        QCOMPARE(openSessions(token), 0);
        QVERIFY(activateAll(sentinelCount));
        QCOMPARE(fired, 2);
    }

    // Plasma 5.27 binds nothing and lets the user assign the key in its settings: the session stays and the key
    // comes later. The same answer elsewhere comes from a back end of another desktop (KDE's beside GNOME's), which
    // cannot deliver keys there: refused, pointing to the desktop's own keyboard settings.
    void keyAssignedLaterInTheDesktop_data()
    {
        QTest::addColumn<QByteArray>("desktop");
        QTest::addColumn<bool>("kept");
        QTest::newRow("Plasma") << QByteArray("KDE") << true;
        QTest::newRow("GNOME with another desktop's back end") << QByteArray("GNOME") << false;
        QTest::newRow("no desktop named") << QByteArray() << false;
    }
    void keyAssignedLaterInTheDesktop()
    {
        QFETCH(QByteArray, desktop);
        QFETCH(bool, kept);
        qputenv("XDG_CURRENT_DESKTOP", desktop);
        const auto unset = qScopeGuard([] { qunsetenv("XDG_CURRENT_DESKTOP"); });
        QVERIFY(control(QStringLiteral("SetBindMode"), {QStringLiteral("empty")}));
        auto hotKey = portalHotKey(token);
        int fired = 0;
        int reports = 0;
        hotKey->onDesktopTriggerChanged = [&] { ++reports; };
        const auto error = registrationError(*hotKey, controlOptionSpace, [&] { ++fired; });
        if (!kept) {
            QVERIFY(error);
            QCOMPARE(error->errorCase(), QuickAccessShortcutError::desktopRefused);
            QVERIFY(!hotKey->isRegistered());
            QCOMPARE(openSessions(token), 0);
            return;
        }
        QVERIFY(!error);
        QVERIFY(hotKey->isRegistered());
        QCOMPARE(hotKey->desktopTrigger(), QString());
        QCOMPARE(openSessions(token), 1);

        QVERIFY(control(QStringLiteral("AssignTrigger"), {QStringLiteral("Meta+K")}));
        QTRY_COMPARE(reports, 1);
        QCOMPARE(hotKey->desktopTrigger(), QStringLiteral("Meta+K"));
        QVERIFY(control(QStringLiteral("Activate")));
        QTRY_COMPARE(fired, 1);

        // The user takes the key away again.
        QVERIFY(control(QStringLiteral("AssignTrigger"), {QString()}));
        QTRY_COMPARE(reports, 2);
        QCOMPARE(hotKey->desktopTrigger(), QString());
        hotKey->unregister();
    }

    void refusedBindPointsToTheDesktop_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("cancelled by the user") << QStringLiteral("cancel");
        QTest::newRow("refused") << QStringLiteral("refuse");
    }
    void refusedBindPointsToTheDesktop()
    {
        QFETCH(QString, mode);
        auto sentinel = portalHotKey(sentinelToken);
        int sentinelCount = 0;
        sentinel->registerShortcut(commandShiftK, [&] { ++sentinelCount; });
        auto hotKey = portalHotKey(token);
        int first = 0;
        int second = 0;
        hotKey->registerShortcut(controlOptionSpace, [&] { ++first; });
        const quint32 id = hotKey->currentID();
        int lost = 0;
        hotKey->onLost = [&](const QuickAccessShortcutError& failure) {
            QCOMPARE(failure.errorCase(), QuickAccessShortcutError::desktopRefused);
            ++lost;
        };

        QVERIFY(control(QStringLiteral("SetBindMode"), {mode}));
        const auto error = registrationError(*hotKey, commandShiftK, [&] { ++second; });
        QVERIFY(error);
        QCOMPARE(error->errorCase(), QuickAccessShortcutError::desktopRefused);
        QVERIFY(error->noGlobalShortcuts());
        QVERIFY(!error->message().contains(takenText));
        QVERIFY(error->message().contains(commandText));
        QCOMPARE(hotKey->currentID(), id);
        // The session in force had to go for the new one (one token); the desktop refused it back too.
        QTRY_COMPARE(lost, 1);

        // Once the desktop binds again, so does the shortcut.
        QVERIFY(control(QStringLiteral("SetBindMode"), {QStringLiteral("bind")}));
        QCOMPARE(openSessions(token), 0);
        hotKey->unregister();
        hotKey->registerShortcut(controlOptionSpace, [&] { ++first; });
        QVERIFY(activateAll(sentinelCount));
        QCOMPARE(first, 1);
        QCOMPARE(second, 0);
    }

    // A desktop keeps the user's key per application and session token: every session of the shortcut uses the
    // same token, across a change of the shortcut and across a restart of the application.
    void oneSessionUnderAFixedToken()
    {
        QString path;
        {
            auto hotKey = portalHotKey(token);
            hotKey->registerShortcut(controlOptionSpace, [] {});
            QCOMPARE(openSessions(token), 1);
            path = m_portal->openSessions().filter(token).value(0).section(QLatin1Char('|'), 1);
            QVERIFY(path.endsWith(QLatin1Char('/') + token));
            hotKey->registerShortcut(commandShiftK, [] {});
            QCOMPARE(openSessions(token), 1);
            QCOMPARE(m_portal->control(QStringLiteral("LastTrigger")).arguments().value(0).toString(),
                     QStringLiteral("SHIFT+LOGO+k"));
        }
        // Gone with the application.
        QTRY_COMPARE(openSessions(token), 0);
        auto again = portalHotKey(token);
        again->registerShortcut(controlOptionSpace, [] {});
        QCOMPARE(m_portal->openSessions().filter(token).value(0).section(QLatin1Char('|'), 1), path);
        again->unregister();
    }

    void sessionTokens_data()
    {
        QTest::addColumn<QString>("desktopFileName");
        QTest::addColumn<QString>("token");
        QTest::newRow("application id") << QStringLiteral("cn.corvane.orvessa") << QStringLiteral("cn_corvane_orvessa");
        QTest::newRow("dash") << QStringLiteral("orvessa-dev") << QStringLiteral("orvessa_dev");
        QTest::newRow("none") << QString() << QStringLiteral("orvessa");
    }
    void sessionTokens()
    {
        QFETCH(QString, desktopFileName);
        QFETCH(QString, token);
        QCOMPARE(PortalHotKeyBackend::sessionTokenFor(desktopFileName), token);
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
