// A password copied to the X11 clipboard while GNOME's window manager (mutter) runs: mutter reads every new
// selection at once to keep a copy of its own; that read gets nothing of the password, the user's paste gets it,
// and from the end of the copy a paste gets nothing.
#include "PrivateBus.h"
#include "XClip.h"

#include "platform/SystemClipboard.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString kSecret = QStringLiteral("hunter2-密码");

} // namespace

class SecretClipboardGnome : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Buses with no services of their own: only what this test starts on them.
    PrivateBus sessionBus;
    PrivateBus systemBus{QStringLiteral("system")};
    QProcess mutter;

    static void stop(QProcess& p)
    {
        if (p.state() == QProcess::NotRunning) return;
        p.terminate();
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished();
        }
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(dir.isValid());
        QVERIFY(sessionBus.start());
        QVERIFY(systemBus.start());
        // Before this process first uses the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBus.address().toUtf8());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus.address());
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus.address());
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        mutter.setProcessEnvironment(env);
        mutter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mutter.setStandardOutputFile(QProcess::nullDevice());
        mutter.start(QStringLiteral("mutter"),
                     {QStringLiteral("--x11"), QStringLiteral("--replace"), QStringLiteral("--sm-disable")});
        QVERIFY(mutter.waitForStarted(10000));
        QVERIFY2(QTest::qWaitFor(
                     [] {
                         return QDBusConnection::sessionBus()
                             .interface()
                             ->isServiceRegistered(QStringLiteral("org.gnome.Mutter.DisplayConfig"))
                             .value();
                     },
                     60000),
                 "mutter did not start");
        QTest::qWait(1000); // its clipboard keeper is set up with the display
    }
    void cleanupTestCase()
    {
        stop(mutter);
        systemBus.stop();
        sessionBus.stop();
    }

    void theUserPastesThePasswordUntilTheCopyEnds()
    {
        QVERIFY(SystemClipboard::compositorKeepsCopies());
        SystemClipboard clipboard;
        QDeadlineTimer end(3000);
        clipboard.setSecretText(kSecret, 3000ms);
        QTest::qWait(500); // mutter's own read comes at once
        QCOMPARE(QString::fromUtf8(paste()), kSecret);
        QCOMPARE(QString::fromUtf8(paste()), kSecret);
        QTRY_VERIFY_WITH_TIMEOUT(end.hasExpired(), 10000);
        const QByteArray after = paste();
        QVERIFY2(after.isEmpty(), after.constData());
    }
};

QTEST_MAIN(SecretClipboardGnome)
#include "tst_secret_clipboard_gnome.moc"
