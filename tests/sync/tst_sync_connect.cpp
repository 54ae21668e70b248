// Connecting a device to the cloud vault, against an in-memory cloud: the first upload, the merge with the same
// vault, and joining another vault with its master password.

#include "SyncFixture.h"

#include "vault/VaultDisk.h"
#include "vault/VaultMerge.h"

#include <QFile>
#include <QSignalSpy>

namespace {

// The fake transport is built with this name and the tests record baselines under the same one, so
// a baseline and the signed-in account agree.
const QString account = QStringLiteral("account-a");
const QString adoptedNotice = QStringLiteral("已连接云端密码库；此后使用云端主密码，本机生物识别需重新开启");

// A device key other than the cloud vault's (no derivation needed).
const QByteArray& localKey()
{
    static const QByteArray k = QByteArray(32, '\x42');
    return k;
}

// One device and one in-memory cloud for a single test. The member order matters: the transport is
// built from the store and the device from the transport, and C++ initialises members in the order
// they are declared.
struct Setup {
    std::shared_ptr<FakeCloudStore> store = std::make_shared<FakeCloudStore>();
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>(store, account);
    SyncDevice device{transport};
    QUuid cloudVault = QUuid::createUuid();

    // Looked up through the device on each call, so a test that calls device.rebuild() gets the
    // current controller afterwards instead of holding on to an earlier one.
    VaultSyncController& sync() { return device.sync(); }
    AppModel& model() { return device.model(); }

    // The cloud holds another vault, sealed under TestVaultKey's password.
    void cloudHoldsAnotherVault(const QList<VaultItem>& items)
    {
        // The three inputs are the same content, so there is nothing to reconcile and the items
        // stay as given. What gets stored is merge output, like a vault that has already been
        // through a sync.
        store->put(sealed(VaultMerge::merge(contentWith(items), contentWith(items), contentWith(items)), cloudVault));
    }
    // This device has a vault of its own, open, under a key of its own.
    void openLocalVault(const QList<VaultItem>& items)
    {
        const QUuid id = QUuid::createUuid();
        const QByteArray salt(32, '\x17');
        // The key is handed in ready-made, so the salt and iteration count go into the envelope
        // without having produced it. TestVaultKey's password therefore does not lead to this
        // device's key.
        const QByteArray bytes =
            VaultCrypto::seal(contentWith(items), localKey(), id, VaultCrypto::defaultIterations, salt);
        // The file is written first and the session then adopts the envelope decoded from those
        // same bytes, so disk and session agree on vault id, key and content.
        VaultDisk(device.vaultPath()).write(bytes, false);
        model().adoptVault(localKey(), VaultCrypto::decodeEnvelope(bytes), contentWith(items));
    }
};

} // namespace

// Every test builds its own Setup, so no cloud or device state carries over between tests. The
// usual path is to arrange both sides, drive enable() to its end with runToEnd, and then check the
// controller's state against what the fake cloud and the vault file hold. When the cloud holds a
// vault under another key, enable() stops with a pending vault and connectWithCloudPassword()
// takes it from there.
class SyncConnectTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { (void)TestVaultKey::key(); }

    void connectWhileOnRunsOnePassOnly();
    void connectWhileLockedAsksToUnlockFirst();
    void connectWithoutVaultOrRecordFails();
    void connectUploadsTheVaultFileUnchanged();
    void connectToAnotherVaultAsksForItsPassword();
    void connectMergesConflictingRevisions_data();
    void connectMergesConflictingRevisions();
    void connectWaitsForASaveUnderWay();
    void cloudPasswordJoinKeepsLocalItems();
    void lockDuringThePasswordTestEndsSilently();
    void cancellingThePasswordSheet_data();
    void cancellingThePasswordSheet();
    void refusedPasswordConnectSaysNothing();
    void failedAdoptionRestoresSyncState_data();
    void failedAdoptionRestoresSyncState();
};

