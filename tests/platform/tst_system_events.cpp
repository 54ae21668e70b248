/*
 * Checks that an observer of the system bus reports sleep and the loss of one login session, using
 * a mocked logind. The helpers drive the mock: emitSignal() and setActive() cause changes on the
 * bus, and settle() waits until they have reached the observer. Tests that need logind call
 * startLogind(), then build their own SystemEvents for session c1 and wait for ready before
 * provoking anything. The mock and its sessions c1 and c2 are shared from the first such test on,
 * so the test for a missing logind has to come before it.
 */
#include "DBusMock.h"
#include "platform/SystemEvents.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString logind = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");

QDBusMessage mockCall(const QString& path, const QString& method, const QVariantList& arguments)
{
    return DBusMock::call(QDBusConnection::systemBus(), logind, path, method, arguments);
}

bool emitSignal(const QString& path, const QString& interface, const QString& name, const QString& signature,
                const QVariantList& arguments)
{
    // Each argument is wrapped in a variant so that the list can carry mixed types; the signature
    // string gives the types of the signal itself.
    QVariantList wrapped;
    for (const QVariant& argument : arguments)
        wrapped << QVariant::fromValue(QDBusVariant(argument));
    return mockCall(path, QStringLiteral("EmitSignal"), {interface, name, signature, wrapped}).type() ==
           QDBusMessage::ReplyMessage;
}

bool setActive(const QString& session, bool active)
{
    const QVariantMap changed{{QStringLiteral("Active"), active}};
    return mockCall(QStringLiteral("/org/freedesktop/login1/session/") + session, QStringLiteral("UpdateProperties"),
                    {QStringLiteral("org.freedesktop.login1.Session"), changed})
               .type() == QDBusMessage::ReplyMessage;
}

// A sleep announcement after the other signals: once it has arrived, so have they.
bool settle(QSignalSpy& sleep)
{
    // Counted before sending, so earlier announcements do not satisfy the wait: with one already
    // seen, it waits for two. Each call therefore adds one to the caller's sleep count.
    const int expected = sleep.count() + 1;
    return emitSignal(managerPath, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                      QStringLiteral("b"), {true}) &&
           QTest::qWaitFor([&] { return sleep.count() >= expected; }, 5000);
}

} // namespace

class SystemEventsTest : public QObject {
    Q_OBJECT

    DBusMock m_logind{DBusMock::Bus::system, QStringLiteral("logind"), logind};

    bool startLogind()
    {
        // A running mock is kept with its sessions, so the Active state one test leaves behind is
        // what the next one finds. In a full run c1 is inactive when lockedSessionResigns()
        // starts.
        if (m_logind.running()) return true;
        if (!m_logind.start()) return false;
        for (const QString& session : {QStringLiteral("c1"), QStringLiteral("c2")}) {
            // The uid is written 1000u because D-Bus keeps signed and unsigned integers apart; a
            // plain int would be sent as another type.
            const QDBusMessage reply =
                mockCall(managerPath, QStringLiteral("AddSession"),
                         {session, QStringLiteral("seat0"), 1000u, QStringLiteral("user"), true});
            if (reply.type() != QDBusMessage::ReplyMessage) return false;
        }
        return true;
    }

