/*
 * Checks restoring a backup that was sealed under another vault's password, on two paths. While
 * locked, restoreBackup puts the backup file in place byte for byte, so its id, key and password
 * take over. While open, restoreBackupIntoOpenVault takes just the content and seals it again
 * under the current vault's id and key. The tests also cover wrong passwords, unreadable files and
 * a lock arriving midway, all of which must leave the vault file as it was. Both calls are
 * coroutines, so a test can act on the model between starting and awaiting one.
 */
#include "SessionFixture.h"

#include <QFile>

namespace {
// Compared whole with the model's error. This text also appears when a sealed vault is opened with
// the wrong key.
const QString wrongPassword = QStringLiteral("无法解锁：主密码不正确，或文件完整性校验未通过。");
const QString invalidFormat = QStringLiteral("密码库格式不支持或文件已损坏。原文件未被覆盖。");

// A backup of another vault with its own password (derived once).
struct OtherVault {
    static QString password() { return QStringLiteral("另一个密码库的主密码1234"); }
    // A fixed salt of 32 bytes keeps the derived key the same for the whole run, which lets key()
    // be cached.
    static const QByteArray& salt() {
        static const QByteArray s(32, '\x11');
        return s;
    }
    static const QByteArray& key() {
        // Deriving with 600000 iterations is slow, so it is done once on first use. Password, salt
        // and count must match what backup() writes into the file, or the restore would derive a
        // different key and fail.
        static const QByteArray k = VaultCrypto::deriveKey(password(), salt(), 600000);
        return k;
    }
    static QByteArray backup(const VaultContent& content, const QUuid& id) {
        return VaultCrypto::seal(content, key(), id, 600000, salt());
    }
};
} // namespace

class RestoreBackup : public QObject {
    Q_OBJECT
private slots:
    void restoringWhileLockedWithoutAVaultFile() {
        SessionHarness h;
        // A leftover key under an id unrelated to the backup. The restore has to clear it as well,
        // without reporting device unlock as having been on.
        h.biometrics->stored.insert(QUuid::createUuid(), QByteArray(32, 'k'));
        const VaultItem item = makeItem(QStringLiteral("备份里的项目"));
        const QUuid id = QUuid::createUuid();
        const QByteArray backup = OtherVault::backup(contentWith({item}), id);
        h.clock->advance(3);
        QVERIFY(await(h.model->restoreBackup(backup, OtherVault::password())));
        AppModel& m = *h.model;
        QVERIFY(m.unlocked());
        QVERIFY(m.exists());
        QVERIFY(!m.busy());
        QCOMPARE(h.fileBytes(), backup); // byte for byte
        QCOMPARE(h.backupCount(), 0);
        QCOMPARE(m.content(), contentWith({item}));
        // Id, key and salt are all the backup's own: the session continues as that vault, not as a
        // new one with the same items.
        QCOMPARE(*m.vaultID(), id);
        QCOMPARE(m.key(), OtherVault::key());
        QCOMPARE(m.salt(), OtherVault::salt());
        QCOMPARE(m.selected(), std::optional<QUuid>(item.id));
        QCOMPARE(m.lastActivity(), h.clock->now());
        // No file was there to keep, and device unlock was never on (a key left in the keyring does not make it on).
        QCOMPARE(m.notice(), std::optional<QString>(QStringLiteral("已从备份恢复")));
        QCOMPARE(h.sync->calls, QStringList({QStringLiteral("pause")})); // no sync pass scheduled
        QVERIFY(h.biometrics->stored.isEmpty());
        QVERIFY(!m.biometricEnabled());
    }