void SyncConnectTest::connectWhileOnRunsOnePassOnly()
{
    Setup s;
    // The file, the cloud record and the recorded baseline hold the same bytes, so sync is already
    // on and has nothing to merge when enable() is called.
    s.device.openVault(contentWith({}), QUuid::createUuid());
    s.store->put(s.device.fileBytes());
    s.sync().recordBaseline(s.device.fileBytes(), account);
    // Cleared after the setup so that the download count below belongs to enable() alone.
    s.transport->counts.clear();
    QStringList statuses;
    // The text is read at the moment of the signal. A plain signal count would not show which
    // statuses appeared or in what order.
    connect(&s.sync(), &VaultSyncController::statusChanged, this, [&] { statuses.append(s.sync().status()); });
    runToEnd(s.sync().enable());
    QCOMPARE(s.transport->calls(QStringLiteral("download")), 1);
    // One pass gives one "syncing" and one "synced" entry; a second pass would lengthen this list
    // as well as the download count.
    QCOMPARE(statuses, QStringList({QStringLiteral("正在同步…"), QStringLiteral("已与云端同步")}));
}

void SyncConnectTest::connectWhileLockedAsksToUnlockFirst()
{
    Setup s;
    s.device.openVault(contentWith({}), QUuid::createUuid());
    s.device.rebuild(); // a vault file exists, the session is locked
    QVERIFY(s.model().exists());
    // Attached after rebuild(), so it watches the controller that enable() is called on.
    QSignalSpy running(&s.sync(), &VaultSyncController::runningChanged);
    runToEnd(s.sync().enable());
    QCOMPARE(s.sync().error(), std::optional<QString>(QStringLiteral("请先用主密码解锁本机密码库，再连接云端。")));
    // The refusal comes before a run begins: the running flag does not flicker, the account is not
    // asked for, and the status still reads as sync off.
    QCOMPARE(running.count(), 0);
    QCOMPARE(s.transport->calls(QStringLiteral("account")), 0);
    QCOMPARE(s.sync().status(), QStringLiteral("未开启云端同步"));
}

void SyncConnectTest::connectWithoutVaultOrRecordFails()
{
    Setup s;
    // There is neither a vault on the device to upload nor a record in the cloud to join, so
    // connecting has nothing to work from.
    runToEnd(s.sync().enable());
    QCOMPARE(s.sync().error(), std::optional<QString>(CloudVaultError::messageFor(CloudVaultError::missing)));
    QCOMPARE(s.sync().status(), QStringLiteral("连接未完成，本机资料已保留"));
    QVERIFY(!s.sync().enabled());
    QVERIFY(!s.sync().running());
    QVERIFY(!QFile::exists(s.device.checkpointPath()));
}

void SyncConnectTest::connectUploadsTheVaultFileUnchanged()
{
    Setup s;
    s.device.openVault(contentWith({makeItem(QStringLiteral("mine"))}), QUuid::createUuid());
    runToEnd(s.sync().enable());
    QCOMPARE(s.sync().status(), QStringLiteral("已与云端同步"));
    // Comparing sealed bytes is stricter than comparing items: a vault sealed afresh could open to
    // the same content and still fail here.
    QCOMPARE(*s.store->bytes, s.device.fileBytes());
    // The single entry shows one upload, and its empty version shows that it expected no existing
    // cloud record.
    QCOMPARE(s.transport->expectedVersions, QList<std::optional<QString>>({std::nullopt}));
    QVERIFY(s.sync().enabled());
    QCOMPARE(s.sync().checkpoint()->account, account);
    QCOMPARE(s.sync().checkpoint()->baseline, s.device.fileBytes());
    // The optional tells a stored false from a missing preference, so connecting must have written
    // the value.
    QCOMPARE(s.device.preferences->boolValue(s.sync().pauseKey()), std::optional<bool>(false));
}

void SyncConnectTest::connectToAnotherVaultAsksForItsPassword()
{
    Setup s;
    s.cloudHoldsAnotherVault({makeItem(QStringLiteral("cloud"))});
    s.openLocalVault({});
    runToEnd(s.sync().enable());
    // Waiting for the password is a resting state, not a failure: the vault is pending, no error
    // is set, and the controller is neither running nor enabled.
    QVERIFY(s.sync().needsCloudPassword());
    QVERIFY(s.sync().hasPending());
    QCOMPARE(s.sync().status(), QStringLiteral("请输入云端密码库的主密码"));
    QCOMPARE(s.sync().error(), std::nullopt);
    QVERIFY(!s.sync().enabled());
    QVERIFY(!s.sync().running());
}

