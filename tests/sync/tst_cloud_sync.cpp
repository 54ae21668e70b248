// Devices (each a session with its own vault folder and the real sync controller) syncing through the
// CouchDB-compatible test server on 127.0.0.1.

#include "CloudSyncFixture.h"

#include "platform/CloudError.h"
#include "vault/VaultDisk.h"

#include <QSignalSpy>

namespace {

// The checks compare these texts character for character with the controller's status, so
// rewording either one there means changing it here too.
const QString synced = QStringLiteral("已与云端同步");
const QString failedStatus = QStringLiteral("同步未完成，本机修改已保留");
// In milliseconds: the upper limit for waits that poll a condition. They end as soon as the
// condition holds, so a passing run does not spend these 30 seconds.
constexpr int patience = 30000;

// Items carrying the text in their notes, by name.
QStringList namesWithNote(const VaultContent& content, const QString& note)
{
    // A name goes in once per matching item, so the size of the result counts items even when two
    // of them share a name.
    QStringList names;
    for (const VaultItem& i : content.items)
        if (i.notes.contains(note)) names.append(i.name);
    // Sorted, so that a comparison with a literal list does not depend on the order in which a
    // merge left the items.
    names.sort();
    return names;
}

} // namespace

// All tests share one running server and are kept apart by accounts: each takes a new user and
// builds its machines on the stack, and cleanup() takes back injected faults. A typical test
// connects two machines with connectTwo(), changes items on them, runs passes by hand and ends
// with expectConverged(). To force an order of events inside a pass, a test sets the transport's
// "after" hook, which gets the name of the operation just done.
class CloudSyncTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void deviceJoinsWithMasterPasswordAndEditsTravel();
    void conflictingChangesConvergeWithoutLoss_data();
    void conflictingChangesConvergeWithoutLoss();
    void fiveSavesWithinASecondGiveOnePass();
    void lockDuringThePassEndsItSilently();
    void accountChangeBetweenTheChecksFails();
    void threeConflictingSavesGiveTheRetryText();
    void pauseAndResume();
    void deletedItemStaysDeletedAfterAFailedUpload();
    void unreadableServerIdentityFailsOnlyThatPass();
    void retriesMakeNoDuplicateConflictCopies();
    void clusterConflictKeepsBothEdits_data();
    void clusterConflictKeepsBothEdits();
    void drippingServerEndsThePassWithItsMessage();

private:
    // A new account of the server: every test starts with an empty cloud.
    QString freshUser();
    // Two machines of one account on one vault, both synced.
    void connectTwo(CloudMachine& a, CloudMachine& b, const QList<VaultItem>& items = {});
    // Two rounds are the default because the machine that goes first cannot see in round one what
    // a later one uploads. With {a, b}, a uploads, b merges and uploads, and only a's second pass
    // fetches b's part.
    void syncAll(const QList<CloudMachine*>& machines, int rounds = 2);
    void expectConverged(const QList<CloudMachine*>& machines);

    CouchServer m_server;
    // Counts up over the whole run and is not reset between tests, so no account name comes twice.
    int m_users = 0;
};

void CloudSyncTest::initTestCase()
{
    (void)TestVaultKey::key();
    QVERIFY(m_server.start());
}

// The counter is raised before use, which gives user1, user2 and so on. A test that needs a
// second, unrelated account simply calls this again.
QString CloudSyncTest::freshUser()
{
    const QString name = QStringLiteral("user%1").arg(++m_users);
    // QVERIFY cannot stand here: on failure it returns without a value, and this function has to
    // return a name. Without an account no test could go on, so the run is aborted.
    if (!m_server.addUser(name, cloudUserPassword())) qFatal("cannot add a user to the test server");
    return name;
}

void CloudSyncTest::cleanup()
{
    // Runs after every test, also one that failed halfway, so a drip or an unused failure does not
    // reach the next test.
    QVERIFY(m_server.clearFault());
}