    // Events of session c1, once logind has answered.
    bool observe(SystemEvents& events)
    {
        // The spy is attached after the constructor has run, so this works only if ready comes
        // later, from the event loop. Callers must not spin the loop in between.
        QSignalSpy ready(&events, &SystemEvents::ready);
        return ready.wait(5000) && events.isObserving();
    }

private slots:
    // Without this variable systemBus() would connect to the machine's own bus, and the tests
    // would talk to whatever logind runs there.
    void initTestCase() { QVERIFY(!qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS")); }

    void cleanupTestCase() { m_logind.stop(); }

    // Runs first, before logind is on the bus.
    void withoutLogindNothingHappens()
    {
        SystemEvents events(QDBusConnection::systemBus(), QStringLiteral("c1"));
        QSignalSpy ready(&events, &SystemEvents::ready);
        // ready means that the attempt to find logind is over, not that it succeeded;
        // isObserving() gives the result.
        QVERIFY(ready.wait(5000));
        QVERIFY(!events.isObserving());
    }

    void disconnectedBusNothingHappens()
    {
        // A name that was never connected gives an unconnected object. ready must come all the
        // same, or code waiting for it would wait in vain.
        SystemEvents events(QDBusConnection(QStringLiteral("not connected")));
        QSignalSpy ready(&events, &SystemEvents::ready);
        QVERIFY(ready.wait(5000));
        QVERIFY(!events.isObserving());
    }

    void sleepIsAnnounced()
    {
        QVERIFY(startLogind());
        SystemEvents events(QDBusConnection::systemBus(), QStringLiteral("c1"));
        QVERIFY(observe(events));
        QSignalSpy sleep(&events, &SystemEvents::willSleep);
        QSignalSpy resigned(&events, &SystemEvents::sessionResigned);
        QVERIFY(emitSignal(managerPath, QStringLiteral("org.freedesktop.login1.Manager"),
                           QStringLiteral("PrepareForSleep"), QStringLiteral("b"), {true}));
        QTRY_COMPARE(sleep.count(), 1);
        // Waking up is not a sleep.
        QVERIFY(emitSignal(managerPath, QStringLiteral("org.freedesktop.login1.Manager"),
                           QStringLiteral("PrepareForSleep"), QStringLiteral("b"), {false}));
        QVERIFY(emitSignal(managerPath, QStringLiteral("org.freedesktop.login1.Manager"),
                           QStringLiteral("PrepareForSleep"), QStringLiteral("b"), {true}));
        QTRY_COMPARE(sleep.count(), 2);
        QCOMPARE(resigned.count(), 0);
    }

    void inactiveSessionResigns()
    {
        QVERIFY(startLogind());
        SystemEvents events(QDBusConnection::systemBus(), QStringLiteral("c1"));
        QVERIFY(observe(events));
        QSignalSpy resigned(&events, &SystemEvents::sessionResigned);
        QSignalSpy sleep(&events, &SystemEvents::willSleep);

        // Another session going inactive, or ours staying active, is not ours resigning.
        QVERIFY(setActive(QStringLiteral("c2"), false));
        QVERIFY(setActive(QStringLiteral("c1"), true));
        QVERIFY(setActive(QStringLiteral("c1"), false));
        // The signals arrive asynchronously, so a count taken before settle() could miss a
        // resignation, wanted or not.
        QVERIFY(settle(sleep));
        QCOMPARE(resigned.count(), 1);
        QVERIFY(setActive(QStringLiteral("c2"), true));
        // Active again, then inactive again: a second resignation.
        QVERIFY(setActive(QStringLiteral("c1"), true));
        QVERIFY(setActive(QStringLiteral("c1"), false));
        QVERIFY(settle(sleep));
        QCOMPARE(resigned.count(), 2);
    }

    void lockedSessionResigns()
    {
        QVERIFY(startLogind());
        SystemEvents events(QDBusConnection::systemBus(), QStringLiteral("c1"));
        QVERIFY(observe(events));
        QSignalSpy resigned(&events, &SystemEvents::sessionResigned);
        QSignalSpy sleep(&events, &SystemEvents::willSleep);
        auto lock =
            QDBusMessage::createMethodCall(logind, QStringLiteral("/org/freedesktop/login1/session/c2"),
                                           QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"));
        // c2 is locked first and its reply awaited; if that lock were taken for ours, the count
        // below would be 2.
        QCOMPARE(QDBusConnection::systemBus().call(lock).type(), QDBusMessage::ReplyMessage);
        auto own =
            QDBusMessage::createMethodCall(logind, QStringLiteral("/org/freedesktop/login1/session/c1"),
                                           QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"));
        QCOMPARE(QDBusConnection::systemBus().call(own).type(), QDBusMessage::ReplyMessage);
        QVERIFY(settle(sleep));
        QCOMPARE(resigned.count(), 1);
    }
};

QTEST_GUILESS_MAIN(SystemEventsTest)
#include "tst_system_events.moc"
