// The sync controller against an in-memory cloud: checkpoint, pause flag, scheduling, the sync pass and its
// failure texts.

#include "PipeAtPath.h"
#include "SyncFixture.h"

#include "platform/CloudError.h"
#include "sync/CouchVaultTransport.h"
#include "vault/VaultDisk.h"
#include "vault/VaultError.h"
#include "vault/VaultMerge.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>

namespace {

// accountA is the identity transports here start with and checkpoints record. accountB comes in
// when a test switches transport->account, so that the controller meets an identity other than the
// one in its checkpoint.
const QString accountA = QStringLiteral("account-a");
const QString accountB = QStringLiteral("account-b");
const QString accountChangedText = CloudVaultError::messageFor(CloudVaultError::accountChanged);

// The member order matters: transport's initializer uses store, so store has to be declared before
// it. The device is built in the constructor body, where transport and vaultID are already set.
struct Connected {
    std::shared_ptr<FakeCloudStore> store = std::make_shared<FakeCloudStore>();
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>(store, accountA);
    std::unique_ptr<SyncDevice> device;
    QUuid vaultID = QUuid::createUuid();

    // A device whose vault and the cloud hold the same bytes, with sync on. By default the passes are the ones a
    // test runs itself: a scheduled pass that fired in the middle of one (opening the vault and every save
    // schedule one) would ask for a follow-up pass on a slow machine.
    explicit Connected(const QList<VaultItem>& items = {}, std::chrono::milliseconds debounce = std::chrono::hours(1))
    {
        // These steps make three copies byte-equal: the vault file, the cloud record and the
        // checkpoint's baseline. A pass started from here finds neither side changed, so whatever
        // a test then alters is the one difference. The baseline has to come after openVault(),
        // because it is read from the file that call leaves on disk.
        device = std::make_unique<SyncDevice>(transport, debounce);
        device->openVault(contentWith(items), vaultID);
        store->put(device->fileBytes());
        device->sync().recordBaseline(device->fileBytes(), accountA);
        // Drops the calls made during setup, so the exact counts in the tests start from zero.
        transport->counts.clear();
    }
    VaultSyncController& sync() { return device->sync(); }
    AppModel& model() { return device->model(); }
    // Another device's merged save reaching the cloud (a merge puts the content in its normal order).
    void cloudSaves(const VaultContent& content)
    {
        // Passing the same content as all three sides of the merge changes no item and leaves just
        // the normal order. Without it a pass could produce content ordered differently from the
        // cloud copy and upload it, which would spoil tests that expect no upload. Keeping vaultID
        // matters too, as a record with another id is refused.
        store->put(sealed(VaultMerge::merge(content, content, content), vaultID));
    }
    // Needs a record in the store: bytes can be reset to nothing, as the "no record" case does,
    // and is dereferenced here without a check.
    VaultContent cloudContent() const { return VaultCrypto::open(*store->bytes, TestVaultKey::key()); }
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    // The device folder may not exist yet, and opening a file for writing does not create missing
    // folders. WriteOnly truncates an older file, and the bytes are flushed when f goes out of
    // scope, so they are on disk once this returns.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as an empty array, the same as an empty file. loadsCheckpoint
// relies on this: its "no file" row expects the path to read back as empty after loading.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots in the order declared here and pairs a slot named x with x_data,
// whose rows it runs one by one. The tests build their own store, transport and device, so none
// depends on what an earlier one left behind.
class SyncControllerTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before the first test, so the first request for the shared key is made
    // outside the tests that count calls within a few dozen milliseconds.
    void initTestCase() { (void)TestVaultKey::key(); }

    // ---- checkpoint and construction ----
    void loadsCheckpoint_data();
    void loadsCheckpoint();
    void aPipeAtTheCheckpointIsNotWaitedOn();
    void pauseKeyIsPerFolder();
    void writesCheckpointOwnerOnly();
    void pauseKeepsAccountAndBaseline();
    void pauseWithoutCheckpointWritesNothing();
    void pauseWhoseWriteFailsStillSaysPaused();
    void suspendWhileOffKeepsStatusAndClosesSheet();
    void theFactoryBuildsTheRealController();

    // ---- scheduling ----
    void fiveSchedulesWithinTheDebounceGiveOnePass();
    void scheduleWhileLockedStartsNothing();

    // ---- the pass ----
    void onlyCloudChangedWritesLocalAndUploadsNothing();
    void onlyLocalChangedUploadsWithDownloadedVersion();
    void neitherChangedWritesNothingButRecordsBaseline();
    void anotherAccountFailsBeforeDownloading();
    void accountChangeBetweenChecksFailsAfterMerge();
    void threeChangedInARowGiveTheRetryText();
    void secondChangedThenSuccessRetriesWithFreshDownload();
    void lockDuringDownloadEndsSilently();
    void aSaveDuringDownloadKeepsBothChanges();
    void missingRecordAndOtherVaultFail_data();
    void missingRecordAndOtherVaultFail();
    void mergeMovesSelectionAndFilter();
    void aMergePastTheSizeLimitKeepsTheFileAndSaysWhy();
    void conflictingRevisionsJoinTheMerge_data();
    void conflictingRevisionsJoinTheMerge();
    void editDuringUploadSchedulesAnotherPass();
    void messageTexts_data();
    void messageTexts();

    // ---- faults mended ----
    void requestDuringPassRunsExactlyOneFollowUp();
    void cancelledPassRestoresStatus();
    void failedUploadStillAdvancesBaseline_data();
    void failedUploadStillAdvancesBaseline();
    void suspendDropsTheFollowUp();
};

// ---- checkpoint and construction ----

void SyncControllerTest::loadsCheckpoint_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: no file
    QTest::addColumn<bool>("pausedFlag");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("status");