// The order matters: a must finish its first upload before b switches sync on, so that b meets an
// existing record. Both open the vault from the same list under one vault ID, so the items have
// the same identity on both sides and later edits meet as changes of one item.
void CloudSyncTest::connectTwo(CloudMachine& a, CloudMachine& b, const QList<VaultItem>& items)
{
    const QUuid vaultID = QUuid::createUuid();
    a.device->openVault(contentWith(items), vaultID);
    runToEnd(a.sync().enable());
    QCOMPARE(a.sync().error(), std::nullopt);
    QCOMPARE(a.sync().status(), synced);
    // The second machine holds a copy of the same vault file.
    b.device->openVault(contentWith(items), vaultID);
    // b finds a record of the vault it already has open, so it should end up synced directly,
    // without the question for the cloud password that a machine without a vault gets.
    runToEnd(b.sync().enable());
    QCOMPARE(b.sync().error(), std::nullopt);
    QCOMPARE(b.sync().status(), synced);
}

// Runs the machines strictly one after the other, in the order of the list, and expects each pass
// to succeed. Tests about failing or overlapping passes therefore call syncNow() themselves.
void CloudSyncTest::syncAll(const QList<CloudMachine*>& machines, int rounds)
{
    for (int r = 0; r < rounds; ++r)
        for (CloudMachine* m : machines) {
            // A save also schedules a pass by itself. If that one is under way, let it finish
            // first, so that the pass started here begins after it and sees its result.
            QTRY_VERIFY_WITH_TIMEOUT(!m->sync().running(), patience);
            runToEnd(m->sync().syncNow());
            QCOMPARE(m->sync().error(), std::nullopt);
        }
}

// Stricter than comparing items: every machine must hold the very bytes of the cloud record, not
// just an equal vault encrypted anew. The list must not be empty, because the record is read
// through its first machine.
void CloudSyncTest::expectConverged(const QList<CloudMachine*>& machines)
{
    const std::optional<CloudSnapshot> cloud = machines.first()->cloudSnapshot();
    QVERIFY(cloud);
    for (CloudMachine* m : machines) {
        QCOMPARE(m->device->fileBytes(), cloud->bytes);
        // The record is opened with each machine's own key, so this also shows that the key in
        // memory fits the file that all of them share.
        QCOMPARE(m->model().content(), VaultCrypto::open(cloud->bytes, m->model().key()));
        // The baseline is what the next merge compares both sides with. If it lagged behind the
        // record, changes already merged would count as new ones in the next pass.
        QCOMPARE(m->sync().checkpoint()->baseline, cloud->bytes);
    }
}

void CloudSyncTest::deviceJoinsWithMasterPasswordAndEditsTravel()
{
    const QString user = freshUser();
    CloudMachine a(m_server.url(), user);
    // The short delay before automatic passes lets the one scheduled by the connect come soon,
    // within the wait further down.
    CloudMachine b(m_server.url(), user, std::chrono::milliseconds(50));

    // A creates a vault and switches sync on: the vault file goes up unchanged as the new record.
    runToEnd(a.model().createVault(TestVaultKey::password(), TestVaultKey::password()));
    QVERIFY(a.model().unlocked());
    const VaultItem first = a.device->add(QStringLiteral("邮箱"), QStringLiteral("from A"));
    // Creating a vault and adding an item do not switch sync on; only enable() does.
    QVERIFY(!a.sync().enabled());
    runToEnd(a.sync().enable());
    QCOMPARE(a.sync().error(), std::nullopt);
    QCOMPARE(a.sync().status(), synced);
    QVERIFY(a.sync().enabled());
    std::optional<CloudSnapshot> record = a.cloudSnapshot();
    QVERIFY(record);
    // Equal bytes mean that the file was uploaded as it stands, not decrypted and encrypted again.
    QCOMPARE(record->bytes, a.device->fileBytes());

    // B has no vault: it is asked for the cloud vault's master password.
    QVERIFY(!b.model().exists());
    // A third outcome besides success and failure: enable() ends without an error, yet sync stays
    // off until the password has been given.
    runToEnd(b.sync().enable());
    QVERIFY(b.sync().needsCloudPassword());
    QCOMPARE(b.sync().status(), QStringLiteral("请输入云端密码库的主密码"));
    QCOMPARE(b.sync().error(), std::nullopt);
    QVERIFY(!b.sync().enabled());

    // A wrong password must leave everything as it was: the question stays open for another try,
    // and no vault is unlocked on B.
    QVERIFY(!runToEnd(b.sync().connectWithCloudPassword(QStringLiteral("not the master password"))));
    QCOMPARE(b.sync().error(),
             std::optional<QString>(QStringLiteral("无法解锁：主密码不正确，或文件完整性校验未通过。")));
    QVERIFY(b.sync().needsCloudPassword());
    QVERIFY(!b.model().unlocked());

    QVERIFY(runToEnd(b.sync().connectWithCloudPassword(TestVaultKey::password())));
    QVERIFY(b.model().unlocked());
    QVERIFY(b.model().exists());
    QVERIFY(!b.sync().needsCloudPassword());
    QCOMPARE(b.sync().error(), std::nullopt);
    QVERIFY(b.sync().enabled());
    QCOMPARE(b.model().notice(),
             std::optional<QString>(QStringLiteral("已连接云端密码库；此后使用云端主密码，本机生物识别需重新开启")));
    // B took over A's file byte for byte, and with it A's master password, which is why the notice
    // above speaks of the cloud password from now on.
    QCOMPARE(b.device->fileBytes(), record->bytes);
    QCOMPARE(itemNames(b.model().content()), QStringList(QStringLiteral("邮箱")));
    // The pass scheduled by the connect finds nothing to change.
    QTRY_COMPARE_WITH_TIMEOUT(b.sync().status(), synced, patience);

    // Edits travel both ways.
    a.device->edit(first.id, [](VaultItem& i) { i.password = QStringLiteral("new from A"); });
    // One round is enough when the machine with the edit goes first: A uploads, then B downloads.
    // For B's edit below the order is turned round.
    syncAll({&a, &b}, 1);
    QCOMPARE(b.device->item(first.id)->password, QStringLiteral("new from A"));
    const VaultItem fromB = b.device->add(QStringLiteral("服务器"), QStringLiteral("from B"));
    syncAll({&b, &a}, 1);
    // Checked before the next line reads through the result, which is empty if the item did not
    // arrive.
    QVERIFY(a.device->item(fromB.id));
    QCOMPARE(a.device->item(fromB.id)->notes, QStringLiteral("from B"));
    expectConverged({&a, &b});
}

