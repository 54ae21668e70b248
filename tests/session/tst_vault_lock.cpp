// Sessions in separate processes on one vault folder: this binary runs itself as the second application
// ("--session-child").

#include "SessionFixture.h"

#include "vault/VaultDisk.h"
#include "vault/VaultError.h"
#include "vault/VaultLock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

// Sends one report line to the parent. qPrintable converts with the local 8-bit encoding while the
// parent compares against UTF-8, so any non-ASCII text in a message matches only where the two
// agree.
void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    // Standard output is a pipe here and so is buffered in blocks. Without the flush the parent
    // would not see "saved" while this process sits waiting on stdin.
    std::fflush(stdout);
}

// argv: --session-child <vault path> <item name> <start at, ms since 1970>
// Unlocks, saves one item, reports each outcome, then keeps the session until "quit" arrives on stdin.
int sessionChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    // A start time already past gives a negative wait and no sleep. The relaunch at the end of a
    // round passes 0 to begin at once.
    const qint64 wait = QByteArray(argv[4]).toLongLong() - QDateTime::currentMSecsSinceEpoch();
    // Sleeping to a shared moment makes the two unlocks overlap even if one process took longer to
    // start.
    if (wait > 0) QThread::msleep(quint64(wait));

    AppModelOptions options;
    options.storagePath = path;
    // The item name is part of the settings path, so two children on one vault keep separate
    // settings files.
    options.preferences =
        std::make_shared<SettingsPreferences>(path + QStringLiteral(".") + name + QStringLiteral(".ini"));
    options.makeSync = [](AppModel&, const QString&) { return std::make_unique<RecordingSync>(); };
    AppModel model(options);
    const std::optional<QString> failure = await(model.unlock(TestKey::password(), true));
    say(failure ? QStringLiteral("refused ") + *failure : QStringLiteral("unlocked"));
    // The save is tried even after a refused unlock, so the parent can check that persist reports
    // failure as well.
    VaultContent next = model.content();
    next.items.append(makeItem(name));
    say(model.persist(next) ? QStringLiteral("saved") : QStringLiteral("not saved"));
    std::string line;
    // Blocks with the model still alive, which keeps the vault in use. End of input also ends the
    // loop, so a child does not outlive a parent that closed the pipe.
    while (std::getline(std::cin, line) && line != "quit") {
    }
    return 0;
}

// A launched child with everything it has printed so far. Destroying the QProcess kills a child
// still running, so a check that returns early leaves no process behind.
struct Child {
    std::unique_ptr<QProcess> process;
    QString name;
    QByteArray output;

    bool said(const QByteArray& text)
    {
        // Output can arrive in pieces, so it is collected and the whole text searched. Looking for
        // "saved\n" also matches "not saved\n", which lets one wait serve both outcomes.
        output += process->readAllStandardOutput();
        return output.contains(text);
    }
    void quit()
    {
        process->write("quit\n");
        process->closeWriteChannel();
        process->waitForFinished(20000);
    }
};

// Sorted, so comparisons do not depend on the order of items in the vault.
QStringList itemNames(const VaultContent& content)
{
    QStringList names;
    for (const VaultItem& item : content.items)
        names << item.name;
    names.sort();
    return names;
}

} // namespace

class VaultLockTest : public QObject {
    Q_OBJECT

    Child launch(const QString& vaultPath, const QString& name, qint64 at)
    {
        // Returns without waiting for the child to start. Program name plus four arguments gives
        // the argc of 5 that main tests for.
        Child c{std::make_unique<QProcess>(), name, {}};
        c.process->setProgram(QCoreApplication::applicationFilePath());
        c.process->setArguments({QStringLiteral("--session-child"), vaultPath, name, QString::number(at)});
        c.process->start();
        return c;
    }

    // Puts a sealed vault on disk without going through a model or taking a VaultLock, so a test
    // can prepare the file before anyone competes for it.
    static void writeVault(const QString& path, const VaultContent& content)
    {
        VaultDisk(path).write(VaultCrypto::seal(content, TestKey::key(), QUuid::createUuid(),
                                                VaultCrypto::defaultIterations, TestKey::salt()),
                              false);
    }

private slots:
    void initTestCase() { QVERIFY(!TestKey::key().isEmpty()); }