void SyncConnectTest::connectMergesConflictingRevisions_data()
{
    QTest::addColumn<bool>("conflictAddsAnItem");
    QTest::newRow("the other revision adds an item") << true;
    // Nothing to merge, yet the other revision must end: the same bytes go up again.
    QTest::newRow("the other revision holds the same") << false;
}

void SyncConnectTest::connectMergesConflictingRevisions()
{
    QFETCH(bool, conflictAddsAnItem);
    Setup s;
    const QUuid id = QUuid::createUuid();
    const VaultItem shared = makeItem(QStringLiteral("shared"));
    s.device.openVault(contentWith({shared}), id);
    // Same vault id and same key as the device's vault, so this connect goes straight to merging
    // without asking for a password.
    s.store->put(sealed(VaultMerge::merge(contentWith({shared}), contentWith({shared}), contentWith({shared})), id));
    const QList<VaultItem> other =
        conflictAddsAnItem ? QList<VaultItem>{shared, makeItem(QStringLiteral("theirs"))} : QList<VaultItem>{shared};
    // The rival revision sits beside the current record. In the first row it adds "theirs"; in the
    // second it holds just "shared", like the other two copies.
    s.store->conflicts = {sealed(contentWith(other), id)};

    runToEnd(s.sync().enable());

    QCOMPARE(s.sync().error(), std::nullopt);
    QCOMPARE(s.sync().status(), QStringLiteral("已与云端同步"));
    // One save is expected in both rows, even where the content does not change, because the save
    // is what ends the conflicting revision.
    QCOMPARE(s.store->saves, 1);
    QVERIFY(s.store->conflicts.isEmpty());
    QCOMPARE(itemNames(s.model().content()), conflictAddsAnItem
                                                 ? QStringList({QStringLiteral("shared"), QStringLiteral("theirs")})
                                                 : QStringList{QStringLiteral("shared")});
    QCOMPARE(*s.store->bytes, s.device.fileBytes());
}

// A save that starts while the cloud copy is on its way writes the vault file on a worker: the connect merges and
// writes only after it, so both the saved item and the cloud's reach the file and the cloud.
void SyncConnectTest::connectWaitsForASaveUnderWay()
{
    Setup s;
    const QUuid id = QUuid::createUuid();
    const VaultItem shared = makeItem(QStringLiteral("shared"));
    s.device.openVault(contentWith({shared}), id);
    s.store->put(sealed(contentWith({shared, makeItem(QStringLiteral("remote"))}), id));
    // Declared outside the callback because the save must outlive it. It also acts as the guard
    // that keeps a later download from starting a second save.
    std::optional<QCoro::Task<bool>> saving;
    bool busyWhenDownloaded = false;
    s.transport->before = [&](const QString& op) {
        if (op != QLatin1String("download") || saving) return;
        VaultItem local = s.model().newItemDraft();
        local.name = QStringLiteral("local");
        // A QCoro task starts running as soon as it is called, so the save is already under way
        // when busy() is read on the next line.
        saving.emplace(s.model().saveInBackground(local, local, false));
        busyWhenDownloaded = s.model().busy();
    };

    runToEnd(s.sync().enable());
    QVERIFY(saving);
    QVERIFY(busyWhenDownloaded);
    // Collected after the connect has ended; the save itself must still report success. The task
    // is moved because it cannot be copied.
    QVERIFY(runToEnd(std::move(*saving)));
    QCOMPARE(s.sync().error(), std::nullopt);
    // The order of merged items is not what this test is about, so the names are sorted before
    // comparing.
    const auto sorted = [](QStringList names) {
        names.sort();
        return names;
    };
    const QStringList all({QStringLiteral("local"), QStringLiteral("remote"), QStringLiteral("shared")});
    QCOMPARE(sorted(itemNames(s.device.contentOnDisk())), all);
    QCOMPARE(sorted(itemNames(s.model().content())), all);
    QCOMPARE(*s.store->bytes, s.device.fileBytes());
}

