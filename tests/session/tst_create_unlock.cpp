/*
 * Checks how a session creates a vault from a master password and how it opens an existing one.
 * Both operations are coroutines: they refuse at once when they may not run, otherwise they mark
 * the model busy, derive the key in the background, and apply the result only if the session has
 * not been locked or destroyed meanwhile. Several tests therefore keep the returned task,
 * interfere while it is suspended, and only then await it. The outcome is read from the model and
 * from the vault file itself.
 */
#include "SessionFixture.h"

#include "vault/VaultError.h"

#include <QFile>

namespace {
// The minimum is counted in user-perceived characters, as the rows of
// passwordLengthAndConfirmation_data show.
const QString shortMessage = QStringLiteral("主密码至少需要 12 个字符。请使用独立、易记的长密码。");
const QString mismatch = QStringLiteral("两次输入的主密码不一致。");
const QString wrongPassword = QStringLiteral("无法解锁：主密码不正确，或文件完整性校验未通过。");
const QString invalidFormat = QStringLiteral("密码库格式不支持或文件已损坏。原文件未被覆盖。");
} // namespace

class CreateUnlock : public QObject {
    Q_OBJECT
private slots:
    void passwordLengthAndConfirmation_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("expectedError"); // empty: created
        const QString chinese11 = QStringLiteral("一二三四五六七八九十百");
        // A flag, a family joined from four people, nine faces and an accented letter: 1 + 1 + 9 +
        // 1 = 12 visible characters, though far more code points.
        const QString emoji12 =
            QStringLiteral("🇨🇳👨‍👩‍👧‍👦😀😀😀😀😀😀😀😀😀é");
        QTest::newRow("11 Chinese characters") << chinese11 << chinese11 << shortMessage;
        QTest::newRow("12 Chinese characters")
            << chinese11 + QStringLiteral("千") << chinese11 + QStringLiteral("千") << QString();
        QTest::newRow("12 emoji clusters") << emoji12 << emoji12 << QString();
        // chopped(1) removes one UTF-16 unit, which here is the whole accented letter, so 11
        // characters remain.
        QTest::newRow("11 emoji clusters") << emoji12.chopped(1) << emoji12.chopped(1) << shortMessage;
        // One face, one flag and nine Chinese characters make 11. A count that splits the flag
        // into its two halves after an emoji would reach 12 and accept the password.
        const QString flagAfterEmoji11 = QStringLiteral("😀🇨🇳一二三四五六七八九");
        QTest::newRow("11 clusters with a flag after an emoji") << flagAfterEmoji11 << flagAfterEmoji11 << shortMessage;
        // Both rules are broken here; the length message wins, so length is checked before the
        // confirmation.
        QTest::newRow("short and different: length first")
            << QStringLiteral("short") << QStringLiteral("other") << shortMessage;
        QTest::newRow("confirmation differs")
            << QStringLiteral("correct horse battery") << QStringLiteral("correct horse batterY") << mismatch;
        // Canonically equal but other bytes: the key would differ, so this is a mismatch.
        QTest::newRow("confirmation in another normal form")
            << QStringLiteral("caf\u00e9 au lait noir") << QStringLiteral("cafe\u0301 au lait noir") << mismatch;
    }
    void passwordLengthAndConfirmation() {
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, expectedError);
        SessionHarness h;
        AppModel& m = *h.model;
        await(m.createVault(password, confirm));
        QVERIFY(!m.busy());
        if (expectedError.isEmpty()) {
            QVERIFY(!m.error());
            QVERIFY(m.unlocked());
            QVERIFY(m.exists());
            // The file opens with exactly this password and holds the starting content.
            QCOMPARE(VaultCrypto::unlock(h.fileBytes(), password).content, AppModel::startingContent());
        } else {
            // The placeholder makes a failed comparison readable when the model reports no error
            // at all.
            QCOMPARE(m.error().value_or(QStringLiteral("<none>")), expectedError);
            QVERIFY(!m.unlocked());
            // A refused password must not leave a file behind, not even an empty one.
            QVERIFY(!QFile::exists(h.vaultPath()));
        }
    }

    void aNewVaultHasTheStartingContent600000IterationsAndA32ByteSalt() {
        SessionHarness h;
        AppModel& m = *h.model;
        QSignalSpy unlockedSpy(&m, &AppModel::unlockedChanged);
        h.clock->advance(5);
        await(m.createVault(QStringLiteral("correct horse battery"), QStringLiteral("correct horse battery")));
        QCOMPARE(unlockedSpy.count(), 1);
        const VaultEnvelope envelope = VaultCrypto::decodeEnvelope(h.fileBytes());
        QCOMPARE(envelope.iterations, 600000u);
        QCOMPARE(envelope.salt.size(), 32);
        QCOMPARE(envelope.vaultID, *m.vaultID());
        // The session must hold the same salt as the file, as later seals write it again beside a
        // key that was derived with it.
        QCOMPARE(m.salt(), envelope.salt);
        QCOMPARE(m.key().size(), 32);
        QCOMPARE(m.iterations(), 600000u);
        QCOMPARE(m.content(), AppModel::startingContent());
        // Opens the file with the session's key alone, which shows that the key in memory is the
        // one the file was sealed with.
        QCOMPARE(VaultCrypto::open(h.fileBytes(), m.key()), AppModel::startingContent());
        QVERIFY(!m.selected());
        QCOMPARE(m.lastActivity(), h.clock->now());
        QVERIFY(!m.notice()); // creation shows no notice
        // Creating a vault asks for synchronisation exactly once.
        QCOMPARE(h.sync->calls, QStringList({QStringLiteral("schedule")}));
        // There was no earlier file, so there is nothing to back up.
        QCOMPARE(h.backupCount(), 0);
        QVERIFY(!m.automaticBiometricUnlockPending());
    }

    void aFileThatAppearedMeanwhileIsLeftUntouched() {
        SessionHarness h;
        QVERIFY(!h.model->exists());
        // The model was built before this file appears, so exists() stays false and createVault is
        // not refused at the start. The clash can be noticed only when the new vault is about to
        // be written.
        QVERIFY(QDir().mkpath(QFileInfo(h.vaultPath()).path()));
        QFile other(h.vaultPath());
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("someone else's vault");
        // Closing flushes the bytes to disk before the model looks at the path.
        other.close();
        // The starting text tells a busy period that never ended from one that ended without an
        // error.
        std::optional<QString> errorWhenBusyEnded = QStringLiteral("<busy never ended>");
        connect(h.model.get(), &AppModel::busyChanged, this, [&] {
            // Reads the error at the very moment busy turns false. The model therefore has to set
            // the message before it ends the busy period.
            if (!h.model->busy()) errorWhenBusyEnded = h.model->error();
        });
        await(h.model->createVault(QStringLiteral("correct horse battery"), QStringLiteral("correct horse battery")));
        QCOMPARE(errorWhenBusyEnded, std::optional<QString>(invalidFormat));
        QCOMPARE(h.model->error(), std::optional<QString>(invalidFormat));
        QVERIFY(!h.model->unlocked());
        QVERIFY(!h.model->exists());
        QVERIFY(!h.model->busy());
        QCOMPARE(h.fileBytes(), QByteArray("someone else's vault"));
    }

    void createIsRefusedWhenAVaultExistsOrWhileBusy() {
        SessionHarness h;
        h.openWith(AppModel::startingContent());
        h.model->lock(true);
        // A new model on the same storage finds the file when it is built, so it starts locked
        // with exists() true.
        AppModel& m = h.makeModel();
        QVERIFY(m.exists());
        const QByteArray before = h.fileBytes();
        // The confirmation differs, so a call that got as far as checking the passwords would
        // report a mismatch. A ready task without an error shows that it stopped before that.
        QCoro::Task<> creating = m.createVault(QStringLiteral("correct horse battery"), QStringLiteral("x"));
        QVERIFY(creating.isReady());
        QVERIFY(!m.error());
        QCOMPARE(h.fileBytes(), before);
    }

    void aLockWhileCreatingWritesNoFile() {
        SessionHarness h;
        // The task starts running when it is called, not when it is awaited, so the model is
        // already busy on the next line.
        QCoro::Task<> creating =
            h.model->createVault(QStringLiteral("correct horse battery"), QStringLiteral("correct horse battery"));
        QVERIFY(h.model->busy());
        QVERIFY(!creating.isReady());
        // Locks while the task is suspended. When it resumes it has to notice this and drop the
        // derived key instead of writing the vault.
        h.model->lock(true);
        await(std::move(creating));
        QVERIFY(!h.model->busy());
        QVERIFY(!h.model->unlocked());
        QVERIFY(!h.model->error());
        QVERIFY(!QFile::exists(h.vaultPath()));
        QVERIFY(h.model->key().isEmpty());
    }

    void unlockOpensTheSessionOnTheFile() {
        SessionHarness h;
        const VaultItem b = makeItem(QStringLiteral("b 项目"));
        const VaultItem a = makeItem(QStringLiteral("a 项目"));
        // Stored in the order b, a, so that selecting a below proves the selection follows the
        // listed order and not the stored one.
        const VaultContent content = contentWith({b, a});
        const QUuid vaultID = QUuid::createUuid();
        h.openWith(content, vaultID);
        h.model->lock(true);
        // Forgets the calls made so far, so the check below counts those caused by unlocking
        // alone.
        h.sync->calls.clear();
        AppModel& m = *h.model;
        h.clock->advance(7);
        QSignalSpy busySpy(&m, &AppModel::busyChanged);
        const std::optional<QString> result = await(m.unlock(TestKey::password(), true));
        QVERIFY(!result);
        QVERIFY(m.unlocked());
        // One change to busy and one back.
        QCOMPARE(busySpy.count(), 2);
        QCOMPARE(m.content(), content);
        QCOMPARE(m.key(), TestKey::key());
        QCOMPARE(m.salt(), TestKey::salt());
        QCOMPARE(*m.vaultID(), vaultID);
        QCOMPARE(m.selected(), std::optional<QUuid>(a.id)); // first of the list: name order
        QCOMPARE(m.lastActivity(), h.clock->now());
        QCOMPARE(h.sync->calls, QStringList({QStringLiteral("schedule")}));
        QVERIFY(!m.automaticBiometricUnlockPending());
    }

    void aWrongPasswordReturnsTheMessage_data() {
        QTest::addColumn<bool>("showError");
        QTest::newRow("shown") << true;
        QTest::newRow("returned only") << false;
    }
    void aWrongPasswordReturnsTheMessage() {
        QFETCH(bool, showError);
        SessionHarness h;
        h.openWith(AppModel::startingContent());
        h.model->lock(true);
        // Whoever reacts to the end of the busy period already finds the message.
        std::optional<QString> errorWhenBusyEnded = QStringLiteral("<busy never ended>");
        connect(h.model.get(), &AppModel::busyChanged, this, [&] {
            if (!h.model->busy()) errorWhenBusyEnded = h.model->error();
        });
        // showError decides only whether the message also lands in error(); the caller gets it as
        // the return value in both rows.
        const std::optional<QString> result = await(h.model->unlock(QStringLiteral("not the password"), showError));
        QCOMPARE(errorWhenBusyEnded, h.model->error());
        QCOMPARE(result, std::optional<QString>(wrongPassword));
        QCOMPARE(h.model->error(), showError ? std::optional<QString>(wrongPassword) : std::nullopt);
        QVERIFY(!h.model->unlocked());
        QVERIFY(!h.model->busy());
        QVERIFY(h.model->key().isEmpty());
    }

    void unreadableOrMalformedFiles_data() {
        QTest::addColumn<QByteArray>("bytes"); // empty: no file at all
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing file") << QByteArray() << QStringLiteral("无法读取文件：文件或文件夹不存在。");
        QTest::newRow("not an envelope") << QByteArray("{\"format\":1}") << invalidFormat;
        // The length is given because the data begins with a zero byte. Without it the array would
        // end there, come out empty, and be taken for the missing-file row.
        QTest::newRow("not JSON") << QByteArray("\x00\x01garbage", 9) << invalidFormat;
        // A marker for the test below, which enlarges the file to one byte over the limit instead
        // of carrying the data in the table.
        QTest::newRow("larger than any envelope") << QByteArray("huge") << invalidFormat;
    }
    void unreadableOrMalformedFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        SessionHarness h;
        if (!bytes.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(h.vaultPath()).path()));
            QFile f(h.vaultPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            if (bytes == "huge") QVERIFY(f.resize(VaultCrypto::maximumEnvelopeBytes + 1)); // sparse; refused before it is read
        }
        // With showError false the call must neither replace nor clear a message that is already
        // shown.
        h.model->setError(QStringLiteral("earlier"));
        const std::optional<QString> result = await(h.model->unlock(TestKey::password(), false));
        QCOMPARE(result, std::optional<QString>(expected));
        QCOMPARE(h.model->error(), std::optional<QString>(QStringLiteral("earlier")));
        QVERIFY(!h.model->busy());
    }

    void aLockDuringDerivationDropsTheResult_data() {
        QTest::addColumn<QString>("password");
        QTest::newRow("right password") << TestKey::password();
        // The lock also swallows the failure: a wrong password gives no message once the session
        // has been locked.
        QTest::newRow("wrong password") << QStringLiteral("not the password");
    }
    void aLockDuringDerivationDropsTheResult() {
        QFETCH(QString, password);
        SessionHarness h;
        h.openWith(AppModel::startingContent());
        h.model->lock(true);
        QCoro::Task<std::optional<QString>> unlocking = h.model->unlock(password, true);
        QVERIFY(h.model->busy());
        QVERIFY(!unlocking.isReady());
        h.model->lock(true);
        const std::optional<QString> result = await(std::move(unlocking));
        QVERIFY(!result);
        QVERIFY(!h.model->error());
        QVERIFY(!h.model->busy());
        QVERIFY(!h.model->unlocked());
        QVERIFY(h.model->key().isEmpty());
        // A locked session presents the starting content.
        QCOMPARE(h.model->content(), AppModel::startingContent());
    }

    void aModelDestroyedDuringDerivationIsLeftAlone()
    {
        // Two harnesses are needed: unlocking wants an existing vault, creating wants none.
        SessionHarness h;
        h.openWith(AppModel::startingContent());
        h.model->lock(true);
        QCoro::Task<std::optional<QString>> unlocking = h.model->unlock(TestKey::password(), true);
        SessionHarness fresh;
        QCoro::Task<> creating = fresh.model->createVault(QStringLiteral("correct horse battery"),
                                                          QStringLiteral("correct horse battery"));
        QVERIFY(h.model->busy() && fresh.model->busy());
        // Destroys both models while their coroutines are suspended. After resuming, a coroutine
        // must find out that its model is gone before it touches a member; otherwise it would use
        // freed memory. The tasks are locals of the test and so outlive the models.
        h.model.reset();
        fresh.model.reset();
        QVERIFY(!await(std::move(unlocking)));
        await(std::move(creating));
        QVERIFY(!QFile::exists(fresh.vaultPath()));
    }

    void aSecondUnlockWhileBusyReturnsAtOnce() {
        SessionHarness h;
        h.openWith(AppModel::startingContent());
        h.model->lock(true);
        QCoro::Task<std::optional<QString>> first = h.model->unlock(TestKey::password(), true);
        QCoro::Task<std::optional<QString>> second = h.model->unlock(TestKey::password(), true);
        QVERIFY(second.isReady());
        // An empty result means there is no error to report, not that the vault is open. The
        // refused call returns the same value as a successful one.
        QVERIFY(!await(std::move(second)));
        // These passwords are too short and do not match, so the missing error shows that the busy
        // check comes first.
        QCoro::Task<> creating = h.model->createVault(QStringLiteral("x"), QStringLiteral("y"));
        QVERIFY(creating.isReady());
        QVERIFY(!h.model->error());
        QVERIFY(!await(std::move(first)));
        QVERIFY(h.model->unlocked());
    }

    void laterSealsUseTheEnvelopesIterationCount() {
        SessionHarness h;
        // A vault sealed with 700 000 iterations by another device.
        const QByteArray key = VaultCrypto::deriveKey(TestKey::password(), TestKey::salt(), 700000);
        const QUuid id = QUuid::createUuid();
        // Writes the file directly, so the model learns the iteration count only from the envelope
        // it unlocks.
        VaultDisk(h.vaultPath())
            .write(VaultCrypto::seal(AppModel::startingContent(), key, id, 700000, TestKey::salt()), false);
        QVERIFY(!await(h.model->unlock(TestKey::password(), true)));
        QCOMPARE(h.model->iterations(), 700000u);
        // Sealing must state 700 000 again, since the key in memory was derived with that count.
        // With the default of 600 000 in the envelope, the right password would derive another key
        // and the vault would no longer open.
        QVERIFY(h.model->persist(contentWith({makeItem(QStringLiteral("新"))})));
        const VaultEnvelope written = VaultCrypto::decodeEnvelope(h.fileBytes());
        QCOMPARE(written.iterations, 700000u);
        QCOMPARE(VaultCrypto::unlock(h.fileBytes(), TestKey::password()).content, h.model->content());
        h.model->lock(true);
        QCOMPARE(h.model->iterations(), 700000u); // kept after the lock
    }

    void unlockKeepsFilterQueryAndExists() {
        SessionHarness h;
        h.openWith(contentWith({makeItem(QStringLiteral("甲"))}));
        h.model->lock(true);
        QSignalSpy existsSpy(h.model.get(), &AppModel::existsChanged);
        QVERIFY(!await(h.model->unlock(TestKey::password(), true)));
        QCOMPARE(h.model->filter(), QStringLiteral("全部项目"));
        QCOMPARE(h.model->query(), QString());
        // The file was known before the unlock, so exists does not change and sends no signal.
        QCOMPARE(existsSpy.count(), 0);
    }
};

QTEST_GUILESS_MAIN(CreateUnlock)
#include "tst_create_unlock.moc"