    void twoProcessesStartedAtOnceShareNoVault()
    {
        // Which process wins is up to the scheduler, so the race is repeated. Each round has its
        // own folder and cannot inherit a lock or file from the last.
        for (int round = 0; round < 6; ++round) {
            const QString where = QStringLiteral("round %1").arg(round);
            QTemporaryDir dir;
            const QString path = dir.path() + QStringLiteral("/vault/vault.orvessavault");
            writeVault(path, contentWith({}));

            // Half a second lets both processes start before the common moment; one that starts
            // later just skips its sleep.
            const qint64 at = QDateTime::currentMSecsSinceEpoch() + 500;
            std::vector<Child> children;
            children.push_back(launch(path, QStringLiteral("第一个"), at));
            children.push_back(launch(path, QStringLiteral("第二个"), at));
            for (Child& c : children)
                QTRY_VERIFY2_WITH_TIMEOUT(c.said("saved\n"), qPrintable(where + QLatin1Char(' ') + c.output), 60000);

            // Exactly one opened the vault and saved; the other was told why and wrote nothing.
            Child* winner = nullptr;
            // Two winners would leave loser null and two refusals would leave winner null, so the
            // check below catches both.
            Child* loser = nullptr;
            for (Child& c : children)
                (c.output.startsWith("unlocked\n") ? winner : loser) = &c;
            QVERIFY2(winner && loser && winner != loser,
                     qPrintable(where + QLatin1Char(' ') + children[0].output + children[1].output));
            QCOMPARE(loser->output, QByteArray("refused ") + VaultLock::inUseMessage().toUtf8() + "\nnot saved\n");
            const QByteArray afterWinner = VaultDisk(path).read();
            // Decrypts the file itself instead of asking a process, which shows that the loser's
            // item never reached the disk.
            QCOMPARE(itemNames(VaultCrypto::open(afterWinner, TestKey::key())), QStringList{winner->name});
            const QString backups = QFileInfo(path).absolutePath() + QStringLiteral("/Backups");
            QCOMPARE(QDir(backups).entryList(QDir::Files).size(), 1); // the winner's save only

            // This process cannot open it either while the winner runs.
            {
                AppModelOptions options;
                options.storagePath = path;
                options.preferences = std::make_shared<SettingsPreferences>(dir.filePath(QStringLiteral("s.ini")));
                options.makeSync = [](AppModel&, const QString&) { return std::make_unique<RecordingSync>(); };
                AppModel model(options);
                QCOMPARE(await(model.unlock(TestKey::password(), false)), std::optional(VaultLock::inUseMessage()));
                QVERIFY(!model.unlocked());
                // The bytes are a valid vault and the password is right, so the lock is the one
                // reason left for refusing the restore.
                await(model.restoreBackup(afterWinner, TestKey::password()));
                QCOMPARE(model.error(), std::optional(VaultLock::inUseMessage()));
                QCOMPARE(VaultDisk(path).read(), afterWinner);
            }

            for (Child& c : children)
                c.quit();
            QCOMPARE(VaultDisk(path).read(), afterWinner);

            // Once the winner has ended, the other gets the vault and nothing is lost.
            Child again = launch(path, loser->name, 0);
            QTRY_VERIFY2_WITH_TIMEOUT(again.said("saved\n"), qPrintable(again.output), 60000);
            // The same name that was refused before now unlocks, because the winner's process has
            // ended.
            QCOMPARE(again.output, QByteArray("unlocked\nsaved\n"));
            again.quit();
            QStringList both{winner->name, loser->name};
            both.sort();
            // Both names are present only if the second child loaded the winner's content before
            // appending its own item.
            QCOMPARE(itemNames(VaultCrypto::open(VaultDisk(path).read(), TestKey::key())), both);
        }
    }