void CloudSyncTest::conflictingChangesConvergeWithoutLoss_data()
{
    QTest::addColumn<int>("onA"); // 0 edit, 1 move to the trash, 2 delete for good
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("originalInTrash");
    const QString copy = QStringLiteral("X（冲突副本）");
    QTest::newRow("edit against edit") << 0 << QStringList({QStringLiteral("X"), copy}) << false;
    // The item stays in the trash, as A wanted, and B's edit lives on as an active copy beside it.
    QTest::newRow("trash against edit") << 1 << QStringList({QStringLiteral("X"), copy}) << true;
    // Here no original is left to keep, so the copy with B's edit is the only item.
    QTest::newRow("delete for good against edit") << 2 << QStringList(copy) << false;
}

void CloudSyncTest::conflictingChangesConvergeWithoutLoss()
{
    QFETCH(int, onA);
    QFETCH(QStringList, names);
    QFETCH(bool, originalInTrash);
    const QString user = freshUser();
    CloudMachine a(m_server.url(), user);
    CloudMachine b(m_server.url(), user);
    // The third machine changes nothing itself. It shows that the outcome of the conflict also
    // reaches a device that took no part in it.
    CloudMachine c(m_server.url(), user);
    const VaultItem x = makeItem(QStringLiteral("X"), QStringLiteral("base"));
    connectTwo(a, b, {x});
    // connectTwo() makes up the vault ID itself, so it is read back from A to open the same vault
    // here.
    c.device->openVault(contentWith({x}), *a.model().vaultID());
    runToEnd(c.sync().enable());
    QCOMPARE(c.sync().status(), synced);

    if (onA == 0) a.device->edit(x.id, [](VaultItem& i) { i.notes = QStringLiteral("edit A"); });
    // Deleting for good takes two steps: for onA == 2 this line moves the item to the trash and
    // the next one removes it from there. For onA == 1 only this line runs.
    if (onA >= 1) a.model().removeItem(x.id, false);
    if (onA == 2) a.model().removeItem(x.id, true);
    // B has not synced since A's change, so both changes start from the text "base" and truly
    // conflict.
    b.device->edit(x.id, [](VaultItem& i) { i.notes = QStringLiteral("edit B"); });

    // In round one A uploads its change, B meets the conflict and uploads the merge, and C takes
    // it over. A gets the merged vault in round two.
    syncAll({&a, &b, &c});
    expectConverged({&a, &b, &c});
    const VaultContent result = c.model().content();
    QCOMPARE(itemNames(result), names);
    // Nothing is lost: B's edit survives, and so does A's edit when A edited.
    QCOMPARE(namesWithNote(result, QStringLiteral("edit B")).size(), 1);
    if (onA == 0) QCOMPARE(namesWithNote(result, QStringLiteral("edit A")).size(), 1);
    // Looked up by the original's ID. After a deletion for good nothing may be found under it
    // although the copy exists, so the copy must carry an ID of its own.
    if (onA != 2)
        QCOMPARE(c.device->item(x.id)->isDeleted(), originalInTrash);
    else
        QVERIFY(!c.device->item(x.id));
    // The conflict copy is active unless both versions were in the trash.
    for (const VaultItem& i : result.items)
        if (i.name.endsWith(QStringLiteral("（冲突副本）"))) QVERIFY(!i.isDeleted());
}

