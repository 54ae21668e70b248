// Launches of the application that race each other, as real processes: this binary runs itself as the
// launched instance ("--instance-child").

#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>

namespace {

// argv: --instance-child <socket> <start at, ms since 1970> [arguments...]
int instanceChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString socket = QString::fromLocal8Bit(argv[2]);
    const qint64 startAt = QByteArray(argv[3]).toLongLong();
    QStringList arguments;
    for (int i = 4; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Launches given the same start time sleep until then, so they reach claim() nearly together
    // however long each took to load. With a start 400 ms ahead and 150 ms spent loading, the
    // sleep is 250 ms; a start of 0 lies in the past and means no wait.
    const qint64 wait = startAt - QDateTime::currentMSecsSinceEpoch();
    if (wait > 0) QThread::msleep(quint64(wait));

    SingleInstance instance(socket);
    // The word is printed for any false result, so on its own it does not prove delivery; the
    // parent also looks for the arguments in the instance's output.
    if (!instance.claim(arguments)) {
        std::printf("handed-over\n");
        return 0;
    }
    std::printf("primary\n");
    // Output to a pipe is buffered, so without the flush the parent would not see the line while
    // the instance runs, and a killed instance would lose it.
    std::fflush(stdout);
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &app, [&app](const QStringList& received) {
        std::printf("got %s\n", qPrintable(received.join(QLatin1Char(' '))));
        std::fflush(stdout);
        // Only a list of exactly this one argument ends the instance; the tags sent by racing
        // launches are just printed.
        if (received == QStringList{QStringLiteral("--stop")}) app.quit();
    });
    QObject::connect(&instance, &SingleInstance::activationRequested, &app, [] {
        std::printf("activate\n");
        std::fflush(stdout);
    });
    return app.exec();
}

// One launched process with all it has printed so far. Reading from a QProcess removes the data,
// so the pieces are collected in output. If a check fails early, destroying the QProcess kills a
// child that is still running.
struct Launch {
    std::unique_ptr<QProcess> process;
    QString tag;
    QByteArray output;
};

} // namespace