    void aLockHeldElsewhereStopsEveryWayIntoTheVault()
    {
        SessionHarness h;
        writeVault(h.vaultPath(), contentWith({makeItem(QStringLiteral("原有"))}));
        // The reference for showing that no refused attempt altered the file.
        const QByteArray before = h.fileBytes();
        VaultLock other(h.vaultPath()); // another process's lock: a separate open file, like another process
        QCOMPARE(other.tryAcquire(), VaultLock::Outcome::held);

        QCOMPARE(await(h.model->unlock(TestKey::password(), true)), std::optional(VaultLock::inUseMessage()));
        QCOMPARE(h.model->error(), std::optional(VaultLock::inUseMessage()));
        QVERIFY(!h.model->busy());
        h.model->setError(std::nullopt);

        // A write through the model's disk is refused too.
        try {
            // Goes straight to the disk object and past unlock, so the write itself has to check
            // the lock. It reports refusal by throwing, not by a return value.
            h.model->disk().write(before, true);
            QFAIL("the write went through");
        } catch (const FileSystemError& e) {
            QCOMPARE(e.description(), VaultLock::inUseMessage());
        }
        QCOMPARE(h.fileBytes(), before);
        QCOMPARE(h.backupCount(), 0);

        other.release();
        // The model that was refused can try again; no new one is needed once the lock is free.
        QCOMPARE(await(h.model->unlock(TestKey::password(), true)), std::nullopt);
        QVERIFY(h.model->unlocked());
        QVERIFY(h.model->vaultLock().held());
        QCOMPARE(other.tryAcquire(), VaultLock::Outcome::heldElsewhere);
        // Kept after a lock: the process still uses the vault.
        h.model->lock(true);
        QCOMPARE(other.tryAcquire(), VaultLock::Outcome::heldElsewhere);
        // Destroying the model gives up the lock, so the other holder can take it at last.
        h.model.reset();
        QCOMPARE(other.tryAcquire(), VaultLock::Outcome::held);
    }

    void unlockingRemovesWhatAKilledSaveLeft()
    {
        SessionHarness h;
        writeVault(h.vaultPath(), contentWith({}));
        const QString folder = QFileInfo(h.vaultPath()).absolutePath();
        QVERIFY(QDir().mkpath(h.backupFolder()));
        // Names shaped like a save's temporary files: a leading dot, the target's name and a
        // six-character suffix. One lies beside the vault and one in the backup folder, so both
        // places must be swept.
        const QStringList leftovers{folder + QStringLiteral("/.vault.orvessavault.a1B2c3"),
                                    h.backupFolder() + QStringLiteral("/.backup.Z9y8X7")};
        for (const QString& path : leftovers) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("half a save");
        }

        // Not while another process holds the vault: that may be its save in progress.
        {
            // The block's end destroys this lock, which is what lets the unlock after it succeed.
            VaultLock other(h.vaultPath());
            QCOMPARE(other.tryAcquire(), VaultLock::Outcome::held);
            // A returned message means refusal, so this expects the unlock to fail.
            QVERIFY(await(h.model->unlock(TestKey::password(), false)));
            for (const QString& path : leftovers)
                QVERIFY(QFileInfo::exists(path));
        }
        QCOMPARE(await(h.model->unlock(TestKey::password(), false)), std::nullopt);
        QVERIFY(h.model->unlocked());
        for (const QString& path : leftovers)
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
    }

    void creatingAVaultWaitsForTheLock()
    {
        SessionHarness h;
        // A fresh harness may have no vault folder yet, and the lock has to be taken before any
        // vault exists.
        QVERIFY(QDir().mkpath(QFileInfo(h.vaultPath()).absolutePath()));
        VaultLock other(h.vaultPath());
        QCOMPARE(other.tryAcquire(), VaultLock::Outcome::held);
        const QString password = QStringLiteral("twelve chars long");
        await(h.model->createVault(password, password));
        QCOMPARE(h.model->error(), std::optional(VaultLock::inUseMessage()));
        QVERIFY(!h.model->unlocked());
        // Refusal has to come before the first write, or a vault file would be left behind.
        QVERIFY(!QFileInfo::exists(h.vaultPath()));
    }
};

int main(int argc, char** argv)
{
    // Decided before any application object exists, since sessionChild creates its own and a
    // process may have just one. The argc test also guarantees that argv[2] to argv[4] are there.
    if (argc == 5 && qstrcmp(argv[1], "--session-child") == 0) return sessionChild(argc, argv);
    QCoreApplication app(argc, argv);
    VaultLockTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vault_lock.moc"
