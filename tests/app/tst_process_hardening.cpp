// The application's process keeps its memory out of core files and out of reach of the user's other processes.

#include "platform/ProcessHardening.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t nobody = 65534;

// The owner of /proc/<pid>: the process's user while it is dumpable, root once it is not.
int procOwner(qint64 pid)
{
    struct stat st;
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/status";
    return ::stat(path.constData(), &st) == 0 ? int(st.st_uid) : -1;
}

QByteArray coreLimitLine(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Max core file size")) return line.simplified();
    return {};
}

} // namespace

class ProcessHardeningTest : public QObject {
    Q_OBJECT

private slots:
    void hardeningTurnsOffDumpsAndCoreFiles()
    {
        // In a child, so this test process keeps its own settings.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 1) ::_exit(10);
            if (!ProcessHardening::apply()) ::_exit(11);
            if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) ::_exit(12);
            rlimit core{};
            if (::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0) ::_exit(13);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void theRunningApplicationIsNotDumpable()
    {
        // The owner of /proc/<pid> tells only for a user other than root, so the application runs as one.
        const bool asRoot = ::geteuid() == 0;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char* sub : {"home", "run", "config", "data", "cache"}) {
            const QString path = dir.filePath(QString::fromLatin1(sub));
            QVERIFY(QDir().mkpath(path));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0700) == 0);
            if (asRoot) QVERIFY(::chown(QFile::encodeName(path).constData(), nobody, nobody) == 0);
        }
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        // No session bus (nothing listens there; libdbus would otherwise start one through an X display).
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-session-bus")));
        app.setProcessEnvironment(env);
        app.setWorkingDirectory(dir.path());
        const QString binary = QStringLiteral(ORVESSA_BINARY);
        if (asRoot)
            app.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=%1").arg(nobody), QStringLiteral("--regid=%1").arg(nobody),
                       QStringLiteral("--clear-groups"), binary});
        else
            app.start(binary, {});
        QVERIFY(app.waitForStarted(10000));
        const qint64 pid = app.processId();

        // setpriv execs the application in place: the same process id.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) ==
                                     QFileInfo(binary).canonicalFilePath(),
                                 20000);
        QTRY_COMPARE_WITH_TIMEOUT(procOwner(pid), 0, 20000);
        QCOMPARE(coreLimitLine(pid), QByteArray("Max core file size 0 0 bytes"));
        QVERIFY2(app.state() == QProcess::Running, app.readAllStandardError().constData());
        app.kill();
        app.waitForFinished(10000);
    }
};

QTEST_GUILESS_MAIN(ProcessHardeningTest)
#include "tst_process_hardening.moc"