// Tests use separate socket names inside one temporary folder, so an instance of one test is not
// met by a launch of another. Where the instance lives in the test process itself, this process
// has to run its event loop for a launch to be answered.
class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Puts the socket and start time at the positions instanceChild() reads, followed by the
    // arguments to hand over. It returns without waiting for the process to start, and the caller
    // owns the result.
    std::unique_ptr<QProcess> start(const QString& socket, qint64 at, const QStringList& arguments)
    {
        auto p = std::make_unique<QProcess>();
        p->setProgram(QCoreApplication::applicationFilePath());
        p->setArguments(QStringList{QStringLiteral("--instance-child"), socket, QString::number(at)} + arguments);
        // Keeps warnings on stderr out of the output, which some tests compare byte for byte.
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start();
        return p;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void launchesStartedAtOnceLeaveExactlyOneInstance_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("the instance quits") << false;
        QTest::newRow("the instance is killed and leaves its socket") << true;
    }

    void launchesStartedAtOnceLeaveExactlyOneInstance()
    {
        QFETCH(bool, killed);
        // All rounds of a row share this path, so each round after the first begins with whatever
        // the previous one left, in the killed row a dead socket file.
        const QString socket = m_dir.filePath(killed ? QStringLiteral("killed") : QStringLiteral("quits"));
        constexpr int rounds = 12;
        constexpr int perRound = 4;
        for (int round = 0; round < rounds; ++round) {
            const QString where = QStringLiteral("round %1").arg(round);
            // Gives the four processes 400 ms to load, so that they wait for the same moment
            // instead of claiming one after another.
            const qint64 at = QDateTime::currentMSecsSinceEpoch() + 400;
            std::vector<Launch> launches;
            for (int i = 0; i < perRound; ++i) {
                const QString tag = QStringLiteral("launch-%1-%2").arg(round).arg(i);
                launches.push_back(Launch{start(socket, at, {tag}), tag, {}});
            }
            for (Launch& l : launches)
                QVERIFY2(l.process->waitForStarted(5000), qPrintable(where));

            // Every launch but one ends after handing over; the one left is the instance.
            Launch* primary = nullptr;
            QDeadlineTimer deadline(20000);
            int ended = 0;
            while (ended < perRound - 1 && !deadline.hasExpired()) {
                // Counted afresh on every pass; otherwise one finished process seen in three
                // passes would count as three.
                ended = 0;
                for (Launch& l : launches) {
                    // Waits at most 20 ms for each process and also lets QProcess notice the exit,
                    // as no event loop runs in this loop.
                    l.process->waitForFinished(20);
                    if (l.process->state() == QProcess::NotRunning) ++ended;
                }
            }
            // Two instances would leave only two ended launches, and no instance at all would end
            // four; three is the one right result.
            QCOMPARE(ended, perRound - 1);
            for (Launch& l : launches) {
                l.output += l.process->readAllStandardOutput();
                if (l.process->state() == QProcess::NotRunning) {
                    QVERIFY2(l.process->exitStatus() == QProcess::NormalExit && l.process->exitCode() == 0,
                             qPrintable(where));
                    QVERIFY2(l.output.contains("handed-over"), qPrintable(where + QLatin1Char(' ') + l.output));
                } else {
                    QVERIFY2(!primary, qPrintable(where));
                    // The vector no longer grows at this point, so the pointer stays valid for the
                    // rest of the round.
                    primary = &l;
                }
            }
            QVERIFY2(primary, qPrintable(where));

            // The instance received the arguments of every other launch.
            for (const Launch& l : launches) {
                if (&l == primary) continue;
                const QByteArray line = "got " + l.tag.toUtf8() + '\n';
                // The comma expression fetches new output on each retry and then searches
                // everything collected, since a line can arrive in pieces or may have been read
                // earlier.
                QTRY_VERIFY2_WITH_TIMEOUT(
                    (primary->output += primary->process->readAllStandardOutput(), primary->output.contains(line)),
                    qPrintable(where + QLatin1Char(' ') + primary->output), 5000);
                // Once: a command such as a toggle must not arrive twice.
                QCOMPARE(primary->output.count(line), 1);
            }
            QVERIFY(primary->output.startsWith("primary\n"));

            if (killed) {
                // A killed process runs no destructors, so nothing removes the socket file and the
                // next round has to get past it.
                primary->process->kill();
                QVERIFY(primary->process->waitForFinished(5000));
                QVERIFY2(QFileInfo::exists(socket), "a killed instance leaves its socket file behind");
            } else {
                // The stop command is itself a launch that finds the instance running and hands
                // over its argument, which makes the instance quit.
                const std::unique_ptr<QProcess> stop = start(socket, 0, {QStringLiteral("--stop")});
                QVERIFY(stop->waitForFinished(10000));
                QCOMPARE(stop->readAllStandardOutput(), QByteArray("handed-over\n"));
                // The old instance must be gone before the next round, or all four new launches
                // would hand over to it.
                QVERIFY(primary->process->waitForFinished(10000));
                QCOMPARE(primary->process->exitCode(), 0);
            }
        }
    }

    void aPlainLaunchAsksForTheWindowAndACommandCarriesItsArguments()
    {
        const QString socket = m_dir.filePath(QStringLiteral("commands"));
        SingleInstance first(socket);
        QVERIFY(first.claim());
        QSignalSpy received(&first, &SingleInstance::argumentsReceived);
        QSignalSpy activation(&first, &SingleInstance::activationRequested);

        const std::unique_ptr<QProcess> plain = start(socket, 0, {});
        // Must be a polling check: it runs this process's event loop, which lets the first
        // instance answer. waitForFinished() would block here and leave the launch unanswered.
        QTRY_VERIFY(plain->state() == QProcess::NotRunning);
        QCOMPARE(plain->readAllStandardOutput(), QByteArray("handed-over\n"));
        // A plain launch raises both signals, with an empty argument list. The command below
        // raises only argumentsReceived, so this count is still 1 at the end.
        QCOMPARE(activation.count(), 1);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toStringList(), QStringList());

        // The space and the non-ASCII characters show that arguments arrive separately and with
        // their text intact.
        const QStringList command{QStringLiteral("--quick-access"), QStringLiteral("名字 with space")};
        const std::unique_ptr<QProcess> quick = start(socket, 0, command);
        QTRY_VERIFY(quick->state() == QProcess::NotRunning);
        QCOMPARE(quick->readAllStandardOutput(), QByteArray("handed-over\n"));
        QCOMPARE(received.count(), 2);
        QCOMPARE(received.at(1).at(0).toStringList(), command);
        QCOMPARE(activation.count(), 1);
    }

    void anInstanceStillStartingGetsTheCommandOnce()
    {
        const QString socket = m_dir.filePath(QStringLiteral("slow"));
        SingleInstance first(socket);
        QVERIFY(first.claim());
        QSignalSpy received(&first, &SingleInstance::argumentsReceived);
        const std::unique_ptr<QProcess> later = start(socket, 0, {QStringLiteral("--quick-access")});
        QVERIFY(later->waitForStarted(5000));
        // The instance builds its windows before its event loop answers.
        QThread::sleep(4);
        // The sleep above handled no events, so the waiting launch is first answered while this
        // check polls.
        QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, 15000);
        QCOMPARE(later->readAllStandardOutput(), QByteArray("handed-over\n"));
        // Leaves time for a repeated delivery to show up before the count is checked.
        QTest::qWait(300);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("--quick-access")});
    }

    void aBadClientIsDroppedAndTheNextOneServed_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("message larger than allowed") << QByteArray("\x7f\xff\xff\xff", 4) + QByteArray(64, 'a');
        // The explicit size of 8 is needed because the data starts with zero bytes, where a
        // conversion from a plain C string would stop.
        QTest::newRow("message that never ends") << QByteArray("\x00\x00\x00\x10--qu", 8);
    }

    void aBadClientIsDroppedAndTheNextOneServed()
    {
        QFETCH(QByteArray, sent);
        // The function runs once per data row; the counter gives each run its own socket path.
        static int row = 0;
        const QString socket = m_dir.filePath(QStringLiteral("bad-%1").arg(++row));
        SingleInstance first(socket);
        QVERIFY(first.claim());
        QSignalSpy received(&first, &SingleInstance::argumentsReceived);

        QLocalSocket bad;
        bad.connectToServer(socket);
        QVERIFY(bad.waitForConnected(2000));
        bad.write(sent);
        // The test never closes this socket, so the disconnect has to come from the instance.
        // Polling serves both ends, as client and server share this thread.
        QTRY_VERIFY_WITH_TIMEOUT(bad.state() == QLocalSocket::UnconnectedState, 10000);
        QCOMPARE(received.count(), 0);

        const std::unique_ptr<QProcess> good = start(socket, 0, {QStringLiteral("--quick-access")});
        QTRY_VERIFY_WITH_TIMEOUT(good->state() == QProcess::NotRunning, 15000);
        QCOMPARE(good->readAllStandardOutput(), QByteArray("handed-over\n"));
        QCOMPARE(received.count(), 1);
    }

    void onlyTheLockHolderTouchesTheSocket()
    {
        const QString socket = m_dir.filePath(QStringLiteral("holder"));
        SingleInstance first(socket);
        QVERIFY(first.claim());
        QVERIFY(first.isPrimary());

        // A launch that finds the lock taken never removes the socket, even when the instance does not answer.
        QThread* thread = QThread::create([socket] {
            // Created inside the worker thread, so that its claim can run while the main thread
            // blocks.
            SingleInstance second(socket);
            // Shortens the hand-over so that claim() gives up well within the 10 seconds the main
            // thread waits.
            second.setHandOverTimeout(std::chrono::milliseconds(300));
            QVERIFY(!second.claim({QStringLiteral("x")}));
            QVERIFY(!second.isPrimary());
        });
        thread->start();
        // The main thread does not serve meanwhile: the instance looks hung.
        QVERIFY(thread->wait(10000));
        // The caller owns a thread made by QThread::create(), and it may be deleted only once it
        // has finished.
        delete thread;
        QVERIFY(QFileInfo::exists(socket));
    }

    void aLaunchWithAnUnusableFolderStillRuns()
    {
        // The braces matter: with QString() in their place the line would declare a function
        // instead of an object.
        SingleInstance alone(QString{});
        QVERIFY(alone.claim());
    }

    void theRuntimeFolderIsPrivate_data()
    {
        QTest::addColumn<bool>("privateRuntime");
        QTest::newRow("XDG_RUNTIME_DIR private") << true;
        QTest::newRow("XDG_RUNTIME_DIR shared") << false;
    }

    void theRuntimeFolderIsPrivate()
    {
        QFETCH(bool, privateRuntime);
        QTemporaryDir home;
        const QString runtime = home.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(runtime));
        // Set with chmod because the mode of a new folder depends on the umask. 01777 lets every
        // user write, as in a shared temporary folder.
        QVERIFY(::chmod(QFile::encodeName(runtime).constData(), privateRuntime ? 0700 : 01777) == 0);
        const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        // Points the cache at the temporary folder too, so the test creates nothing in the user's
        // real one.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
        // With no umask, a folder created with default permissions would be open to everyone, so
        // the 0700 checked below must have been set on purpose. The mask and both variables are
        // restored before the first check that could return early.
        const mode_t oldMask = ::umask(0);
        const QString path = SingleInstance::defaultSocketPath();
        ::umask(oldMask);
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
        qputenv("XDG_CACHE_HOME", oldCache);

        QVERIFY(!path.isEmpty());
        const QString folder = QFileInfo(path).absolutePath();
        if (privateRuntime) {
            QCOMPARE(folder, runtime);
        } else {
            QVERIFY2(!folder.startsWith(runtime), qPrintable(folder));
            struct stat st;
            // lstat() does not follow links, so a symbolic link in the folder's place would fail
            // the directory check.
            QVERIFY(::lstat(QFile::encodeName(folder).constData(), &st) == 0);
            QVERIFY(S_ISDIR(st.st_mode));
            QCOMPARE(int(st.st_mode & 0777), 0700);
        }
    }
};

int main(int argc, char** argv)
{
    // Checked before QCoreApplication is created, because instanceChild() makes its own and a
    // process may have only one. At least four arguments are required since it reads argv[2] and
    // argv[3]; other command lines go on to the test runner.
    if (argc >= 4 && qstrcmp(argv[1], "--instance-child") == 0) return instanceChild(argc, argv);
    QCoreApplication app(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_single_instance.moc"