void SyncConnectTest::cloudPasswordJoinKeepsLocalItems()
{
    Setup s;
    s.cloudHoldsAnotherVault({makeItem(QStringLiteral("cloud 1")), makeItem(QStringLiteral("cloud 2"))});
    QList<VaultItem> local;
    for (int i = 0; i < 5; ++i)
        local.append(makeItem(QStringLiteral("local %1").arg(i)));
    s.openLocalVault(local);
    // Kept to check later that the backup is the earlier file byte for byte.
    const QByteArray before = s.device.fileBytes();
    runToEnd(s.sync().enable());

    // A wrong password leaves the sheet open with its pending vault.
    QVERIFY(!runToEnd(s.sync().connectWithCloudPassword(QStringLiteral("wrong password!"))));
    QCOMPARE(s.sync().error(),
             std::optional<QString>(QStringLiteral("无法解锁：主密码不正确，或文件完整性校验未通过。")));
    QVERIFY(s.sync().needsCloudPassword());
    QVERIFY(s.sync().hasPending());
    // The failed attempt has not touched the session, which still runs under the device's own key.
    QCOMPARE(s.model().key(), localKey());

    QVERIFY(runToEnd(s.sync().connectWithCloudPassword(TestVaultKey::password())));
    QCOMPARE(s.sync().error(), std::nullopt);
    QVERIFY(!s.sync().needsCloudPassword());
    QVERIFY(!s.sync().hasPending());
    // The call returns once the cloud vault is adopted, before the merged result has been
    // uploaded; that is why the final status is awaited further down.
    QCOMPARE(s.sync().status(), QStringLiteral("已连接，正在合并同步…"));
    QCOMPARE(s.model().notice(), std::optional<QString>(adoptedNotice));
    QVERIFY(!s.model().biometricEnabled());
    // The session now is the cloud vault, holding its items and the five local ones.
    QCOMPARE(s.model().key(), TestVaultKey::key());
    QCOMPARE(*s.model().vaultID(), s.cloudVault);
    // Two cloud items and five local ones make 7, in the session and in the file alike.
    QCOMPARE(itemNames(s.model().content()).size(), 7);
    QCOMPARE(itemNames(s.device.contentOnDisk()).size(), 7);
    // The previous vault file is kept as a backup copy.
    const QStringList backups = QDir(s.device.folder() + QStringLiteral("/Backups")).entryList(QDir::Files);
    // Exactly one copy: the earlier attempt with the wrong password left none behind.
    QCOMPARE(backups.size(), 1);
    QFile backup(s.device.folder() + QStringLiteral("/Backups/") + backups.first());
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QCOMPARE(backup.readAll(), before);

    // The pass that follows uploads the merged vault.
    QTRY_COMPARE(s.sync().status(), QStringLiteral("已与云端同步"));
    // Opening the upload with the cloud vault's key shows that the local items were sealed under
    // that key and not under the device's former one.
    QCOMPARE(itemNames(VaultCrypto::open(*s.store->bytes, TestVaultKey::key())).size(), 7);
    QCOMPARE(*s.store->bytes, s.device.fileBytes());
}

void SyncConnectTest::lockDuringThePasswordTestEndsSilently()
{
    Setup s;
    s.cloudHoldsAnotherVault({makeItem(QStringLiteral("cloud"))});
    s.openLocalVault({makeItem(QStringLiteral("local"))});
    runToEnd(s.sync().enable());
    const QByteArray before = s.device.fileBytes();
    // The task is held instead of being run to its end, which leaves a gap between its start and
    // its finish for the lock to fall into.
    QCoro::Task<bool> connecting = s.sync().connectWithCloudPassword(TestVaultKey::password());
    s.model().lock(true); // while the password is being tested
    QVERIFY(!runToEnd(std::move(connecting)));
    // The connect returns false but sets no error, since locking was the user's own act. The
    // password request is withdrawn too.
    QCOMPARE(s.sync().error(), std::nullopt);
    QVERIFY(!s.sync().needsCloudPassword());
    QVERIFY(!s.sync().enabled());
    QVERIFY(!s.model().unlocked());
    QCOMPARE(s.device.fileBytes(), before);
    // The one download is from enable(); the abandoned connect did not fetch the cloud copy again.
    QCOMPARE(s.transport->calls(QStringLiteral("download")), 1);
}

void SyncConnectTest::cancellingThePasswordSheet_data()
{
    QTest::addColumn<bool>("syncOn");
    QTest::newRow("sync off") << false;
    QTest::newRow("sync on") << true;
}