void CloudSyncTest::fiveSavesWithinASecondGiveOnePass()
{
    const QString user = freshUser();
    // A waits one second after a save before it starts a pass, long enough for the five saves
    // below to fall into one wait.
    CloudMachine a(m_server.url(), user, std::chrono::milliseconds(1000));
    CloudMachine b(m_server.url(), user);
    connectTwo(a, b);
    int passes = 0;
    // The signal comes at the start and at the end of a pass, so only the change to running is
    // counted. Connected after connectTwo(), the counter leaves out what that did.
    connect(&a.sync(), &VaultSyncController::runningChanged, this, [&] {
        if (a.sync().running()) ++passes;
    });
    for (int i = 0; i < 5; ++i)
        a.device->add(QStringLiteral("save %1").arg(i));
    // The delay has not run out yet, so none of the saves may have started a pass on the spot.
    QCOMPARE(passes, 0);
    QTRY_COMPARE_WITH_TIMEOUT(passes, 1, patience);
    QTRY_VERIFY_WITH_TIMEOUT(!a.sync().running(), patience);
    // Longer than the delay of 1000 ms, so a second pass scheduled by one of the later saves would
    // have started by now and shown in the counter.
    QTest::qWait(1500);
    QCOMPARE(passes, 1);
    QCOMPARE(a.sync().status(), synced);
    // Read from the cloud record, not from A's memory: the single pass must have carried all five
    // items.
    QCOMPARE(itemNames(VaultCrypto::open(a.cloudSnapshot()->bytes, a.model().key())).size(), 5);
}

void CloudSyncTest::lockDuringThePassEndsItSilently()
{
    const QString user = freshUser();
    CloudMachine a(m_server.url(), user);
    CloudMachine b(m_server.url(), user);
    connectTwo(a, b);
    // Gives A's pass something new to download. Without it the unchanged file checked at the end
    // would prove nothing.
    b.device->add(QStringLiteral("from B"));
    runToEnd(b.sync().syncNow());
    const QByteArray before = a.device->fileBytes();
    // Locks the vault right after the download, when the new content is there but has not yet been
    // merged into A's file.
    a.transport->after = [&](const QString& op) {
        if (op == QLatin1String("download")) a.model().lock(true);
    };
    // Counts changes, so an error that was set and cleared again during the pass would show too;
    // the check of error() alone would miss it.
    QSignalSpy errors(&a.sync(), &VaultSyncController::errorChanged);
    runToEnd(a.sync().syncNow());
    QVERIFY(!a.sync().running());
    QCOMPARE(errors.count(), 0);
    QCOMPARE(a.sync().error(), std::nullopt);
    QCOMPARE(a.sync().status(), QStringLiteral("等待解锁后同步"));
    // What was downloaded has not been written. Sync stays on, and the status says that it waits
    // for the unlock.
    QCOMPARE(a.device->fileBytes(), before);
    QVERIFY(a.sync().enabled());
}