    void restoringWhileLockedReplacesAnotherVaultAndKeepsItsFile() {
        SessionHarness h;
        h.openWith(contentWith({makeItem(QStringLiteral("本机"))}));
        h.model->lock(true);
        // Taken after the lock and before the restore, to compare with the copy that must be kept
        // of it.
        const QByteArray localFile = h.fileBytes();
        const QByteArray backup =
            OtherVault::backup(contentWith({makeItem(QStringLiteral("备份"))}), QUuid::createUuid());
        QVERIFY(await(h.model->restoreBackup(backup, OtherVault::password())));
        QCOMPARE(h.fileBytes(), backup);
        QCOMPARE(h.backupCount(), 1);
        const QString copy =
            h.backupFolder() + QLatin1Char('/') + QDir(h.backupFolder()).entryList(QDir::Files).first();
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), localFile);
        // From now on the backup's password opens the vault.
        h.model->lock(true);
        // unlock returns the error text, or no value on success. The old vault's password now
        // gives an error, and the negated call below means the unlock worked.
        QCOMPARE(await(h.model->unlock(TestKey::password(), false)), std::optional<QString>(wrongPassword));
        QVERIFY(!await(h.model->unlock(OtherVault::password(), false)));
        QCOMPARE(h.model->content().items.first().name, QStringLiteral("备份"));
    }

    // The notice after a locked restore says only what is true of this restore.
    void theNoticeNamesWhatWasKeptAndWhatIsOff_data()
    {
        QTest::addColumn<bool>("vaultFile");
        QTest::addColumn<bool>("deviceUnlock");
        QTest::addColumn<QString>("notice");
        QTest::newRow("a vault file and device unlock on")
            << true << true << QStringLiteral("已从备份恢复；原本机文件已保留，设备解锁需重新开启");
        QTest::newRow("a vault file, device unlock off")
            << true << false << QStringLiteral("已从备份恢复；原本机文件已保留");
        QTest::newRow("the file gone, device unlock on")
            << false << true << QStringLiteral("已从备份恢复；设备解锁需重新开启");
        QTest::newRow("the file gone, device unlock off") << false << false << QStringLiteral("已从备份恢复");
    }
    // Runs the four combinations of the two conditions. The notice is put together from what
    // really happened, and a backup copy may exist only if there was a file to keep.
    void theNoticeNamesWhatWasKeptAndWhatIsOff()
    {
        QFETCH(bool, vaultFile);
        QFETCH(bool, deviceUnlock);
        QFETCH(QString, notice);
        SessionHarness h;
        h.openWith(contentWith({makeItem(QStringLiteral("本机"))}));
        if (deviceUnlock) {
            await(h.model->enableBiometricUnlock());
            QVERIFY(h.model->biometricEnabled());
        }
        h.model->lock(true);
        // The file disappears after the vault was opened and locked, so the model knew of a vault
        // that is no longer on disk.
        if (!vaultFile) QVERIFY(QFile::remove(h.vaultPath()));
        const QByteArray backup =
            OtherVault::backup(contentWith({makeItem(QStringLiteral("备份"))}), QUuid::createUuid());
        QVERIFY(await(h.model->restoreBackup(backup, OtherVault::password())));
        QCOMPARE(h.model->notice(), std::optional<QString>(notice));
        QCOMPARE(h.backupCount(), vaultFile ? 1 : 0);
        // Device unlock ends up off in all four rows, even where the notice does not mention it.
        QVERIFY(!h.model->biometricEnabled());
    }

    void aLockedRestoreSwitchesDeviceUnlockOff() {
        SessionHarness h;
        h.openWith(AppModel::startingContent());
        await(h.model->enableBiometricUnlock());
        QVERIFY(h.model->biometricEnabled());
        // Makes sure a key really was stored, so that the empty store at the end proves it was
        // removed.
        QCOMPARE(h.biometrics->stored.size(), 1);
        h.model->lock(true);
        const QByteArray backup = OtherVault::backup(AppModel::startingContent(), QUuid::createUuid());
        QVERIFY(await(h.model->restoreBackup(backup, OtherVault::password())));
        QVERIFY(!h.model->biometricEnabled());
        QVERIFY(h.biometrics->stored.isEmpty());
    }

    // One row fails when the backup is opened with a wrong key, the other earlier, because the
    // bytes are no vault file at all. They give different messages but must leave the same state.
    void aFailedLockedRestoreLeavesEverythingAsItWas_data() {
        QTest::addColumn<QByteArray>("backup");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        const QByteArray backup = OtherVault::backup(AppModel::startingContent(), QUuid::createUuid());
        QTest::newRow("wrong password") << backup << QStringLiteral("not the password") << wrongPassword;
        QTest::newRow("not a backup") << QByteArray("hello") << OtherVault::password() << invalidFormat;
    }
    void aFailedLockedRestoreLeavesEverythingAsItWas() {
        QFETCH(QByteArray, backup);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        SessionHarness h;
        h.openWith(contentWith({makeItem(QStringLiteral("本机"))}));
        h.model->lock(true);
        // Drops the calls recorded by opening and locking, so that the list stays empty only if
        // the failed restore makes none.
        h.sync->calls.clear();
        const QByteArray before = h.fileBytes();
        // The end of the busy period re-offers device unlock unless a message is showing by then.
        std::optional<QString> errorWhenBusyEnded = QStringLiteral("<busy never ended>");
        // Records the error at the moment busy turns false. Checking after the await would not
        // show whether the message was set before or after that signal.
        connect(h.model.get(), &AppModel::busyChanged, this, [&] {
            if (!h.model->busy()) errorWhenBusyEnded = h.model->error();
        });
        QVERIFY(!await(h.model->restoreBackup(backup, password)));
        QCOMPARE(errorWhenBusyEnded, std::optional<QString>(expected));
        QCOMPARE(h.model->error(), std::optional<QString>(expected));
        QVERIFY(!h.model->unlocked());
        QVERIFY(!h.model->busy());
        QCOMPARE(h.fileBytes(), before);
        QCOMPARE(h.backupCount(), 0);
        QVERIFY(h.sync->calls.isEmpty());
    }

    void aLockedRestoreIsRefusedWhileOpen() {
        SessionHarness h;
        h.openWith(AppModel::startingContent());
        const QByteArray backup = OtherVault::backup(AppModel::startingContent(), QUuid::createUuid());
        // The task is already finished on return, so the refusal comes before any waiting. It
        // gives false without an error, since this call is meant for a locked model.
        QCoro::Task<bool> restoring = h.model->restoreBackup(backup, OtherVault::password());
        QVERIFY(restoring.isReady());
        QVERIFY(!await(std::move(restoring)));
        QVERIFY(!h.model->error());
    }

    void aLockDuringTheLockedRestoreWritesNothing() {
        SessionHarness h;
        const QByteArray backup = OtherVault::backup(AppModel::startingContent(), QUuid::createUuid());
        QCoro::Task<bool> restoring = h.model->restoreBackup(backup, OtherVault::password());
        // The call has returned while the restore is still running, which busy confirms. The lock
        // below therefore lands in the middle of it.
        QVERIFY(h.model->busy());
        h.model->lock(true);
        QVERIFY(!await(std::move(restoring)));
        QVERIFY(!h.model->busy());
        // A restore cut short by a lock ends quietly: it returns false, shows no error and writes
        // no file, although the password was right.
        QVERIFY(!h.model->error());
        QVERIFY(!QFile::exists(h.vaultPath()));
    }

    void restoringIntoTheOpenVaultReSealsUnderTheCurrentKey() {
        SessionHarness h;
        const QUuid localID = QUuid::createUuid();
        h.openWith(contentWith({makeItem(QStringLiteral("本机"))}), localID);
        const QByteArray before = h.fileBytes();
        // Selected before the restore because the filter has to survive it. The backup's item is
        // in this category, so it is visible and becomes the selection.
        h.model->selectFilter(QStringLiteral("工作办公"));
        h.sync->calls.clear();
        const VaultItem restored = makeItem(QStringLiteral("备份项目"), {}, {}, QStringLiteral("工作办公"));
        VaultContent backupContent = contentWith({restored});
        // An extra category shows that the whole content is taken over and not just the items.
        backupContent.categories.append(QStringLiteral("备份分类"));
        const QByteArray backup = OtherVault::backup(backupContent, QUuid::createUuid());

        QVERIFY(await(h.model->restoreBackupIntoOpenVault(backup, OtherVault::password())));
        AppModel& m = *h.model;
        QCOMPARE(m.content(), backupContent);
        // Id and key stay those of the open vault, the opposite of a locked restore. The current
        // master password therefore keeps working.
        QCOMPARE(*m.vaultID(), localID);
        QCOMPARE(m.key(), TestKey::key());
        QCOMPARE(m.filter(), QStringLiteral("工作办公"));
        QCOMPARE(m.selected(), std::optional<QUuid>(restored.id));
        QCOMPARE(m.notice(), std::optional<QString>(QStringLiteral("备份已恢复，恢复前的本机密文已自动留存")));
        QVERIFY(!m.busy());
        // The file is the same vault (id, salt, iterations) holding the backup's content.
        const VaultEnvelope envelope = VaultCrypto::decodeEnvelope(h.fileBytes());
        QCOMPARE(envelope.vaultID, localID);
        QCOMPARE(envelope.salt, TestKey::salt());
        // The file opens under the current key, so it was sealed anew and is not the backup's
        // bytes.
        QCOMPARE(h.contentOnDisk(), backupContent);
        QCOMPARE(h.backupCount(), 1);
        QFile copy(h.backupFolder() + QLatin1Char('/') + QDir(h.backupFolder()).entryList(QDir::Files).first());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The copy kept is the file exactly as it was before the restore, still encrypted.
        QCOMPARE(copy.readAll(), before);
        // Sync is suspended first and scheduled again afterwards. The list is compared whole, so
        // order and number of calls count.
        QCOMPARE(h.sync->calls,
                 QStringList({QStringLiteral("suspend"), QStringLiteral("schedule"), QStringLiteral("schedule")}));
        // The current master password still opens it; the backup's does not.
        m.lock(true);
        QVERIFY(!await(m.unlock(TestKey::password(), false)));
        QCOMPARE(m.content(), backupContent);
    }

    void aWrongBackupPasswordLeavesTheOpenVaultAsItWas() {
        SessionHarness h;
        const VaultContent local = contentWith({makeItem(QStringLiteral("本机"))});
        h.openWith(local);
        const QByteArray before = h.fileBytes();
        const QByteArray backup = OtherVault::backup(AppModel::startingContent(), QUuid::createUuid());
        QVERIFY(!await(h.model->restoreBackupIntoOpenVault(backup, QStringLiteral("wrong password!"))));
        QCOMPARE(h.model->error(), std::optional<QString>(wrongPassword));
        QCOMPARE(h.model->content(), local);
        QCOMPARE(h.fileBytes(), before);
        QVERIFY(!h.model->busy());
        // The suspension has to be undone on failure too, or sync would stay off after a mistyped
        // password. One schedule fewer than after a successful restore, as nothing was written.
        QCOMPARE(h.sync->calls, QStringList({QStringLiteral("suspend"), QStringLiteral("schedule")}));
    }

    // The lock comes before the task is awaited. The restore must then give up, because sealing
    // the content would need a key the session no longer has, and the file has to stay byte for
    // byte the same.
    void aLockDuringTheOpenRestoreWritesNothing() {
        SessionHarness h;
        h.openWith(AppModel::startingContent());
        const QByteArray before = h.fileBytes();
        const QByteArray backup = OtherVault::backup(contentWith({makeItem(QStringLiteral("x"))}), QUuid::createUuid());
        QCoro::Task<bool> restoring = h.model->restoreBackupIntoOpenVault(backup, OtherVault::password());
        h.model->lock(true);
        QVERIFY(!await(std::move(restoring)));
        QVERIFY(!h.model->error());
        QVERIFY(!h.model->busy());
        QCOMPARE(h.fileBytes(), before);
    }
};

// No display is needed, while the restore tasks still get an event loop to finish on.
QTEST_GUILESS_MAIN(RestoreBackup)
#include "tst_restore_backup.moc"