    const QByteArray envelope = sealed(contentWith({}), QUuid::createUuid());
    // The date has to stay 1000.5 for rows that load, since loadsCheckpoint compares lastSync()
    // with that number.
    auto checkpoint = [&](bool enabled) {
        SyncCheckpoint c{enabled, accountA, envelope, 1000.5};
        return c.encode();
    };
    QTest::newRow("no file") << QByteArray() << false << false << false << QStringLiteral("未开启云端同步");
    QTest::newRow("not JSON") << QByteArray("{nope") << false << false << false << QStringLiteral("未开启云端同步");
    // The baseline key is the one left out. One absent key rejects the whole checkpoint, even
    // though enabled is true and the rest is well formed.
    QTest::newRow("missing key") << QByteArray(R"({"enabled":true,"account":"a","date":1})") << false << false << false
                                 << QStringLiteral("未开启云端同步");
    QTest::newRow("wrong type") << QByteArray(R"({"enabled":"yes","account":"a","baseline":"","date":1})") << false
                                << false << false << QStringLiteral("未开启云端同步");
    // The JSON and its types are right here, but the baseline does not hold a vault envelope. The
    // checkpoint is then dropped as a whole instead of being loaded with sync on and nothing
    // usable to merge against.
    QTest::newRow("baseline not an envelope")
        << SyncCheckpoint{true, accountA, QByteArray("{\"format\":1}"), 1}.encode() << false << false << false
        << QStringLiteral("未开启云端同步");
    QTest::newRow("on") << checkpoint(true) << false << true << true << QStringLiteral("等待解锁后同步");
    // Sync is on after loading when the file says enabled and the flag is clear. Here the flag
    // alone turns it off, while the checkpoint still counts as loaded. The next row is the
    // reverse: a clear flag does not turn on a checkpoint saved as off.
    QTest::newRow("on but paused here") << checkpoint(true) << true << false << true << QStringLiteral("已暂停同步");
    QTest::newRow("off, flag clear") << checkpoint(false) << false << false << true << QStringLiteral("已暂停同步");
    // The text becomes {"extra":[1,2],"enabled":true,... and must still load. replace() changes
    // each brace it finds, so the row depends on the opening brace being the only one; a brace
    // inside the encoded baseline would get raw quotes inserted and break the JSON.
    QTest::newRow("unknown keys ignored") << QByteArray(checkpoint(true)).replace("{", "{\"extra\":[1,2],") << false
                                          << true << true << QStringLiteral("等待解锁后同步");
}

void SyncControllerTest::loadsCheckpoint()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, pausedFlag);
    QFETCH(bool, enabled);
    QFETCH(bool, loaded);
    QFETCH(QString, status);

    auto transport = std::make_shared<FakeTransport>(std::make_shared<FakeCloudStore>(), accountA);
    SyncDevice device(transport);
    if (!file.isEmpty()) writeFile(device.checkpointPath(), file);
    // The flag is written even when false, and both file and flag are in place before rebuild(),
    // since what follows checks what was loaded from them.
    device.preferences->setBool(VaultSyncController::pauseKeyFor(device.folder()), pausedFlag);
    device.rebuild();

    VaultSyncController& sync = device.sync();
    QCOMPARE(sync.enabled(), enabled);
    QCOMPARE(sync.checkpoint().has_value(), loaded);
    // The last sync time comes from the checkpoint's date, so it is present exactly when a
    // checkpoint was loaded, including the rows where sync is paused.
    QCOMPARE(sync.lastSync().has_value(), loaded);
    if (loaded) QCOMPARE(*sync.lastSync(), 1000.5);
    QCOMPARE(sync.status(), status);
    QCOMPARE(sync.running(), false);
    QCOMPARE(sync.needsCloudPassword(), false);
    // Loading never rewrites or removes the file.
    QCOMPARE(readFile(device.checkpointPath()), file);
}

// Read as an unreadable checkpoint, without waiting for a writer.
void SyncControllerTest::aPipeAtTheCheckpointIsNotWaitedOn()
{
    auto transport = std::make_shared<FakeTransport>(std::make_shared<FakeCloudStore>(), accountA);
    SyncDevice device(transport);
    // Building a device does not create its folder, and a pipe cannot be made inside a folder that
    // is not there.
    QVERIFY(QDir().mkpath(device.folder()));
    PipeAtPath pipe(device.checkpointPath());
    QVERIFY(pipe.made());
    device.rebuild();

    // On POSIX a plain open of a pipe for reading blocks until someone opens it for writing. A
    // controller that did so would hang the app at launch, so the check is that no reader was left
    // waiting, besides the checkpoint being treated as absent.
    QVERIFY(!pipe.readerWaited());
    VaultSyncController& sync = device.sync();
    QVERIFY(!sync.checkpoint());
    QVERIFY(!sync.enabled());
    QCOMPARE(sync.status(), QStringLiteral("未开启云端同步"));
    // Loading leaves whatever is there in place.
    QVERIFY(QFileInfo::exists(device.checkpointPath()) && !QFileInfo(device.checkpointPath()).isFile());
}

void SyncControllerTest::pauseKeyIsPerFolder()
{
    auto transport = std::make_shared<FakeTransport>(std::make_shared<FakeCloudStore>(), accountA);
    SyncDevice one(transport);
    SyncDevice two(transport);
    // The key is the prefix followed by the lower-case hex SHA-256 of the folder path in UTF-8: 32
    // bytes, hence 64 digits. The test computes it independently because the key is stored in the
    // preferences: with another derivation, a flag saved earlier would no longer be found and a
    // paused folder would start syncing again.
    const QString key = one.sync().pauseKey();
    QVERIFY(QRegularExpression(QStringLiteral("^sync-paused-[0-9a-f]{64}$")).match(key).hasMatch());
    QCOMPARE(key, QStringLiteral("sync-paused-") +
                      QString::fromLatin1(
                          QCryptographicHash::hash(one.folder().toUtf8(), QCryptographicHash::Sha256).toHex()));
    QVERIFY(key != two.sync().pauseKey());

    // Pausing one folder leaves the other's sync alone.
    one.sync().recordBaseline(sealed(contentWith({}), QUuid::createUuid()), accountA);
    two.sync().recordBaseline(sealed(contentWith({}), QUuid::createUuid()), accountA);
    one.sync().pause();
    // Compared with an optional that holds false, which an empty optional would not equal. The
    // flag therefore has to be stored as clear, not merely be absent.
    QCOMPARE(two.preferences->boolValue(two.sync().pauseKey()), std::optional<bool>(false));
    // Rebuilding makes the last check cover what the second folder has stored, not just the state
    // its controller held in memory.
    two.rebuild();
    QVERIFY(two.sync().enabled());
}