void CloudSyncTest::accountChangeBetweenTheChecksFails()
{
    const QString user = freshUser();
    // Taken from the same server, so only the account changes under the running pass, not the
    // address.
    const QString other = freshUser();
    CloudMachine a(m_server.url(), user);
    CloudMachine b(m_server.url(), user);
    connectTwo(a, b);
    b.device->add(QStringLiteral("from B"));
    runToEnd(b.sync().syncNow());
    // The pass starts under the right account and finds another one after its download, so a check
    // made only at the start would not notice.
    a.transport->after = [&](const QString& op) {
        if (op == QLatin1String("download")) a.signInAs(other);
    };
    runToEnd(a.sync().syncNow());
    QCOMPARE(a.sync().error(), std::optional<QString>(CloudVaultError::messageFor(CloudVaultError::accountChanged)));
    QCOMPARE(a.sync().status(), failedStatus);
    // The merge had already reached this device.
    QCOMPARE(itemNames(a.device->contentOnDisk()), QStringList(QStringLiteral("from B")));
    QVERIFY(a.sync().enabled());

    // While the other account is signed in every pass fails at once, before downloading.
    a.transport->after = nullptr;
    // The hook is gone, but the other account is still signed in, so this pass fails on the
    // account it finds at its start.
    a.device->add(QStringLiteral("later"));
    runToEnd(a.sync().syncNow());
    QCOMPARE(a.sync().error(), std::optional<QString>(CloudVaultError::messageFor(CloudVaultError::accountChanged)));
    // Signing the first account in again lets the next pass through.
    a.signInAs(user);
    // The error left no lasting mark: without connecting again, the pass goes through under the
    // first account.
    runToEnd(a.sync().syncNow());
    QCOMPARE(a.sync().error(), std::nullopt);
    QCOMPARE(a.sync().status(), synced);
}

void CloudSyncTest::threeConflictingSavesGiveTheRetryText()
{
    const QString user = freshUser();
    CloudMachine a(m_server.url(), user);
    CloudMachine b(m_server.url(), user);
    connectTwo(a, b);
    a.device->add(QStringLiteral("from A"));
    // Between each of A's downloads and its upload, B saves first.
    int round = 0;
    // B's whole pass runs inside A's: the wait in the hook returns only when B has uploaded, so
    // A's upload that follows is based on an outdated record. B uses its own transport, so this
    // hook is not entered again by B's download.
    a.transport->after = [&](const QString& op) {
        if (op != QLatin1String("download")) return;
        b.device->add(QStringLiteral("from B %1").arg(++round));
        QCoro::Task<> pass = b.sync().syncNow();
        AwaitTask::wait(std::move(pass));
    };
    runToEnd(a.sync().syncNow());
    // One download per try: A tries three times, meets a newer record each time and then gives up
    // with the text below.
    QCOMPARE(round, 3);
    QCOMPARE(a.sync().error(), std::optional<QString>(QStringLiteral("另一台设备刚更新了密码库，请稍后重试同步。")));
    QCOMPARE(a.sync().status(), failedStatus);

    // Nothing was lost; the next passes bring both sides together.
    a.transport->after = nullptr;
    // This needs the hook removed; otherwise B would add another item during each of A's passes
    // and the two would not settle.
    syncAll({&a, &b});
    expectConverged({&a, &b});
    QCOMPARE(itemNames(b.model().content()), QStringList({QStringLiteral("from A"), QStringLiteral("from B 1"),
                                                          QStringLiteral("from B 2"), QStringLiteral("from B 3")}));
}

void CloudSyncTest::pauseAndResume()
{
    const QString user = freshUser();
    CloudMachine a(m_server.url(), user);
    CloudMachine b(m_server.url(), user);
    connectTwo(a, b);
    b.sync().pause();
    QCOMPARE(b.sync().status(), QStringLiteral("已暂停同步，资料仍保留在设备和云端中"));
    QVERIFY(!b.sync().enabled());

    a.device->add(QStringLiteral("from A"));
    runToEnd(a.sync().syncNow());
    // Counted after A's upload, when there is something for B to fetch. From here B's save and its
    // explicit syncNow() must not add a request.
    const int requests = m_server.requestCount();
    b.device->add(QStringLiteral("from B while paused"));
    runToEnd(b.sync().syncNow());
    // Leaves time for a pass that starts late, so that it would show in the count.
    QTest::qWait(200);
    QCOMPARE(m_server.requestCount(), requests);
    QCOMPARE(itemNames(b.model().content()), QStringList(QStringLiteral("from B while paused")));

    // Still paused after a relaunch.
    b.device->rebuild();
    b.device->reopen();
    QCOMPARE(b.sync().status(), QStringLiteral("已暂停同步"));
    QVERIFY(!b.sync().enabled());

    // Connecting again merges against the old baseline and switches sync back on.
    runToEnd(b.sync().enable());
    QCOMPARE(b.sync().error(), std::nullopt);
    QCOMPARE(b.sync().status(), synced);
    QVERIFY(b.sync().enabled());
    syncAll({&a, &b});
    expectConverged({&a, &b});
    // Each side added an item while they were apart. Both remain, without conflict copies.
    QCOMPARE(itemNames(a.model().content()),
             QStringList({QStringLiteral("from A"), QStringLiteral("from B while paused")}));
}

