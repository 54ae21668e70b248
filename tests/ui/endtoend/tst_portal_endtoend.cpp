// The application as shipped (non-dumpable) in a Wayland-type session with the real xdg-desktop-portal frontend and
// a desktop back end of the test's own on a private bus: the portal serves it, its shortcut is registered, the
// desktop's Activated opens the panel, and a dark colour scheme at start gives the dark look.
// Under root the frontend and the application run as nobody: a portal running as root could look at any process.
#include "PortalFrontend.h"
#include "PrivateBus.h"
#include "PrivateHome.h"
#include "XDesktop.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t nobody = 65534;
const QString kPanel = QStringLiteral("Orvessa · 快速取用");

// The owner of /proc/<pid>: the process's user while it is dumpable, root once it is not.
int procOwner(qint64 pid)
{
    struct stat st;
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/status";
    return ::stat(path.constData(), &st) == 0 ? int(st.st_uid) : -1;
}

// Mean lightness (0 to 255) of a window's inner part as the X server shows it.
int lightness(const QString& id)
{
    const auto geometry = xdo({"getwindowgeometry", "--shell", id}, 10000);
    if (!geometry) return -1;
    QMap<QString, int> g;
    for (const QString& line : geometry->split('\n'))
        g[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    const QImage image =
        QGuiApplication::primaryScreen()
            ->grabWindow(0, g["X"] + g["WIDTH"] / 4, g["Y"] + g["HEIGHT"] / 4, g["WIDTH"] / 2, g["HEIGHT"] / 2)
            .toImage();
    if (image.isNull()) return -1;
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += QColor(image.pixel(x, y)).lightness();
    return int(sum / (qint64(image.width()) * image.height()));
}

} // namespace

class PortalEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void shippedApplicationUsesThePortal()
    {
        const bool asRoot = ::geteuid() == 0;
        PrivateBus bus;
        QVERIFY(bus.start(asRoot));
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("test"));
        QVERIFY(connection.isConnected());
        PortalFrontend portal(connection, bus.address(), asRoot ? std::optional<uid_t>(nobody) : std::nullopt);
        QVERIFY(portal.start());
        // The desktop prefers dark before the application starts.
        QCOMPARE(portal.control(QStringLiteral("SetColorScheme"), {1u}).type(), QDBusMessage::ReplyMessage);

        QTemporaryDir home;
        QVERIFY(home.isValid());
        std::optional<QProcessEnvironment> env = privateHomeEnvironment(home);
        QVERIFY(env);
        if (asRoot) {
            for (const char* sub : {"", "/config", "/data", "/cache", "/runtime"})
                QVERIFY(::chown(QFile::encodeName(home.path() + QLatin1String(sub)).constData(), nobody, nobody) == 0);
        }
        env->insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env->insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        // The leak checker cannot read a non-dumpable process.
        env->insert(QStringLiteral("ASAN_OPTIONS"),
                    env->value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        QProcess app;
        app.setProcessEnvironment(*env);
        app.setWorkingDirectory(home.path());
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString binary = qEnvironmentVariable("ORVESSA_BINARY");
        QStringList arguments{QStringLiteral("--pdeathsig"), QStringLiteral("KILL")};
        if (asRoot)
            arguments << QStringLiteral("--reuid=%1").arg(nobody) << QStringLiteral("--regid=%1").arg(nobody)
                      << QStringLiteral("--clear-groups");
        app.start(QStringLiteral("setpriv"), arguments << binary);
        QVERIFY(app.waitForStarted(10000));
        const qint64 pid = app.processId();
        const auto stopApp = qScopeGuard([&app] {
            app.terminate();
            if (!app.waitForFinished(10000)) {
                app.kill();
                app.waitForFinished(5000);
            }
        });

        const QString main = window(QStringLiteral("密码库"), 60000);
        QVERIFY2(!main.isEmpty(), "the main window did not appear");
        // As shipped: not dumpable.
        if (asRoot) QTRY_COMPARE_WITH_TIMEOUT(procOwner(pid), 0, 20000);

        // The shortcut is bound at the desktop, in a session of the application's own.
        QTRY_VERIFY_WITH_TIMEOUT(!portal.openSessions().isEmpty(), 20000);
        QVERIFY2(!portal.frontendLog().contains(QStringLiteral("Unable to open")), qPrintable(portal.frontendLog()));
        QCOMPARE(portal.openSessions().size(), 1);
        QVERIFY2(portal.openSessions().first().endsWith(QStringLiteral("/cn_corvane_orvessa")),
                 qPrintable(portal.openSessions().first()));

        // The dark look from the start (the window's background, not the light one).
        QTRY_VERIFY_WITH_TIMEOUT(lightness(main) >= 0 && lightness(main) < 90, 10000);

        // The desktop's shortcut opens the panel.
        QCOMPARE(portal.control(QStringLiteral("Activate")).type(), QDBusMessage::ReplyMessage);
        QVERIFY2(!window(kPanel, 20000).isEmpty(), "the panel did not open");
        QVERIFY(app.state() == QProcess::Running);
    }
};

QTEST_MAIN(PortalEndToEndTest)
#include "tst_portal_endtoend.moc"