void SyncControllerTest::writesCheckpointOwnerOnly()
{
    auto transport = std::make_shared<FakeTransport>(std::make_shared<FakeCloudStore>(), accountA);
    SyncDevice device(transport);
    // The folder must be missing at this point, so that writeCheckpoint() creates it and the
    // permissions checked below are the ones it chose.
    QVERIFY(!QFileInfo::exists(device.folder()));
    const SyncCheckpoint written{true, accountA, sealed(contentWith({}), QUuid::createUuid()), 12345.25};
    device.sync().writeCheckpoint(written);

    // Qt uses one hex digit each for owner, current user, group and others. The mask 0x7777 keeps
    // all four, so a single group or other bit fails the test. Expected are 0x7700 for the folder,
    // which needs the execute bit to be entered, and 0x6600 for the file. The user digit matches
    // the owner digit because the test process owns both.
    QCOMPARE(QFileInfo(device.folder()).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                                    QFile::ReadUser | QFile::WriteUser |
                                                                    QFile::ExeUser);
    QCOMPARE(QFileInfo(device.checkpointPath()).permissions() & 0x7777,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    const QByteArray bytes = readFile(device.checkpointPath());
    // Fixes the compact form and the key order on disk. QJsonObject sorts its keys and would put
    // account first, so this prefix fails if the encoder is swapped for a plain QJsonDocument one.
    QVERIFY(bytes.startsWith("{\"enabled\":true,\"account\":\"account-a\",\"baseline\":\""));
    QCOMPARE(SyncCheckpoint::decode(bytes), written);
    // Writing does not change the loaded copy.
    QVERIFY(!device.sync().checkpoint());
}

void SyncControllerTest::pauseKeepsAccountAndBaseline()
{
    // The short debounce gives the later check its meaning. With the default of one hour no pass
    // could fire within the 150 ms wait, whether or not pausing stopped the scheduling.
    Connected c({}, std::chrono::milliseconds(50));
    // A copy, not a reference, because pause() changes the checkpoint these values are compared
    // with.
    const SyncCheckpoint before = *c.sync().checkpoint();
    QSignalSpy enabledSpy(&c.sync(), &VaultSyncController::enabledChanged);
    c.sync().pause();

    QVERIFY(!c.sync().enabled());
    QCOMPARE(enabledSpy.count(), 1);
    QCOMPARE(c.sync().status(), QStringLiteral("已暂停同步，资料仍保留在设备和云端中"));
    // Pausing is recorded twice, in the preferences flag and in the checkpoint's enabled field,
    // and either one keeps sync off at the next launch. Account, baseline and date stay as they
    // were, so the merge base is not lost with the pause.
    QCOMPARE(c.device->preferences->boolValue(c.sync().pauseKey()), std::optional<bool>(true));
    const SyncCheckpoint onDisk = SyncCheckpoint::decode(readFile(c.device->checkpointPath()));
    QCOMPARE(onDisk.enabled, false);
    QCOMPARE(onDisk.account, before.account);
    QCOMPARE(onDisk.baseline, before.baseline);
    QCOMPARE(onDisk.date, before.date);

    // A paused device schedules nothing, and stays paused after a relaunch.
    c.device->add(QStringLiteral("after pause"));
    QTest::qWait(150);
    QCOMPARE(c.transport->calls(QStringLiteral("account")), 0);
    c.device->rebuild();
    QVERIFY(!c.device->sync().enabled());
    // After a rebuild the status is the shorter text for a checkpoint that loads as off; the
    // longer one belongs to the moment of pausing.
    QCOMPARE(c.device->sync().status(), QStringLiteral("已暂停同步"));
}

void SyncControllerTest::pauseWithoutCheckpointWritesNothing()
{
    auto transport = std::make_shared<FakeTransport>(std::make_shared<FakeCloudStore>(), accountA);
    SyncDevice device(transport);
    // The flag is still stored, but no checkpoint is created: without an earlier sync there is no
    // account or baseline to put in one.
    device.sync().pause();
    QCOMPARE(device.preferences->boolValue(device.sync().pauseKey()), std::optional<bool>(true));
    // Nothing was ever synced: saying the data is kept in the cloud would be untrue.
    QCOMPARE(device.sync().status(), QStringLiteral("未开启云端同步"));
    QVERIFY(!QFileInfo::exists(device.checkpointPath()));
}

void SyncControllerTest::pauseWhoseWriteFailsStillSaysPaused()
{
    Connected c;
    // A folder in the checkpoint's place makes its write fail.
    QVERIFY(QFile::remove(c.device->checkpointPath()));
    QVERIFY(QDir().mkdir(c.device->checkpointPath()));
    c.sync().pause();
    // Pausing must take effect in memory even when the checkpoint cannot be written. The text is
    // the same as after a successful pause, because this device did have a checkpoint and its data
    // does exist in both places.
    QVERIFY(!c.sync().enabled());
    QCOMPARE(c.sync().status(), QStringLiteral("已暂停同步，资料仍保留在设备和云端中"));
}

void SyncControllerTest::suspendWhileOffKeepsStatusAndClosesSheet()
{
    auto store = std::make_shared<FakeCloudStore>();
    // The cloud holds a vault with another id than the local one, and this device has no
    // checkpoint. enable() therefore stops halfway: it asks for the cloud vault's password, keeps
    // a pending state and leaves sync off.
    store->put(sealed(contentWith({makeItem(QStringLiteral("cloud"))}), QUuid::createUuid()));
    auto transport = std::make_shared<FakeTransport>(store, accountA);
    SyncDevice device(transport);
    device.openVault(contentWith({}), QUuid::createUuid());
    runToEnd(device.sync().enable());
    QVERIFY(device.sync().needsCloudPassword());
    QVERIFY(device.sync().hasPending());
    // Read before suspend(), which has to raise the counter by exactly one even though sync is
    // off.
    const int generation = device.sync().generation();

    device.sync().suspend();
    QCOMPARE(device.sync().generation(), generation + 1);
    QVERIFY(!device.sync().needsCloudPassword());
    QVERIFY(!device.sync().hasPending());
    // With sync off, suspending closes the password request but leaves the status text alone. With
    // sync on, locking switches it to the text about waiting for unlock, as
    // scheduleWhileLockedStartsNothing shows.
    QCOMPARE(device.sync().status(), QStringLiteral("请输入云端密码库的主密码"));
    QVERIFY(!device.sync().enabled());
}

void SyncControllerTest::theFactoryBuildsTheRealController()
{
    QTemporaryDir dir;
    AppModelOptions options;
    options.storagePath = dir.path() + QStringLiteral("/v/vault.orvessavault");
    options.preferences = std::make_shared<SettingsPreferences>(dir.path() + QStringLiteral("/s.ini"));
    {
        // The options are copied here because the second model uses them again. The inner block
        // destroys this model before another one is built on the same storage path.
        AppModel bare(options); // no engine given: sync is never on
        QVERIFY(!VaultSyncController::of(bare));
        QVERIFY(!bare.sync().running());
    }
    options.makeSync = VaultSyncController::factory(std::make_shared<CouchVaultTransport>());
    AppModel model(std::move(options));
    VaultSyncController* sync = VaultSyncController::of(model);
    QVERIFY(sync);
    QCOMPARE(sync->model(), &model);
    QVERIFY(dynamic_cast<CouchVaultTransport*>(&sync->transport()));
    // The checkpoint lives beside the vault file: a vault in /v/ gives /v/sync-state.json.
    QCOMPARE(sync->checkpointPath(), dir.path() + QStringLiteral("/v/sync-state.json"));
    QCOMPARE(sync->status(), QStringLiteral("未开启云端同步"));
}

// ---- scheduling ----

void SyncControllerTest::fiveSchedulesWithinTheDebounceGiveOnePass()
{
    // The debounce must outlast the loop, since the test expects no download right after the fifth
    // save. processEvents() gives a timer that is already due the chance to fire, so a schedule
    // without a delay would be caught.
    Connected c({}, std::chrono::milliseconds(400));
    for (int i = 0; i < 5; ++i) {
        c.device->add(QStringLiteral("item %1").arg(i)); // every save schedules
        QCoreApplication::processEvents();
    }
    QCOMPARE(c.transport->calls(QStringLiteral("download")), 0);
    QTRY_COMPARE(c.transport->calls(QStringLiteral("download")), 1);
    QTRY_VERIFY(!c.sync().running());
    // At two and a half times the debounce, this wait would let a second queued pass show up. One
    // upload carrying five items proves that the saves were collapsed into a single pass and not
    // dropped.
    QTest::qWait(1000);
    QCOMPARE(c.transport->calls(QStringLiteral("download")), 1);
    QCOMPARE(c.transport->calls(QStringLiteral("upload")), 1);
    QCOMPARE(itemNames(c.cloudContent()).size(), 5);
}

void SyncControllerTest::scheduleWhileLockedStartsNothing()
{
    Connected c({}, std::chrono::milliseconds(50));
    c.model().lock(true);
    QCOMPARE(c.sync().status(), QStringLiteral("等待解锁后同步"));
    // Tries both ways in, the debounced request and the direct call. Asking for the account is the
    // first thing a pass does, so a count of zero means that neither got started; the 200 ms wait
    // is four times the debounce.
    c.sync().scheduleSync();
    runToEnd(c.sync().syncNow());
    QTest::qWait(200);
    QCOMPARE(c.transport->calls(QStringLiteral("account")), 0);
}

// ---- the pass ----

void SyncControllerTest::onlyCloudChangedWritesLocalAndUploadsNothing()
{
    const VaultItem kept = makeItem(QStringLiteral("kept"));
    Connected c({kept});
    c.cloudSaves(contentWith({kept, makeItem(QStringLiteral("from another device"))}));
    const QByteArray cloudBytes = *c.store->bytes;
    const int backups = c.device->backupCount();

    runToEnd(c.sync().syncNow());

    QCOMPARE(c.sync().error().value_or(QString()), QString());
    QCOMPARE(c.sync().status(), QStringLiteral("已与云端同步"));
    // Compared as bytes, which is stricter than equal content: the file must end up as the very
    // envelope the cloud holds. The baseline is that envelope too, so the next pass finds neither
    // side changed. Replacing the local file costs one backup.
    QCOMPARE(c.device->fileBytes(), cloudBytes);
    QCOMPARE(c.device->backupCount(), backups + 1);
    QCOMPARE(c.transport->calls(QStringLiteral("upload")), 0);
    QCOMPARE(c.sync().checkpoint()->baseline, cloudBytes);
    QCOMPARE(itemNames(c.model().content()),
             QStringList({QStringLiteral("from another device"), QStringLiteral("kept")}));
}

void SyncControllerTest::onlyLocalChangedUploadsWithDownloadedVersion()
{
    Connected c;
    c.device->add(QStringLiteral("local"));
    // Taken before the pass, because the upload gives the record a new version. The upload has to
    // name the version that was downloaded; this is how the cloud can refuse it when another
    // device saved in between.
    const QString version = c.store->versionText();
    c.transport->counts.clear();

    runToEnd(c.sync().syncNow());

    QCOMPARE(c.transport->calls(QStringLiteral("upload")), 1);
    QCOMPARE(c.transport->expectedVersions.last(), std::optional<QString>(version));
    // After an upload the cloud, the local file and the baseline are equal again, with the
    // baseline checked both in memory and on disk. If the disk copy lagged behind, a relaunch
    // would merge against an outdated base.
    QCOMPARE(*c.store->bytes, c.device->fileBytes());
    QCOMPARE(c.sync().checkpoint()->baseline, c.device->fileBytes());
    QCOMPARE(SyncCheckpoint::decode(readFile(c.device->checkpointPath())).baseline, c.device->fileBytes());
    QCOMPARE(itemNames(c.cloudContent()), QStringList(QStringLiteral("local")));
}

void SyncControllerTest::conflictingRevisionsJoinTheMerge_data()
{
    QTest::addColumn<QString>("conflict");
    QTest::addColumn<QStringList>("names");
    // The current revision changed "shared"; the other one added "theirs" on the same base.
    QTest::newRow("an edit of the same vault") << QStringLiteral("edit") << QStringList{"shared", "theirs"};
    // A revision of another vault cannot be merged and is ended with the rest.
    QTest::newRow("another vault") << QStringLiteral("other vault") << QStringList{"shared"};
    // The current revision already holds everything of the other: still uploaded, to end it.
    QTest::newRow("nothing new") << QStringLiteral("base") << QStringList{"shared"};
}

// The device still holds the base, the current cloud revision has edited notes, and a conflicting
// revision sits beside it. In the "edit" row the conflict has "shared" as in the ancestor and adds
// "theirs", so the merge keeps the edited notes and gains the new item. In the other two rows the
// conflict contributes nothing.
void SyncControllerTest::conflictingRevisionsJoinTheMerge()
{
    QFETCH(QString, conflict);
    QFETCH(QStringList, names);
    const VaultItem shared = makeItem(QStringLiteral("shared"), QStringLiteral("original"));
    Connected c({shared});
    const QByteArray base = *c.store->bytes;
    // Copying the item keeps its id, so the merge sees an edit of the same item and not a second
    // one.
    VaultItem edited = shared;
    edited.notes = QStringLiteral("edited on the current revision");
    c.cloudSaves(contentWith({edited}));
    const QByteArray current = *c.store->bytes;
    if (conflict == QLatin1String("edit"))
        c.store->conflicts = {sealed(contentWith({shared, makeItem(QStringLiteral("theirs"))}), c.vaultID)};
    else if (conflict == QLatin1String("other vault"))
        c.store->conflicts = {sealed(contentWith({makeItem(QStringLiteral("elsewhere"))}), QUuid::createUuid())};
    else
        c.store->conflicts = {base};
    // The shared starting point of both revisions. Against it the conflict's original notes count
    // as unchanged, so they do not compete with the edit on the current revision.
    c.store->ancestor = base;
    const int saves = c.store->saves;

    runToEnd(c.sync().syncNow());

    QCOMPARE(c.sync().error(), std::nullopt);
    QCOMPARE(itemNames(c.model().content()), names);
    QCOMPARE(c.device->item(shared.id)->notes, edited.notes);
    // One save is expected in each row, even where the merge result equals the current revision,
    // because saving is what clears the conflicts from the store.
    QCOMPARE(c.store->saves, saves + 1);
    QVERIFY(c.store->conflicts.isEmpty());
    QCOMPARE(*c.store->bytes, c.device->fileBytes());
    QCOMPARE(c.sync().checkpoint()->baseline, c.device->fileBytes());
    if (conflict != QLatin1String("edit")) QCOMPARE(c.cloudContent(), VaultCrypto::open(current, TestVaultKey::key()));
}

void SyncControllerTest::neitherChangedWritesNothingButRecordsBaseline()
{
    Connected c({makeItem(QStringLiteral("same"))});
    const QByteArray file = c.device->fileBytes();
    const int backups = c.device->backupCount();
    const double before = *c.sync().lastSync();
    // Moves the clock on, since the check below wants a date strictly later than the one recorded
    // during setup.
    QTest::qWait(20);

    runToEnd(c.sync().syncNow());

    QCOMPARE(c.device->fileBytes(), file);
    QCOMPARE(c.device->backupCount(), backups);
    QCOMPARE(c.transport->calls(QStringLiteral("upload")), 0);
    // The account is asked for twice even though nothing is uploaded: once before the download and
    // once after the merge, before the baseline is recorded under it.
    QCOMPARE(c.transport->calls(QStringLiteral("account")), 2);
    QCOMPARE(c.transport->calls(QStringLiteral("download")), 1);
    QVERIFY(*c.sync().lastSync() > before);
    QCOMPARE(c.sync().status(), QStringLiteral("已与云端同步"));
}

void SyncControllerTest::anotherAccountFailsBeforeDownloading()
{
    Connected c;
    // The checkpoint names accountA, so the first check already fails. This has to happen before
    // the download, or content of a different account could be merged into this vault. Sync stays
    // on, as the failure does not undo the setup.
    c.transport->account = accountB;
    runToEnd(c.sync().syncNow());
    QCOMPARE(c.sync().error(), std::optional<QString>(accountChangedText));
    QCOMPARE(c.sync().status(), QStringLiteral("同步未完成，本机修改已保留"));
    QCOMPARE(c.transport->calls(QStringLiteral("download")), 0);
    QVERIFY(c.sync().enabled());
    QVERIFY(!c.sync().running());
}

void SyncControllerTest::accountChangeBetweenChecksFailsAfterMerge()
{
    Connected c;
    c.cloudSaves(contentWith({makeItem(QStringLiteral("remote"))}));
    const QByteArray baseline = c.sync().checkpoint()->baseline;
    // The count already includes the call being made, so 2 means the second account check. The
    // hook runs before the answer is given, so that check sees accountB while the first one saw
    // accountA.
    c.transport->before = [&](const QString& op) {
        if (op == QLatin1String("account") && c.transport->calls(op) == 2) c.transport->account = accountB;
    };
    runToEnd(c.sync().syncNow());

    QCOMPARE(c.sync().error(), std::optional<QString>(accountChangedText));
    QCOMPARE(c.sync().status(), QStringLiteral("同步未完成，本机修改已保留"));
    // The merge had already reached the file and the session; nothing was uploaded and the baseline of an
    // unconfirmed account is not moved.
    QCOMPARE(itemNames(c.device->contentOnDisk()), QStringList(QStringLiteral("remote")));
    QCOMPARE(itemNames(c.model().content()), QStringList(QStringLiteral("remote")));
    QCOMPARE(c.transport->calls(QStringLiteral("upload")), 0);
    QCOMPARE(c.sync().checkpoint()->baseline, baseline);
}

// Traces the retry limit. Download 1 finds an empty vault and upload 1 is beaten by "other 1";
// download 2 brings that in and upload 2 is beaten by "other 2"; download 3 brings that in and
// upload 3 is beaten by "other 3". Then the pass gives up, so "other 2" is the newest item this
// device can hold.
void SyncControllerTest::threeChangedInARowGiveTheRetryText()
{
    Connected c;
    c.device->add(QStringLiteral("local"));
    int other = 0;
    // Another device saves between every download and upload.
    c.transport->before = [&](const QString& op) {
        if (op == QLatin1String("upload"))
            c.cloudSaves(contentWith({makeItem(QStringLiteral("other %1").arg(++other))}));
    };
    runToEnd(c.sync().syncNow());

    QCOMPARE(c.sync().error(), std::optional<QString>(QStringLiteral("另一台设备刚更新了密码库，请稍后重试同步。")));
    QCOMPARE(c.sync().status(), QStringLiteral("同步未完成，本机修改已保留"));
    QCOMPARE(c.transport->calls(QStringLiteral("download")), 3);
    QCOMPARE(c.transport->calls(QStringLiteral("upload")), 3);
    // Two checks over three attempts: the account is not asked for again on each retry.
    QCOMPARE(c.transport->calls(QStringLiteral("account")), 2);
    // Each attempt merged a fresh download: the first two other devices' items are here already.
    QVERIFY(itemNames(c.model().content()).contains(QStringLiteral("other 2")));
    QVERIFY(itemNames(c.model().content()).contains(QStringLiteral("local")));
}

void SyncControllerTest::secondChangedThenSuccessRetriesWithFreshDownload()
{
    Connected c;
    c.device->add(QStringLiteral("local"));
    c.transport->before = [&](const QString& op) {
        // Just the first upload is beaten, so the second attempt succeeds. It has to download
        // again first: with the old copy its expected version would be stale and "other" would be
        // lost from the result.
        if (op == QLatin1String("upload") && c.transport->calls(op) == 1)
            c.cloudSaves(contentWith({makeItem(QStringLiteral("other"))}));
    };
    runToEnd(c.sync().syncNow());
    QCOMPARE(c.sync().status(), QStringLiteral("已与云端同步"));
    QCOMPARE(c.transport->calls(QStringLiteral("download")), 2);
    QCOMPARE(itemNames(c.cloudContent()), QStringList({QStringLiteral("local"), QStringLiteral("other")}));
    QCOMPARE(*c.store->bytes, c.device->fileBytes());
}

void SyncControllerTest::lockDuringDownloadEndsSilently()
{
    Connected c;
    c.cloudSaves(contentWith({makeItem(QStringLiteral("remote"))}));
    c.transport->before = [&](const QString& op) {
        if (op == QLatin1String("download")) c.model().lock(true);
    };
    // Set up before the pass to catch an error that is raised and then cleared again. A lock is no
    // failure, so the signal must not fire at all, and the downloaded item must not reach the file
    // of a locked vault.
    QSignalSpy errors(&c.sync(), &VaultSyncController::errorChanged);
    runToEnd(c.sync().syncNow());
    QVERIFY(!c.sync().running());
    QCOMPARE(c.sync().error(), std::nullopt);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(c.sync().status(), QStringLiteral("等待解锁后同步"));
    QCOMPARE(c.device->contentOnDisk().items.size(), 0);
}

// A save that starts while the cloud copy is on its way is written on a worker: the pass does not merge and write
// meanwhile (the two would replace each other's file) but leaves it to the next pass, which keeps both changes.
void SyncControllerTest::aSaveDuringDownloadKeepsBothChanges()
{
    const VaultItem kept = makeItem(QStringLiteral("kept"));
    Connected c({kept});
    c.cloudSaves(contentWith({kept, makeItem(QStringLiteral("remote"))}));
    // Holds the save started inside the hook, so that it outlives the hook and the test can finish
    // it and read its result. It also marks that the save was started: a moved-from optional still
    // counts as filled, so the download of the second pass does not start another save.
    std::optional<QCoro::Task<bool>> saving;
    c.transport->before = [&](const QString& op) {
        if (op != QLatin1String("download") || saving) return;
        VaultItem local = c.model().newItemDraft();
        local.name = QStringLiteral("local");
        saving.emplace(c.model().saveInBackground(local, local, false));
    };
    runToEnd(c.sync().syncNow());
    QVERIFY(saving);
    QVERIFY(runToEnd(std::move(*saving)));
    QCOMPARE(c.sync().error(), std::nullopt);
    // The first pass ends without an error and without "remote" on disk, which shows that it
    // stepped aside for the save. The second pass, with no save under way, then merges the cloud
    // item in.
    QCOMPARE(itemNames(c.device->contentOnDisk()), QStringList({QStringLiteral("kept"), QStringLiteral("local")}));

    runToEnd(c.sync().syncNow());
    const QStringList all({QStringLiteral("kept"), QStringLiteral("local"), QStringLiteral("remote")});
    QCOMPARE(itemNames(c.device->contentOnDisk()), all);
    QCOMPARE(itemNames(c.model().content()), all);
    QCOMPARE(c.sync().error(), std::nullopt);
}

void SyncControllerTest::missingRecordAndOtherVaultFail_data()
{
    QTest::addColumn<int>("cloud"); // 0 none, 1 another vault id, 2 another salt
    QTest::addColumn<QString>("text");
    QTest::newRow("no record") << 0 << CloudVaultError::messageFor(CloudVaultError::missing);
    QTest::newRow("another vault") << 1 << CloudVaultError::messageFor(CloudVaultError::differentVault);
    QTest::newRow("another salt") << 2 << CloudVaultError::messageFor(CloudVaultError::differentVault);
}

void SyncControllerTest::missingRecordAndOtherVaultFail()
{
    QFETCH(int, cloud);
    QFETCH(QString, text);
    Connected c({makeItem(QStringLiteral("mine"))});
    const QByteArray file = c.device->fileBytes();
    if (cloud == 0) c.store->bytes.reset();
    if (cloud == 1) c.store->put(sealed(contentWith({}), QUuid::createUuid()));
    // Same vault id and same key, but a different salt. The id alone is thus not enough to accept
    // a record: under another salt the same password gives another key, so the two files are not
    // interchangeable.
    if (cloud == 2)
        c.store->put(VaultCrypto::seal(contentWith({}), TestVaultKey::key(), c.vaultID, VaultCrypto::defaultIterations,
                                       QByteArray(32, '\x01')));
    runToEnd(c.sync().syncNow());
    QCOMPARE(c.sync().error(), std::optional<QString>(text));
    QCOMPARE(c.sync().status(), QStringLiteral("同步未完成，本机修改已保留"));
    // The local file stays as it was and the checkpoint is kept, so a later pass can go on from
    // the same baseline once the cloud record is right again.
    QCOMPARE(c.device->fileBytes(), file);
    QVERIFY(QFileInfo::exists(c.device->checkpointPath()));
}

void SyncControllerTest::aMergePastTheSizeLimitKeepsTheFileAndSaysWhy()
{
    // Each side alone fits; both sides' additions together would pass the size limit of a vault file.
    const VaultItem kept = makeItem(QStringLiteral("kept"), QString(14'000'000, QLatin1Char('k')));
    Connected c({kept});
    c.device->add(QStringLiteral("local"), QString(14'000'000, QLatin1Char('l')));
    const QByteArray file = c.device->fileBytes();
    const VaultContent local = c.model().content();
    c.cloudSaves(contentWith({kept, makeItem(QStringLiteral("cloud"), QString(14'000'000, QLatin1Char('c')))}));
    const QByteArray cloudBytes = *c.store->bytes;
    // Makes sure the cloud copy is acceptable by itself, so that the error below comes from the
    // merged result and not from the download.
    QVERIFY(cloudBytes.size() <= VaultCrypto::maximumEnvelopeBytes);
    const int backups = c.device->backupCount();

    runToEnd(c.sync().syncNow());
    QCOMPARE(c.sync().error(), std::optional<QString>(VaultError::messageFor(VaultError::tooLarge)));
    // Spelled out because the text promises that the original file was not overwritten. The checks
    // below hold it to that: file bytes, backup count, session content and cloud record are all
    // unchanged, so the size is judged before anything is replaced.
    QCOMPARE(VaultError::messageFor(VaultError::tooLarge),
             QStringLiteral("密码库将超过 50 MB 的大小上限，这次更改没有保存。原文件未被覆盖。"));
    QCOMPARE(c.sync().status(), QStringLiteral("同步未完成，本机修改已保留"));
    QCOMPARE(c.device->fileBytes(), file);
    QCOMPARE(c.device->backupCount(), backups);
    QCOMPARE(c.device->contentOnDisk(), local);
    QCOMPARE(c.model().content(), local);
    QCOMPARE(*c.store->bytes, cloudBytes);
}

void SyncControllerTest::mergeMovesSelectionAndFilter()
{
    const VaultItem a = makeItem(QStringLiteral("a"));
    VaultItem b = makeItem(QStringLiteral("b"));
    b.category = QStringLiteral("工作办公");
    Connected c({a, b});
    c.model().selectFilter(QStringLiteral("工作办公"));
    // Selection and filter both point at things the merge is about to remove. Left as they were,
    // they would name an item and a category that no longer exist; the filter falls back to all
    // items and the selection to the one item that remains.
    c.model().setSelected(b.id);
    // The other device deleted b for good and the category with it.
    VaultContent remote = contentWith({a});
    remote.categories.removeAll(QStringLiteral("工作办公"));
    c.cloudSaves(remote);
    runToEnd(c.sync().syncNow());
    QCOMPARE(c.model().filter(), QStringLiteral("全部项目"));
    QCOMPARE(c.model().selected(), std::optional<QUuid>(a.id));
}

void SyncControllerTest::editDuringUploadSchedulesAnotherPass()
{
    // Long enough that the passes scheduled before this one do not fire while it runs.
    Connected c({}, VaultSyncController::defaultDebounce);
    c.device->add(QStringLiteral("first"));
    c.transport->counts.clear();
    c.transport->before = [&](const QString& op) {
        // By the time of the upload its bytes are settled, so "second" cannot be part of it. The
        // pass must not record the new edit as synced; it has to reach the cloud with a second
        // upload.
        if (op == QLatin1String("upload") && c.transport->calls(op) == 1) c.device->add(QStringLiteral("second"));
    };
    runToEnd(c.sync().syncNow()); // not inside the scheduled task: the edit does not cancel it
    QCOMPARE(c.transport->calls(QStringLiteral("upload")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(c.transport->calls(QStringLiteral("upload")), 2, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!c.sync().running(), 30000);
    QCOMPARE(itemNames(c.cloudContent()), QStringList({QStringLiteral("first"), QStringLiteral("second")}));
    QCOMPARE(c.sync().status(), QStringLiteral("已与云端同步"));
}

void SyncControllerTest::messageTexts_data()
{
    QTest::addColumn<int>("kind"); // 0 cloud code, 1 CloudVaultError case, 2 VaultError case, 3 file system
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    const QString offline =
        QStringLiteral("暂时无法连接云端，本机修改已保存。联网后解锁 App 会自动重试，也可点击“立即同步”。");
    // These codes share one text, which promises an automatic retry. Codes without a text of their
    // own, such as 2 and 14 below, get the general text with the number inside it.
    for (int code : {3, 4, 6, 7, 23})
        QTest::addRow("cloud %d", code) << 0 << code << offline;
    QTest::newRow("cloud 9") << 0 << 9 << CloudVaultError::messageFor(CloudVaultError::notSignedIn);
    QTest::newRow("cloud 25") << 0 << 25 << QStringLiteral("云端空间不足，本机修改已保留。请清理空间后重试。");
    QTest::newRow("cloud 2") << 0 << 2
                             << QStringLiteral("云端暂不可用（2）。本机资料已保留，请检查容器、签名与网络。");
    QTest::newRow("cloud 14") << 0 << 14
                              << QStringLiteral("云端暂不可用（14）。本机资料已保留，请检查容器、签名与网络。");
    QTest::newRow("missing") << 1 << int(CloudVaultError::missing)
                             << QStringLiteral("未找到云端密码库。请先在已有资料的设备上开启云端同步。");
    QTest::newRow("invalid data") << 1 << int(CloudVaultError::invalidData)
                                  << QStringLiteral("云端数据不完整或格式不支持。本机资料未被替换。");
    QTest::newRow("wrong password") << 2 << int(VaultError::wrongPassword)
                                    << QStringLiteral("无法解锁：主密码不正确，或文件完整性校验未通过。");
    // For a file system error the row's text goes into the exception itself, so message() has to
    // hand it on unchanged. The code column is not used for this kind.
    QTest::newRow("file system") << 3 << 0 << QStringLiteral("写入失败：磁盘已满");
}

void SyncControllerTest::messageTexts()
{
    QFETCH(int, kind);
    QFETCH(int, code);
    QFETCH(QString, text);
    std::exception_ptr error;
    // make_exception_ptr keeps the concrete type of its argument, which message() needs to tell
    // the kinds apart. The default branch is kind 3.
    switch (kind) {
    case 0: error = std::make_exception_ptr(CloudError(code, QStringLiteral("detail"))); break;
    case 1: error = std::make_exception_ptr(CloudVaultError(CloudVaultError::Case(code))); break;
    case 2: error = std::make_exception_ptr(VaultError(VaultError::Case(code))); break;
    default: error = std::make_exception_ptr(FileSystemError(text, 28)); break;
    }
    QCOMPARE(VaultSyncController::message(error), text);

    // The same text reaches the user when the download fails that way.
    Connected c;
    // The same error is now thrown from inside a pass, which covers the way from the transport to
    // error() as well as the mapping itself.
    c.transport->failures[QStringLiteral("download")].append(error);
    runToEnd(c.sync().syncNow());
    QCOMPARE(c.sync().error(), std::optional<QString>(text));
    QCOMPARE(c.sync().status(), QStringLiteral("同步未完成，本机修改已保留"));
}

// ---- faults mended ----

void SyncControllerTest::requestDuringPassRunsExactlyOneFollowUp()
{
    // With the one-hour debounce, a second download within the test can only come from the
    // requests made during the pass and not from a timer.
    Connected c;
    c.transport->before = [&](const QString& op) {
        if (op == QLatin1String("download") && c.transport->calls(op) == 1) {
            // Three requests while the pass runs...
            for (int i = 0; i < 3; ++i) {
                // A QCoro task starts running when it is called, so the request is made here
                // although nothing awaits it. While a pass is running it starts no second one but
                // is remembered, and three requests together count as one follow-up.
                QCoro::Task<> refused = c.sync().syncNow();
                Q_UNUSED(refused);
            }
        }
        // ...and another device saves once this pass has merged.
        if (op == QLatin1String("account") && c.transport->calls(op) == 2)
            c.cloudSaves(contentWith({makeItem(QStringLiteral("late"))}));
    };
    runToEnd(c.sync().syncNow());
    QCOMPARE(itemNames(c.model().content()), QStringList());
    QTRY_COMPARE(c.transport->calls(QStringLiteral("download")), 2);
    QTRY_VERIFY(!c.sync().running());
    // Gives a second or third follow-up time to show itself; the download count must stay at 2.
    QTest::qWait(300);
    QCOMPARE(c.transport->calls(QStringLiteral("download")), 2);
    // The one follow-up brought the later save in.
    QCOMPARE(itemNames(c.model().content()), QStringList(QStringLiteral("late")));
    QCOMPARE(c.sync().status(), QStringLiteral("已与云端同步"));
}

void SyncControllerTest::cancelledPassRestoresStatus()
{
    Connected c({}, std::chrono::milliseconds(20));
    QCOMPARE(c.sync().status(), QStringLiteral("已与云端同步"));
    QStringList statuses;
    // Records the status at each change, since the test is about the order of the texts and not
    // just the last one.
    connect(&c.sync(), &VaultSyncController::statusChanged, this, [&] { statuses.append(c.sync().status()); });
    bool edited = false;
    // The flag limits the edit to the first download. Without it the follow-up would be cancelled
    // in the same way and no pass would get to the end.
    c.transport->before = [&](const QString& op) {
        if (op == QLatin1String("download") && !edited) {
            edited = true;
            c.device->add(QStringLiteral("during")); // cancels the scheduled pass that is running
        }
    };
    c.device->add(QStringLiteral("first"));
    QTRY_COMPARE(c.transport->calls(QStringLiteral("download")), 2);
    QTRY_VERIFY(!c.sync().running());
    // The cancelled pass put back the status it replaced; the follow-up then synced both edits.
    QCOMPARE(statuses, QStringList({QStringLiteral("正在同步…"), QStringLiteral("已与云端同步"),
                                    QStringLiteral("正在同步…"), QStringLiteral("已与云端同步")}));
    QCOMPARE(itemNames(c.cloudContent()), QStringList({QStringLiteral("during"), QStringLiteral("first")}));
}

void SyncControllerTest::failedUploadStillAdvancesBaseline_data()
{
    QTest::addColumn<bool>("uploadSucceeds"); // the upload fails, or succeeds and the vault is locked meanwhile
    QTest::newRow("upload fails") << false;
    QTest::newRow("locked during a successful upload") << true;
}

// The first pass merges the cloud copy but does not finish, and the baseline must move all the
// same. With the old one, the second pass would find "gone" in the cloud but not in the base, take
// it for new and bring it back. "shared" would differ from the base on both sides and give a
// conflict copy. With the moved baseline, both are plain local changes.
void SyncControllerTest::failedUploadStillAdvancesBaseline()
{
    QFETCH(bool, uploadSucceeds);
    const VaultItem shared = makeItem(QStringLiteral("shared"));
    Connected c({shared});
    // Another device added "gone" and edited "shared"; this device edits locally too, so the pass must upload.
    const VaultItem gone = makeItem(QStringLiteral("gone"));
    VaultItem sharedRemote = shared;
    sharedRemote.notes = QStringLiteral("edited elsewhere");
    c.cloudSaves(contentWith({sharedRemote, gone}));
    c.device->add(QStringLiteral("local"));
    if (uploadSucceeds) {
        c.transport->before = [&](const QString& op) {
            // The lock falls into the upload, which still succeeds. The session is closed when the
            // pass resumes, yet the baseline has to be advanced.
            if (op == QLatin1String("upload")) c.model().lock(true);
        };
    } else {
        // A single entry, used up by the first upload, so the second pass can upload normally.
        c.transport->failures[QStringLiteral("upload")].append(
            std::make_exception_ptr(CloudError(CloudError::networkFailure)));
    }
    runToEnd(c.sync().syncNow());
    QCOMPARE(c.sync().status(),
             uploadSucceeds ? QStringLiteral("等待解锁后同步") : QStringLiteral("同步未完成，本机修改已保留"));
    // Without this the hook would lock the vault again during the second pass. reopen() is needed
    // for the locked row alone, because the edits that follow work on an open vault.
    c.transport->before = nullptr;
    if (uploadSucceeds) c.device->reopen();

    // This device deletes "gone" for good and edits "shared" once more.
    c.model().removeItem(gone.id, false);
    c.model().removeItem(gone.id, true);
    c.device->edit(shared.id, [](VaultItem& i) { i.notes = QStringLiteral("edited here afterwards"); });
    runToEnd(c.sync().syncNow());

    QCOMPARE(c.sync().status(), QStringLiteral("已与云端同步"));
    // Neither does the deleted item come back nor does a conflict copy appear.
    QCOMPARE(itemNames(c.model().content()), QStringList({QStringLiteral("local"), QStringLiteral("shared")}));
    QCOMPARE(itemNames(c.cloudContent()), QStringList({QStringLiteral("local"), QStringLiteral("shared")}));
    QCOMPARE(c.device->item(shared.id)->notes, QStringLiteral("edited here afterwards"));
}

// Makes the same request during a pass as requestDuringPassRunsExactlyOneFollowUp, but locks the
// vault right after it. The order matters: the follow-up is already noted when the lock arrives,
// and the lock has to drop it. The download count stays at 1, where the other test reaches 2.
void SyncControllerTest::suspendDropsTheFollowUp()
{
    Connected c;
    c.transport->before = [&](const QString& op) {
        if (op == QLatin1String("download") && c.transport->calls(op) == 1) {
            QCoro::Task<> refused = c.sync().syncNow();
            Q_UNUSED(refused);
            c.model().lock(true);
        }
    };
    runToEnd(c.sync().syncNow());
    QTest::qWait(200);
    QCOMPARE(c.transport->calls(QStringLiteral("download")), 1);
    QCOMPARE(c.sync().status(), QStringLiteral("等待解锁后同步"));
}

// Starts a QCoreApplication, which supplies the event loop for timers and coroutines without
// needing a display. The moc file is included because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(SyncControllerTest)
#include "tst_sync_controller.moc"