void CloudSyncTest::deletedItemStaysDeletedAfterAFailedUpload()
{
    const QString user = freshUser();
    CloudMachine a(m_server.url(), user);
    CloudMachine b(m_server.url(), user);
    const VaultItem shared = makeItem(QStringLiteral("shared"), QStringLiteral("base"));
    connectTwo(a, b, {shared});
    const VaultItem gone = a.device->add(QStringLiteral("gone"));
    a.device->edit(shared.id, [](VaultItem& i) { i.notes = QStringLiteral("edit A"); });
    // The record now holds "gone" and A's text of "shared", neither of which B has seen.
    runToEnd(a.sync().syncNow());

    // B merges A's changes, but its own upload fails on the server.
    b.device->add(QStringLiteral("local"));
    // Set up only after the download, because the download asks for the same attachment and would
    // use up the single failure. This way B merges first and its upload is what fails.
    b.transport->after = [&](const QString& op) {
        if (op == QLatin1String("download")) QVERIFY(m_server.failRequests(503, QStringLiteral("encryptedVault"), 1));
    };
    runToEnd(b.sync().syncNow());
    // Removed so that the downloads in syncAll() do not arm the failure again.
    b.transport->after = nullptr;
    QCOMPARE(b.sync().status(), failedStatus);
    // The merge reached B although the upload failed, so B now really has an item to delete.
    QVERIFY(b.device->item(gone.id));

    // B then deletes "gone" for good and edits "shared" again.
    b.model().removeItem(gone.id, false);
    b.model().removeItem(gone.id, true);
    b.device->edit(shared.id, [](VaultItem& i) { i.notes = QStringLiteral("edit B after A"); });
    syncAll({&b, &a});
    expectConverged({&a, &b});
    // B must count the version it merged as already seen. Measured against the older one, "gone"
    // would look like a new item from the cloud and come back, and the two edits of "shared" would
    // clash and leave a copy.
    QCOMPARE(itemNames(a.model().content()), QStringList({QStringLiteral("local"), QStringLiteral("shared")}));
    QCOMPARE(a.device->item(shared.id)->notes, QStringLiteral("edit B after A"));
}

void CloudSyncTest::unreadableServerIdentityFailsOnlyThatPass()
{
    const QString user = freshUser();
    const QString unreachable = CloudVaultError::messageForCloudCode(CloudError::serviceUnavailable);

    // During the connect: the connect fails and records nothing; the next one records the account's own name.
    CloudMachine a(m_server.url(), user);
    a.device->openVault(contentWith({}), QUuid::createUuid());
    // Fails just one request to the server's root, the one that reads its identity; requests for
    // the vault itself are not touched.
    QVERIFY(m_server.failPath(503, QStringLiteral("/"), 1));
    runToEnd(a.sync().enable());
    QCOMPARE(a.sync().error(), std::optional<QString>(unreachable));
    // No checkpoint may remain from the failed connect, or an account name made up without the
    // server's identity could be stored in it.
    QCOMPARE(a.sync().checkpoint(), std::nullopt);
    runToEnd(a.sync().enable());
    QCOMPARE(a.sync().error(), std::nullopt);
    QCOMPARE(a.sync().status(), synced);
    // A separate transport works out the account name afresh, so the stored name is compared with
    // one that did not go through the failure.
    CouchVaultTransport elsewhere(a.account, InfoDictionary(QVariantMap{}), {});
    QCOMPARE(a.sync().checkpoint()->account, AwaitTask::wait(elsewhere.accountIdentifier()));

    // During a pass: that pass fails with the network text, the next one goes through.
    a.device->add(QStringLiteral("after the failure"));
    QVERIFY(m_server.failPath(503, QStringLiteral("/"), 1));
    runToEnd(a.sync().syncNow());
    QCOMPARE(a.sync().error(), std::optional<QString>(unreachable));
    QCOMPARE(a.sync().status(), failedStatus);
    // A failed pass does not switch sync off, so the next one needs no new connect.
    QVERIFY(a.sync().enabled());
    runToEnd(a.sync().syncNow());
    QCOMPARE(a.sync().error(), std::nullopt);
    QCOMPARE(a.sync().status(), synced);
    expectConverged({&a});
}

