// Crash safety of saving: a child process saves in a loop and is killed with SIGKILL at random moments.
// After every kill the vault file opens with the key and holds the last finished save or the one in progress,
// every backup copy is a whole envelope, and no file in the folder is readable by others.
//
// The child is this test binary itself, started with --save-loop. ORVESSA_CRASH_SEED and ORVESSA_CRASH_TRIALS
// replay or lengthen a run.

#include "VaultFixtures.h"
#include "vault/VaultDisk.h"
#include "vault/VaultError.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace VaultFixtures;

namespace {

// Large enough that a save takes a while, so kills land inside it.
VaultContent contentFor(qint64 generation)
{
    VaultContent c = sampleContent();
    // The generation number goes into the name so generationOf can read it back from an opened
    // vault.
    c.items[0].name = QStringLiteral("第%1代").arg(generation);
    // 49152 copies of one letter that changes with each generation, wrapping after 26: generation
    // 27 gives 'b'.
    c.items[0].notes = QString(48 * 1024, QChar(u'a' + int(generation % 26)));
    c.items[1].updatedAt = double(generation);
    return c;
}

// Reverses the naming in contentFor: "第12代" has four characters, so mid(1, 2) yields 12. A name of
// another shape gives -1, which matches no expected generation.
qint64 generationOf(const VaultContent& c)
{
    QString name = c.items.value(0).name;
    if (!name.startsWith(QStringLiteral("第")) || !name.endsWith(QStringLiteral("代"))) return -1;
    bool ok = false;
    const qint64 g = name.mid(1, name.size() - 2).toLongLong(&ok);
    return ok ? g : -1;
}

// Writes straight to the descriptor, because SIGKILL would discard a line still held in a
// user-space buffer. Bytes already in the pipe outlive the child.
void say(const QByteArray& line)
{
    const QByteArray out = line + '\n';
    (void)!::write(STDOUT_FILENO, out.constData(), size_t(out.size()));
}

// The child: saves generation after generation until it is killed.
int saveLoop(const QString& path, qint64 generation)
{
    const VaultDisk disk(path);
    // The parent waits for this line before starting its delay, so process startup doesn't use up
    // the time meant for saves.
    say("ready");
    try {
        for (;; ++generation) {
            const QByteArray bytes = sealFixed(contentFor(generation));
            // The flag is true for generations 3, 6, 9 and so on, so kills can hit saves of both
            // kinds.
            disk.write(bytes, generation % 3 == 0);
            // Sent only after write returns. A kill between the two leaves a complete save
            // unannounced, which is why the parent also accepts lastDone + 1.
            say("done " + QByteArray::number(generation));
        }
    } catch (const std::exception& e) {
        say(QByteArray("error ") + e.what());
        return 3;
    }
}

// Permission bits without the file type, or -1 if lstat fails. A symbolic link is reported itself,
// not its target.
int modeOf(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

// An unset or non-numeric variable gives the fallback; an explicit 0 is accepted.
quint64 envNumber(const char* name, quint64 fallback)
{
    bool ok = false;
    const quint64 v = qEnvironmentVariable(name).toULongLong(&ok);
    return ok ? v : fallback;
}

} // namespace

class VaultCrashTest : public QObject {
    Q_OBJECT
private slots:
    void killedSavesLeaveTheOldOrTheNewVault()
    {
        const quint64 seed = envNumber("ORVESSA_CRASH_SEED", 20261217);
        const int trials = int(envNumber("ORVESSA_CRASH_TRIALS", 200));
        // The seed fixes the sequence of delays, not the exact instruction a kill lands on, which
        // still depends on scheduling.
        std::mt19937_64 rng(seed);
        std::uniform_int_distribution<int> delayMicroseconds(0, 120000);
        const QString seedNote = QStringLiteral("seed %1").arg(seed);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path() + QStringLiteral("/cn.corvane.orvessa");
        const QString path = folder + QStringLiteral("/vault.orvessavault");
        VaultDisk(path).write(sealFixed(contentFor(0)), false);

        // Matches the generation 0 just written, and later carries the surviving generation from
        // one trial to the next.
        qint64 onDisk = 0;
        int landedMidSave = 0;
        qint64 finishedSaves = 0;
        for (int trial = 0; trial < trials; ++trial) {
            const QString where = QStringLiteral("%1, trial %2").arg(seedNote).arg(trial);
            // Local to the trial: a failed check returns early, and the QProcess destructor then
            // kills a child that is still looping.
            QProcess child;
            child.setProcessChannelMode(QProcess::SeparateChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--save-loop"), path, QString::number(onDisk + 1)});
            QVERIFY2(child.waitForStarted(30000), qPrintable(where));
            // Data may arrive in pieces, so wait for a complete line rather than for the first
            // bytes.
            while (!child.canReadLine())
                QVERIFY2(child.waitForReadyRead(30000), qPrintable(where));
            QCOMPARE(child.readLine(), QByteArray("ready\n"));

            ::usleep(useconds_t(delayMicroseconds(rng)));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY2(child.waitForFinished(30000), qPrintable(where));
            // A normal exit would mean the save loop stopped by itself instead of being killed.
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);

            // Starts from the previous survivor, since a kill may come before the first "done".
            // With onDisk 7 and output up to "done 9", the vault must hold 9 or 10.
            qint64 lastDone = onDisk;
            for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
                QVERIFY2(!line.startsWith("error"), qPrintable(where + QLatin1String(": ") + QString::fromUtf8(line)));
                if (line.startsWith("done ")) lastDone = line.mid(5).toLongLong();
            }

            VaultContent content;
            try {
                content = VaultCrypto::open(VaultDisk(path).read(), fixedKey());
            } catch (const std::exception& e) {
                QFAIL(
                    qPrintable(QStringLiteral("%1: vault does not open: %2").arg(where, QString::fromUtf8(e.what()))));
            }
            const qint64 generation = generationOf(content);
            // The last finished save, or the one that was running when the kill came.
            QVERIFY2(
                generation == lastDone || generation == lastDone + 1,
                qPrintable(
                    QStringLiteral("%1: generation %2 after finished %3").arg(where).arg(generation).arg(lastDone)));
            // Comparing the whole content catches a vault whose name is right but whose other
            // fields belong to another generation.
            QVERIFY2(content == contentFor(generation), qPrintable(where));
            if (generation == lastDone + 1) ++landedMidSave;
            // An unannounced save is counted in landedMidSave instead: going from 7 to 10 with
            // lastDone 9 adds 2 here and 1 there.
            finishedSaves += lastDone - onDisk;
            onDisk = generation;

            for (const QString& sub : {folder, folder + QStringLiteral("/Backups")}) {
                // Hidden files are listed too, so temporary files with a leading dot are also
                // checked.
                const QStringList names =
                    QDir(sub).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
                for (const QString& name : names) {
                    const int mode = modeOf(sub + QLatin1Char('/') + name);
                    // Mode 0600 passes; 0640 fails because 0640 & 077 is 040.
                    QVERIFY2(mode >= 0 && (mode & 077) == 0,
                             qPrintable(QStringLiteral("%1: %2 has mode %3").arg(where, name).arg(mode, 0, 8)));
                }
            }
        }
        // Subtracts the vault file itself. The count is only reported, not checked.
        const int leftovers = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size() - 1;
        qInfo("%s: %lld saves finished, %d of %d kills left the save in progress in place, %d temporary files left",
              qPrintable(seedNote), finishedSaves, landedMidSave, trials, leftovers);

        // Backup copies are whole envelopes of earlier generations, never torn.
        const QString backups = folder + QStringLiteral("/Backups");
        const QStringList copies = QDir(backups).entryList({QStringLiteral("*.orvessavault")}, QDir::Files);
        // Without this, an empty folder would let the loop below pass without checking anything.
        QVERIFY(!copies.isEmpty());
        for (const QString& name : copies) {
            QFile f(backups + QLatin1Char('/') + name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const VaultContent c = VaultCrypto::open(f.readAll(), fixedKey());
            QVERIFY(generationOf(c) >= 0 && generationOf(c) <= onDisk);
        }
    }
};

int main(int argc, char** argv)
{
    // Handled before QTest sees the arguments, as it would reject the unknown option.
    if (argc == 4 && qstrcmp(argv[1], "--save-loop") == 0)
        return saveLoop(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong());
    QCoreApplication app(argc, argv);
    VaultCrashTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vault_crash.moc"