void SyncConnectTest::cancellingThePasswordSheet()
{
    QFETCH(bool, syncOn);
    Setup s;
    s.cloudHoldsAnotherVault({});
    if (syncOn) {
        // A device with sync on whose session is not open (no vault file) is asked for the password.
        s.sync().recordBaseline(*s.store->bytes, account);
        s.device.rebuild();
    }
    runToEnd(s.sync().enable());
    QVERIFY(s.sync().needsCloudPassword());
    s.sync().cancelCloudPassword();
    QVERIFY(!s.sync().needsCloudPassword());
    QVERIFY(!s.sync().hasPending());
    // Cancelling closes the request in both rows. With sync on, the status goes on asking for the
    // password because the session is still not open; with sync off, it returns to the off text.
    QCOMPARE(s.sync().status(),
             syncOn ? QStringLiteral("请输入云端密码库的主密码") : QStringLiteral("未开启云端同步"));
}

void SyncConnectTest::refusedPasswordConnectSaysNothing()
{
    Setup s;
    // enable() has not run, so there is no pending vault for the password to apply to. The call
    // returns false without an error and without contacting the account.
    QVERIFY(!runToEnd(s.sync().connectWithCloudPassword(TestVaultKey::password())));
    QCOMPARE(s.sync().error(), std::nullopt);
    QCOMPARE(s.transport->calls(QStringLiteral("account")), 0);
}

void SyncConnectTest::failedAdoptionRestoresSyncState_data()
{
    QTest::addColumn<bool>("localVault");
    QTest::newRow("vault file cannot be written") << false;
    QTest::newRow("backup copy cannot be written") << true;
}

void SyncConnectTest::failedAdoptionRestoresSyncState()
{
    QFETCH(bool, localVault);
    Setup s;
    s.cloudHoldsAnotherVault({makeItem(QStringLiteral("cloud"))});
    // Without a local vault, enable() still ends at the password request, because the cloud's
    // vault cannot be opened without it.
    if (localVault) s.openLocalVault({makeItem(QStringLiteral("local"))});
    runToEnd(s.sync().enable());
    QVERIFY(s.sync().needsCloudPassword());
    const QString status = s.sync().status();
    const QByteArray before = localVault ? s.device.fileBytes() : QByteArray();
    if (localVault) {
        // The previous vault file cannot be kept: a plain file stands where the backup folder belongs.
        QFile blocker(s.device.folder() + QStringLiteral("/Backups"));
        // Opening for writing creates the empty file, which stays on disk after the QFile closes
        // at the end of this block. A folder of the same name can then not be made.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else {
        // The vault file cannot be written: a folder stands in its place.
        QVERIFY(QDir().mkpath(s.device.vaultPath()));
    }
    QSignalSpy statusSpy(&s.sync(), &VaultSyncController::statusChanged);
    QVERIFY(!runToEnd(s.sync().connectWithCloudPassword(TestVaultKey::password())));
    QVERIFY(s.sync().error().has_value());
    QVERIFY(!s.sync().enabled());
    // No checkpoint and a stored pause of true together mean that the failed attempt leaves
    // nothing that would count as being connected.
    QVERIFY(!s.sync().checkpoint());
    QCOMPARE(s.device.preferences->boolValue(s.sync().pauseKey()), std::optional<bool>(true));
    // Nothing reports a sync that did not happen.
    QCOMPARE(s.sync().status(), status);
    QCOMPARE(s.sync().lastSync(), std::nullopt);
    QVERIFY(!s.sync().status().contains(QStringLiteral("已与云端同步")));
    // With a local vault the session stays open on it. Without one there was no session before,
    // and the failed adoption must not leave one unlocked.
    QCOMPARE(s.model().unlocked(), localVault);
    if (localVault) QCOMPARE(s.device.fileBytes(), before);
    // The sheet stays open for another attempt, and a relaunch does not switch sync on.
    QVERIFY(s.sync().needsCloudPassword());
    // Rebuilding stands for the relaunch: the new controller has to work out its state from what
    // was stored.
    s.device.rebuild();
    QVERIFY(!s.device.sync().enabled());
}

// The guiless main creates a QCoreApplication, enough for signals and the event loop without a
// display. The moc include after it is needed because the Q_OBJECT class is defined in a source
// file, not in a header.
QTEST_GUILESS_MAIN(SyncConnectTest)
#include "tst_sync_connect.moc"
