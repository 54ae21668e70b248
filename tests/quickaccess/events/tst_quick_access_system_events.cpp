// The machine going to sleep and the login session becoming inactive, as logind announces them (a mock of logind
// on a private system bus), lock the vault and close the quick-access panel.
#include "../QuickAccessFixture.h"

#include "DBusMock.h"
#include "platform/SystemEvents.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>

namespace {

const QString logind = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");

QDBusMessage mockCall(const QString& path, const QString& method, const QVariantList& arguments)
{
    return DBusMock::call(QDBusConnection::systemBus(), logind, path, method, arguments);
}

bool announceSleep()
{
    // PrepareForSleep carries one boolean: true before the sleep, false after the wake. A reply
    // only says that the mock took the call, not that a listener has handled the signal, so the
    // caller must wait for the effect.
    return mockCall(managerPath, QStringLiteral("EmitSignal"),
                    {QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                     QStringLiteral("b"), QVariantList{QVariant::fromValue(QDBusVariant(true))}})
               .type() == QDBusMessage::ReplyMessage;
}

bool setActive(bool active)
{
    // The path ends in c1, the session added in initTestCase and the one SystemEvents is told to
    // watch.
    return mockCall(QStringLiteral("/org/freedesktop/login1/session/c1"), QStringLiteral("UpdateProperties"),
                    {QStringLiteral("org.freedesktop.login1.Session"), QVariantMap{{QStringLiteral("Active"), active}}})
               .type() == QDBusMessage::ReplyMessage;
}

} // namespace

class QuickAccessSystemEvents : public QObject {
    Q_OBJECT

    DBusMock m_logind{DBusMock::Bus::system, QStringLiteral("logind"), logind};

private slots:
    void initTestCase()
    {
        // Without this address Qt would connect to the machine's own system bus, while the mock
        // belongs on a private one.
        QVERIFY(!qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS"));
        QVERIFY(m_logind.start());
        QCOMPARE(mockCall(managerPath, QStringLiteral("AddSession"),
                          {QStringLiteral("c1"), QStringLiteral("seat0"), 1000u, QStringLiteral("user"), true})
                     .type(),
                 QDBusMessage::ReplyMessage);
    }

    void cleanupTestCase() { m_logind.stop(); }

    void locksAndClosesThePanel_data()
    {
        QTest::addColumn<bool>("sleep");
        QTest::newRow("the machine goes to sleep") << true;
        QTest::newRow("the session becomes inactive") << false;
    }
    void locksAndClosesThePanel()
    {
        QFETCH(bool, sleep);
        // The mock outlives a data row and the inactive row leaves Active false, so each row sets
        // its own starting point.
        QVERIFY(setActive(true));
        QuickAccessFixture f;
        auto events = std::make_shared<SystemEvents>(QDBusConnection::systemBus(), QStringLiteral("c1"));
        QSignalSpy ready(events.get(), &SystemEvents::ready);
        QVERIFY(ready.wait(5000));
        QVERIFY(events->isObserving());
        QuickAccessPorts ports;
        ports.registrar = f.registrar;
        ports.systemEvents = events;
        ports.beep = [] {};
        ports.returnFocus = [&f](bool restore) { f.focusReturns.append(restore); };
        // The fixture's own controller has no system events among its ports, so this one replaces
        // it before start(); focus returns still land in the fixture's list.
        f.controller = std::make_unique<QuickAccessController>(f.preferences, ports);
        f.start();
        f.open(contentWith(
            {makeItem(QStringLiteral("GitHub"), ItemKind::login, QStringLiteral("me"), QStringLiteral("pw"))}));
        f.controller->show();
        f.controller->updateQuery(QStringLiteral("git"));
        QVERIFY(f.controller->panelVisible());

        QVERIFY(sleep ? announceSleep() : setActive(false));
        QTRY_VERIFY_WITH_TIMEOUT(!f.model->unlocked(), 5000);
        // Checked without waiting: the panel has to be closed by the time the lock can be seen.
        QVERIFY(!f.controller->panelVisible());
        // One entry, false: the panel closed once and did not ask for the focus to be restored.
        QCOMPARE(f.focusReturns, QList<bool>{false});
        QuickAccessSession session = f.controller->session();
        QVERIFY(session.dismissedAt.has_value()); // the panel closed after the lock emptied the session
        // The time of dismissal differs from run to run; with it removed, one comparison shows
        // that the query "git" and the rest of the session are back at their defaults.
        session.dismissedAt.reset();
        QCOMPARE(session, QuickAccessSession{});
    }
};

QTEST_MAIN(QuickAccessSystemEvents)
#include "tst_quick_access_system_events.moc"