void CloudSyncTest::retriesMakeNoDuplicateConflictCopies()
{
    const QString user = freshUser();
    CloudMachine a(m_server.url(), user);
    CloudMachine b(m_server.url(), user);
    const VaultItem shared = makeItem(QStringLiteral("共享"), QStringLiteral("original"));
    connectTwo(a, b, {shared});

    // Both change the same item; B's version sorts first and keeps the item, A's becomes the one copy.
    a.device->edit(shared.id, [](VaultItem& i) { i.notes = QStringLiteral("z from A"); });
    b.device->edit(shared.id, [](VaultItem& i) { i.notes = QStringLiteral("a from B"); });
    // B's edit is in the cloud before A starts, so A's first try already meets the conflict and
    // makes a copy.
    runToEnd(b.sync().syncNow());
    // Twice, between A's download and its upload, B changes the item again and saves first.
    int round = 0;
    a.transport->after = [&](const QString& op) {
        // Stops after two rounds because a pass gives up after three conflicting saves: A's first
        // two uploads are refused and the third goes through.
        if (op != QLatin1String("download") || round == 2) return;
        ++round;
        b.device->edit(shared.id, [&](VaultItem& i) { i.notes = QStringLiteral("a from B, round %1").arg(round); });
        QCoro::Task<> pass = b.sync().syncNow();
        AwaitTask::wait(std::move(pass));
    };
    runToEnd(a.sync().syncNow());
    a.transport->after = nullptr;
    QCOMPARE(round, 2);
    QCOMPARE(a.sync().error(), std::nullopt);

    syncAll({&a, &b});
    expectConverged({&a, &b});
    QStringList names = itemNames(a.model().content());
    // A merged three times, once per try, yet there is one copy. Each try must therefore not add
    // another copy for the same conflicting edit.
    QCOMPARE(names, QStringList({QStringLiteral("共享"), QStringLiteral("共享（冲突副本）")}));
    QCOMPARE(namesWithNote(a.model().content(), QStringLiteral("z from A")),
             QStringList{QStringLiteral("共享（冲突副本）")});
    // The original holds B's last text, not one from an earlier round, so the final merge used the
    // newest download.
    QCOMPARE(namesWithNote(a.model().content(), QStringLiteral("a from B, round 2")),
             QStringList{QStringLiteral("共享")});
}

void CloudSyncTest::clusterConflictKeepsBothEdits_data()
{
    QTest::addColumn<bool>("compacted");
    QTest::newRow("common revision kept") << false;
    QTest::newRow("common revision compacted away") << true;
}

