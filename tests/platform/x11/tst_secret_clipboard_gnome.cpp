// A password copied to the X11 clipboard while GNOME's window manager (mutter) runs: mutter reads every new
// selection at once to keep a copy of its own; that read gets nothing of the password, the user's paste gets it,
// and from the end of the copy a paste gets nothing.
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

std::optional<QByteArray> paste()
{
    QProcess p;
    p.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
    if (!p.waitForStarted(10000)) return std::nullopt;
    if (!QTest::qWaitFor([&p] { return p.state() == QProcess::NotRunning; }, 20000)) {
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    return p.readAllStandardOutput();
}

} // namespace

class SecretClipboardGnome : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QProcess sessionBus;
    QProcess systemBus;
    QProcess mutter;

    // A bus with no services of its own: only what this test starts on it.
    bool startBus(QProcess& bus, const QString& type, const QString& socket)
    {
        const QString config = dir.filePath(type + QStringLiteral(".conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return false;
        const QString text =
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>%1</type><listen>unix:path=%2</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                .arg(type, socket);
        file.write(text.toUtf8());
        file.close();
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + config});
        return bus.waitForStarted(10000) && QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000);
    }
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
        const QString session = dir.filePath(QStringLiteral("session_bus"));
        const QString system = dir.filePath(QStringLiteral("system_bus"));
        QVERIFY(startBus(sessionBus, QStringLiteral("session"), session));
        QVERIFY(startBus(systemBus, QStringLiteral("system"), system));
        // Before this process first uses the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(session));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + session);
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + system);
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
        stop(systemBus);
        stop(sessionBus);
    }

    void theUserPastesThePasswordUntilTheCopyEnds()
    {
        QVERIFY(SystemClipboard::compositorKeepsCopies());
        SystemClipboard clipboard;
        QDeadlineTimer end(3000);
        clipboard.setSecretText(kSecret, 3000ms);
        QTest::qWait(500); // mutter's own read comes at once
        QCOMPARE(QString::fromUtf8(paste().value_or("?")), kSecret);
        QCOMPARE(QString::fromUtf8(paste().value_or("?")), kSecret);
        QTRY_VERIFY_WITH_TIMEOUT(end.hasExpired(), 10000);
        const QByteArray after = paste().value_or("?");
        QVERIFY2(after.isEmpty(), after.constData());
    }
};

QTEST_MAIN(SecretClipboardGnome)
#include "tst_secret_clipboard_gnome.moc"