void CloudSyncTest::clusterConflictKeepsBothEdits()
{
    QFETCH(bool, compacted);
    const QString user = freshUser();
    CloudMachine a(m_server.url(), user);
    CloudMachine b(m_server.url(), user);
    const VaultItem first = makeItem(QStringLiteral("first"), QStringLiteral("original"));
    const VaultItem second = makeItem(QStringLiteral("second"), QStringLiteral("original"));
    connectTwo(a, b, {first, second});
    // The revision both machines start from. Both uploads below continue it, and it is the one
    // looked for after compaction.
    const QString common = a.cloud->lastRecord()->changeTag;

    // A and B edit different items and sync at the same moment; each reaches another node of a cluster, and both
    // uploads are accepted on the same revision.
    a.device->edit(first.id, [](VaultItem& i) { i.notes = QStringLiteral("from A"); });
    b.device->edit(second.id, [](VaultItem& i) { i.notes = QStringLiteral("from B"); });
    // A's complete pass runs between B's download and B's upload, so both devices have built their
    // changes on the common revision.
    b.transport->after = [&](const QString& op) {
        if (op != QLatin1String("download")) return;
        b.transport->after = nullptr;
        QCoro::Task<> pass = a.sync().syncNow();
        AwaitTask::wait(std::move(pass));
    };
    // Stands in for the other node: B's bytes are written as a second successor of the expected
    // revision, where a normal upload would be refused as outdated. An empty result means that the
    // write failed, and B is told so.
    b.transport->acceptElsewhere = [&](const QByteArray& bytes, const QString& expected) {
        return !writeRevisionAfter(m_server, user, cloudUserPassword(), expected, bytes).isEmpty();
    };
    runToEnd(b.sync().syncNow());
    // Later uploads take the normal way again, so the passes below settle the conflict under the
    // usual revision check.
    b.transport->acceptElsewhere = nullptr;
    QCOMPARE(a.sync().error(), std::nullopt);
    QCOMPARE(b.sync().error(), std::nullopt);
    // The server picks one of the two leaves as the current one and lists the other as
    // conflicting, hence one and not two.
    QCOMPARE(conflictingRevisions(m_server, user, cloudUserPassword()).size(), 1);
    if (compacted) {
        // The server keeps only the two leaves: the revision they both continue is gone.
        const auto compact = m_server.adminRequest(
            "POST", QStringLiteral("/%1/_compact").arg(CouchServer::userDatabase(user)), "{}", "application/json");
        // 202 only says that compaction was started. The loop below therefore asks for the common
        // revision until the server answers 404.
        QVERIFY2(compact.status == 202 || compact.status == 200, compact.body.constData());
        QTRY_COMPARE(
            m_server.request("GET", vaultRecordPath(user) + QStringLiteral("?rev=") + common, user, cloudUserPassword())
                .status,
            404);
    }

    // One pass of each device: both edits everywhere, and the record has a single history again.
    runToEnd(a.sync().syncNow());
    QCOMPARE(a.sync().error(), std::nullopt);
    runToEnd(b.sync().syncNow());
    QCOMPARE(b.sync().error(), std::nullopt);
    for (CloudMachine* m : {&a, &b}) {
        const VaultContent& content = m->model().content();
        // Only the edits are counted here, not the item names, because conflict copies are allowed
        // in this case.
        if (compacted) {
            // Without the common revision A cannot tell B's old text from an edit: both versions stay.
            QVERIFY(namesWithNote(content, QStringLiteral("from A")).size() == 1);
            QVERIFY(namesWithNote(content, QStringLiteral("from B")).size() == 1);
        } else {
            // With the common revision at hand the merge sees that each side changed a different
            // item, so each text sits in its own item and no copy appears.
            QCOMPARE(namesWithNote(content, QStringLiteral("from A")), QStringList{QStringLiteral("first")});
            QCOMPARE(namesWithNote(content, QStringLiteral("from B")), QStringList{QStringLiteral("second")});
            QCOMPARE(itemNames(content), QStringList({QStringLiteral("first"), QStringLiteral("second")}));
        }
    }
    // Having both edits is not enough: the losing leaf must be gone as well, or the server would
    // go on reporting a conflict.
    QCOMPARE(conflictingRevisions(m_server, user, cloudUserPassword()), QStringList());
    syncAll({&a, &b});
    expectConverged({&a, &b});
}

void CloudSyncTest::drippingServerEndsThePassWithItsMessage()
{
    const QString user = freshUser();
    // Two seconds of silence would fail a request; a small vault may take at most about two seconds in all.
    CloudMachine a(m_server.url(), user, std::chrono::milliseconds(600000), std::chrono::milliseconds(2000),
                   1024 * 1024);
    a.device->openVault(contentWith({makeItem(QStringLiteral("kept"))}), QUuid::createUuid());
    runToEnd(a.sync().enable());
    QCOMPARE(a.sync().status(), synced);

    a.device->add(QStringLiteral("waiting"));
    // Set up after the first sync, so the connect runs at full speed. Bytes keep coming, so the
    // limit on silence alone would not end the request; the limit on the whole answer has to.
    QVERIFY(m_server.dripRequests(100, QStringLiteral("encryptedVault")));
    runToEnd(a.sync().syncNow());
    QCOMPARE(a.sync().error(),
             std::optional<QString>(CloudVaultError::messageForCloudCode(CloudError::networkFailure)));
    QCOMPARE(a.sync().status(), failedStatus);
    // The pass must really be over, not just show an error, or the next one could not start.
    QVERIFY(!a.sync().running());

    QVERIFY(m_server.clearFault());
    runToEnd(a.sync().syncNow());
    QCOMPARE(a.sync().error(), std::nullopt);
    // The item added before the failure has now reached the cloud as well.
    expectConverged({&a});
}

// Gives the tests an application object with an event loop but no window system; timers, network
// answers and the waits above depend on that loop.
QTEST_GUILESS_MAIN(CloudSyncTest)
#include "tst_cloud_sync.moc"
