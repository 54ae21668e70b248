// The cloud vault transport against a real CouchDB-compatible server on 127.0.0.1.
#include "AwaitTask.h"
#include "CloudTestDevice.h"
#include "ClusterRevisions.h"
#include "CouchServer.h"

#include "platform/CloudError.h"
#include "sync/CloudVaultError.h"
#include "vault/VaultError.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Drives the transport through account checks, uploads and downloads, and watches the bytes
// returned, the version kept in lastRecord() and the number of requests sent. An upload names the
// version it builds on, or none to create the record; a version that is not current ends as
// changed, and the device has to download before it can save. Server and users are shared by the
// whole run, so container() derives a record's place from the running test and row. A fault set on
// the server stays until it is cleared, which init() does before every test.
const QString alice = QStringLiteral("alice");
const QString alicePassword = QStringLiteral("alice-pw-1");
const QString bob = QStringLiteral("bob");
const QString bobPassword = QStringLiteral("bob-pw-2");

// Runs the call and returns a copy of the exception if it is an Error, or nothing if the call ends
// normally. An exception of another type is not caught and leaves the test function, so the
// template argument is itself part of what a test checks. Callers verify that the result is set
// before they read its code.
template <typename Error, typename F> std::optional<Error> failure(F&& call)
{
    try {
        call();
    } catch (const Error& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

// The server lives as long as the test object, and records written by one test stay on it. A test
// that reused the container of another would find a record where its first upload expects none.
class CouchVaultTransportTest : public QObject {
    Q_OBJECT

    CouchServer server;

    QString container() const
    {
        // Characters other than ASCII letters and digits become "-", so the row "503, download" of
        // faultsMapToCodes uses the container test.faultsMapToCodes.503--download. Row names that
        // differ just in such characters would share a record. A test without rows has an empty
        // tag, and its container name ends in a dot.
        QString tag = QString::fromLatin1(QTest::currentDataTag())
                          .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("-"));
        return QStringLiteral("test.%1.%2").arg(QString::fromLatin1(QTest::currentTestFunction()), tag);
    }

    // Every call makes a device of its own, but calls within one test and row get the same
    // container, so devices of the same user meet at one record. The server's address is read at
    // the time of the call.
    std::unique_ptr<CloudTestDevice> device(const QString& user = alice, const QString& password = alicePassword,
                                            std::chrono::milliseconds timeout = 30000ms)
    {
        return std::make_unique<CloudTestDevice>(server.url(), user, password, containerInfo(container()), timeout);
    }

    // Path of the vault record for requests that go around the transport. It has to match the
    // document name the transport uses, or such a write would land beside the record instead of
    // replacing it.
    QString documentPath(const QString& user, const QString& containerID) const
    {
        return QStringLiteral("/%1/%2:OrvessaEncryptedVault:primary-vault-v1")
            .arg(CouchServer::userDatabase(user), containerID);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
        QVERIFY(server.addUser(alice, alicePassword));
        QVERIFY(server.addUser(bob, bobPassword));
    }

    // A failed check leaves its test function early, possibly with a fault still set; clearing it
    // here keeps the next test from failing for that reason.
    void init() { QVERIFY(server.clearFault()); }

    void accountIdentifierIsStablePerAccountAndServer()
    {
        auto first = device();
        auto second = device();
        const QString id = AwaitTask::wait(first->transport->accountIdentifier());
        // The anchors admit exactly 64 lowercase hex digits, the form of a SHA-256 digest, so
        // neither the user name nor the address can stand in the identifier as plain text.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(id).hasMatch());
        QCOMPARE(AwaitTask::wait(second->transport->accountIdentifier()), id);
        QCOMPARE(AwaitTask::wait(first->transport->accountIdentifier()), id);

        // Another address of the same server names the same account.
        QUrl viaName = server.url();
        // Only the host's spelling changes while the server behind it stays the same, so an
        // identifier made from the address text would differ here.
        viaName.setHost(QStringLiteral("localhost"));
        CloudTestDevice other(viaName, alice, alicePassword, containerInfo(container()));
        QCOMPARE(AwaitTask::wait(other.transport->accountIdentifier()), id);

        auto bobs = device(bob, bobPassword);
        // The server is the same, so the user has to be part of the identifier.
        QVERIFY(AwaitTask::wait(bobs->transport->accountIdentifier()) != id);

        // Switching the account file to another user is announced and changes the identifier.
        QSignalSpy changed(first->transport->account().get(), &CloudAccount::accountChanged);
        // The file is rewritten in place: its path stays the same, and just the content now names
        // Bob.
        QFile file(first->transport->account()->path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{"server", server.url().toString()}, {"user", bob}}).toJson());
        file.close();
        // The change is noticed through the event loop, which QTRY_COMPARE keeps running while it
        // waits.
        QTRY_COMPARE(changed.size(), 1);
        // The first device was made with Alice's password while its file now names Bob, so a new
        // transport reads the same file together with Bob's password.
        auto sameMachine = std::make_unique<CouchVaultTransport>(
            std::make_shared<CloudAccount>(file.fileName(), std::make_shared<FixedCloudPassword>(bobPassword)),
            containerInfo(container()), CouchVaultTransport::Options{});
        // Two different account files for the same user give the same identifier: it follows the
        // account and not the device.
        QCOMPARE(AwaitTask::wait(sameMachine->accountIdentifier()),
                 AwaitTask::wait(bobs->transport->accountIdentifier()));
    }

    void accountIdentifierWithoutAccount_data()
    {
        QTest::addColumn<bool>("accountFile");
        QTest::addColumn<bool>("passwordStored");
        QTest::newRow("no account file") << false << true;
        QTest::newRow("no stored password") << true << false;
    }

    void accountIdentifierWithoutAccount()
    {
        QFETCH(bool, accountFile);
        QFETCH(bool, passwordStored);
        // An empty address stands for no account file and nullopt for no stored password, so each
        // row lacks exactly one half of the account.
        CloudTestDevice d(accountFile ? server.url() : QUrl(), alice,
                          passwordStored ? std::optional<QString>(alicePassword) : std::nullopt,
                          containerInfo(container()));
        const int before = server.requestCount();
        // accountIdentifier() reports the incomplete account as a CloudVaultError, whereas
        // download() below reports a CloudError. Callers that handle just one of the two types
        // would miss the other.
        const auto error = failure<CloudVaultError>([&] { AwaitTask::wait(d.transport->accountIdentifier()); });
        QVERIFY(error);
        QCOMPARE(error->errorCase(), CloudVaultError::notSignedIn);
        QCOMPARE(server.requestCount(), before);
        // The other operations fail as not authenticated, without a request either.
        const auto download = failure<CloudError>([&] { AwaitTask::wait(d.transport->download()); });
        QVERIFY(download);
        QCOMPARE(download->code(), int(CloudError::notAuthenticated));
        QCOMPARE(server.requestCount(), before);
    }

    void anAccountFileOthersCanWriteIsRefusedWithItsReason()
    {
        CloudTestDevice d(server.url(), alice, alicePassword, containerInfo(container()));
        const QString file = d.account->path();
        // Others may read and write the file now. Whoever can write it could point the sync at
        // another server or user.
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther));
        const int before = server.requestCount();
        const auto error = failure<FileSystemError>([&] { AwaitTask::wait(d.transport->accountIdentifier()); });
        QVERIFY(error);
        // The error repeats the reason that the account holds in refusal(), and the text names the
        // file, so the user learns which one to correct.
        QCOMPARE(error->description(), *d.account->refusal());
        QVERIFY(error->description().contains(file));
        QCOMPARE(server.requestCount(), before);

        // Once the file is writable by its owner alone the same device works again: the refusal is
        // not kept beyond its cause.
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(!AwaitTask::wait(d.transport->accountIdentifier()).isEmpty());
    }

    void wrongPasswordIsNotAuthenticated()
    {
        auto d = device(alice, QStringLiteral("not-the-password"));
        // The account is complete here, so it is the server that refuses. This arrives as a
        // CloudError and not as the CloudVaultError of an incomplete account, but both lead the
        // user to the same message.
        const auto error = failure<CloudError>([&] { AwaitTask::wait(d->transport->accountIdentifier()); });
        QVERIFY(error);
        QCOMPARE(error->code(), int(CloudError::notAuthenticated));
        QCOMPARE(CloudVaultError::messageForCloudCode(error->code()),
                 CloudVaultError::messageFor(CloudVaultError::notSignedIn));
    }

    void plainHttpToAnotherMachineIsRefused()
    {
        // The address belongs to a range reserved for documentation, so no real machine would
        // answer. The code badContainer shows that the address itself was refused; a failed
        // connection would give a network code.
        CloudTestDevice d(QUrl(QStringLiteral("http://192.0.2.1:5984")), alice, alicePassword,
                          containerInfo(container()));
        const auto error = failure<CloudError>([&] { AwaitTask::wait(d.transport->accountIdentifier()); });
        QVERIFY(error);
        QCOMPARE(error->code(), int(CloudError::badContainer));
    }

    void firstDownloadFindsNothingThenCreateOnce()
    {
        auto d = device();
        // A record that does not exist is a normal answer, an empty optional, and not an error.
        QVERIFY(!AwaitTask::wait(d->transport->download()));
        QVERIFY(!d->transport->lastRecord());

        const QByteArray bytes = testEnvelope();
        AwaitTask::wait(d->transport->upload(bytes, std::nullopt));
        QVERIFY(d->transport->lastRecord());
        // A successful upload leaves the new version in lastRecord(), so the device can save again
        // without downloading first.
        const QString version = d->transport->lastRecord()->changeTag;
        QVERIFY(!version.isEmpty());

        // A second create finds the record and loses.
        const auto error =
            failure<CloudVaultError>([&] { AwaitTask::wait(d->transport->upload(testEnvelope(), std::nullopt)); });
        QVERIFY(error);
        QCOMPARE(error->errorCase(), CloudVaultError::changed);
        // The lost create does not disturb what the transport knows: the tag is still that of its
        // own first save.
        QCOMPARE(d->transport->lastRecord()->changeTag, version);

        auto other = device();
        const auto snapshot = AwaitTask::wait(other->transport->download());
        QVERIFY(snapshot);
        QCOMPARE(snapshot->bytes, bytes);
        QCOMPARE(snapshot->version, version);
    }

    void conditionalUploadWithoutDownloadSendsNothing()
    {
        auto writer = device();
        AwaitTask::wait(writer->transport->upload(testEnvelope(), std::nullopt));
        const QString version = writer->transport->lastRecord()->changeTag;

        auto fresh = device();
        const int before = server.requestCount();
        // The version passed is the current one on the server, but this device never downloaded it
        // and has no record to hold it against. The transport refuses before sending, so a version
        // carried over from another device cannot stand in for a download.
        const auto error =
            failure<CloudVaultError>([&] { AwaitTask::wait(fresh->transport->upload(testEnvelope(), version)); });
        QVERIFY(error);
        QCOMPARE(error->errorCase(), CloudVaultError::changed);
        QCOMPARE(server.requestCount(), before);
        QVERIFY(!fresh->transport->lastRecord());
    }

    void staleVersionIsChangedUntilDownloadedAgain()
    {
        auto a = device();
        auto b = device();
        AwaitTask::wait(a->transport->upload(testEnvelope(), std::nullopt));
        const auto first = AwaitTask::wait(a->transport->download());
        QVERIFY(first);

        // Another device saves meanwhile.
        QVERIFY(AwaitTask::wait(b->transport->download()));
        const QByteArray theirs = testEnvelope();
        // Nothing was saved between the two downloads, so b's record has the same version as a's.
        AwaitTask::wait(b->transport->upload(theirs, first->version));

        // The version matches the record that a holds, so a cannot see the conflict by itself; it
        // comes to light at the server, where b's save has already taken the place of that
        // version.
        const auto error =
            failure<CloudVaultError>([&] { AwaitTask::wait(a->transport->upload(testEnvelope(), first->version)); });
        QVERIFY(error);
        QCOMPARE(error->errorCase(), CloudVaultError::changed);
        // The old tag stays in place after the refusal. Trying again without a download therefore
        // fails again and cannot overwrite b's bytes.
        QCOMPARE(a->transport->lastRecord()->changeTag, first->version);

        const auto second = AwaitTask::wait(a->transport->download());
        QVERIFY(second);
        QCOMPARE(second->bytes, theirs);
        QVERIFY(second->version != first->version);
        const QByteArray mine = testEnvelope();
        AwaitTask::wait(a->transport->upload(mine, second->version));
        QCOMPARE(AwaitTask::wait(b->transport->download())->bytes, mine);
    }

    void repeatedVersionFailsWithoutContactingServer()
    {
        auto d = device();
        AwaitTask::wait(d->transport->upload(testEnvelope(), std::nullopt));
        const auto snapshot = AwaitTask::wait(d->transport->download());
        AwaitTask::wait(d->transport->upload(testEnvelope(), snapshot->version));
        const QString saved = d->transport->lastRecord()->changeTag;
        QVERIFY(saved != snapshot->version);

        const int before = server.requestCount();
        // The upload before moved lastRecord() on from snapshot->version to saved. The mismatch is
        // visible on the device itself, and no request is needed to refuse.
        const auto error =
            failure<CloudVaultError>([&] { AwaitTask::wait(d->transport->upload(testEnvelope(), snapshot->version)); });
        QVERIFY(error);
        QCOMPARE(error->errorCase(), CloudVaultError::changed);
        QCOMPARE(server.requestCount(), before);
        // The saved version itself is accepted.
        AwaitTask::wait(d->transport->upload(testEnvelope(), saved));
    }

    void conflictingRevisionsAreReadAndEndedByTheNextUpload()
    {
        auto a = device();
        auto b = device();
        const QByteArray base = testEnvelope();
        AwaitTask::wait(a->transport->upload(base, std::nullopt));
        const QString common = a->transport->lastRecord()->changeTag;
        // A saves on that version, and another node of a cluster accepts a save of B on the same version.
        const QByteArray mine = testEnvelope();
        // Both this save and the next write build on common. If common is revision 1, two
        // revisions numbered 2 then stand side by side, and neither replaces the other.
        AwaitTask::wait(a->transport->upload(mine, common));
        const QByteArray theirs = testEnvelope();
        QVERIFY(!writeRevisionAfter(server, alice, alicePassword, common, theirs, container()).isEmpty());

        const auto snapshot = AwaitTask::wait(b->transport->download());
        QVERIFY(snapshot);
        // The server presents one of the two revisions as current, and the other is returned in
        // conflicts.
        QCOMPARE(snapshot->conflicts.size(), 1);
        // Which revision becomes current is the server's choice, so the test accepts mine and
        // theirs in either place.
        const QList<QByteArray> both{snapshot->bytes, snapshot->conflicts.first()};
        QVERIFY(both.contains(mine) && both.contains(theirs));
        // The ancestor holds the bytes of common, the last revision that both sides share, which
        // is what a three-way merge needs.
        QCOMPARE(snapshot->ancestor, std::optional<QByteArray>(base));
        QCOMPARE(b->transport->lastRecord()->changeTag, snapshot->version);

        // The upload on the current revision ends the other one.
        const QByteArray resolved = testEnvelope();
        AwaitTask::wait(b->transport->upload(resolved, snapshot->version));
        // Asked of the server directly, because a transport that merely stopped reporting the
        // other revision would pass the checks on the download.
        QCOMPARE(conflictingRevisions(server, alice, alicePassword, container()), QStringList());
        const auto after = AwaitTask::wait(a->transport->download());
        QCOMPARE(after->bytes, resolved);
        QVERIFY(after->conflicts.isEmpty());
        QVERIFY(!after->ancestor);
    }

    void unusableConflictingRevisionFailsTheDownload()
    {
        auto a = device();
        AwaitTask::wait(a->transport->upload(testEnvelope(), std::nullopt));
        const QString common = a->transport->lastRecord()->changeTag;
        AwaitTask::wait(a->transport->upload(testEnvelope(), common));
        QVERIFY(!writeRevisionAfter(server, alice, alicePassword, common, QByteArrayLiteral("not a vault"), container())
                     .isEmpty());
        const QString before = a->transport->lastRecord()->changeTag;
        // Whether the server presents the good or the broken revision as current does not matter:
        // the download fails as a whole. Returning just the good bytes would hide the other
        // revision, and the next upload would end it unread.
        const auto error = failure<VaultError>([&] { AwaitTask::wait(a->transport->download()); });
        QVERIFY(error);
        QCOMPARE(error->errorCase(), VaultError::invalidFormat);
        QCOMPARE(a->transport->lastRecord()->changeTag, before);
    }

    void usersAreKeptApart()
    {
        // Both devices use the same container name, so the user's database is all that keeps the
        // two records apart.
        auto a = device(alice, alicePassword);
        auto b = device(bob, bobPassword);
        const QByteArray alices = testEnvelope();
        AwaitTask::wait(a->transport->upload(alices, std::nullopt));

        // Alice's record is already stored by now; Bob still finds none and can create his own
        // below.
        QVERIFY(!AwaitTask::wait(b->transport->download()));
        const QByteArray bobs = testEnvelope();
        AwaitTask::wait(b->transport->upload(bobs, std::nullopt));

        QCOMPARE(AwaitTask::wait(a->transport->download())->bytes, alices);
        QCOMPARE(AwaitTask::wait(b->transport->download())->bytes, bobs);

        // Bob's credentials do not open Alice's database.
        const auto answer = server.request("GET", documentPath(alice, container()), bob, bobPassword);
        // Either status is a refusal, for credentials that are not accepted or for rights that are
        // lacking.
        QVERIFY2(answer.status == 401 || answer.status == 403, answer.body.constData());
    }

    void recordSurvivesServerRestart()
    {
        auto d = device();
        const QByteArray bytes = testEnvelope();
        AwaitTask::wait(d->transport->upload(bytes, std::nullopt));
        const QString version = d->transport->lastRecord()->changeTag;

        // The first device keeps the address it was made with, so its upload at the end also needs
        // the server to come back at the same address.
        QVERIFY(server.restart());
        auto later = device();
        const auto snapshot = AwaitTask::wait(later->transport->download());
        QVERIFY(snapshot);
        QCOMPARE(snapshot->bytes, bytes);
        QCOMPARE(snapshot->version, version);
        // The device from before the restart goes on where it stopped.
        AwaitTask::wait(d->transport->upload(testEnvelope(), version));
    }

    void unusableRecordKeepsLastRecord_data()
    {
        QTest::addColumn<QString>("attachment");
        QTest::addColumn<QByteArray>("content");
        // Tells which error the row expects. An asset that is absent, empty or stored under
        // another name is a CloudVaultError with invalidData; bytes that are there but form no
        // envelope are a VaultError with invalidFormat.
        QTest::addColumn<bool>("invalidFormat");
        QTest::newRow("empty asset") << QStringLiteral("encryptedVault") << QByteArray("") << false;
        QTest::newRow("asset under another field") << QStringLiteral("otherField") << testEnvelope() << false;
        QTest::newRow("no asset") << QString() << QByteArray() << false;
        QTest::newRow("not an envelope") << QStringLiteral("encryptedVault") << QByteArray("{\"hello\":1}") << true;
    }

    void unusableRecordKeepsLastRecord()
    {
        QFETCH(QString, attachment);
        QFETCH(QByteArray, content);
        QFETCH(bool, invalidFormat);

        auto d = device();
        AwaitTask::wait(d->transport->upload(testEnvelope(), std::nullopt));
        const auto good = AwaitTask::wait(d->transport->download());
        QVERIFY(good);

        // Another writer replaces the record by one that is not a usable vault record.
        QJsonObject document{{"_rev", good->version}};
        // A PUT replaces the whole document, so the old asset is gone from the new revision unless
        // it is listed here. With an empty attachment name the record has no asset at all.
        if (!attachment.isEmpty())
            document.insert(QStringLiteral("_attachments"),
                            QJsonObject{{attachment, QJsonObject{{"content_type", "application/octet-stream"},
                                                                 {"data", QString::fromLatin1(content.toBase64())}}}});
        // The document carries the current revision in _rev; without it the server would answer
        // 409 instead of 201.
        const auto put = server.request("PUT", documentPath(alice, container()), alice, alicePassword,
                                        QJsonDocument(document).toJson(), "application/json");
        QVERIFY2(put.status == 201, put.body.constData());

        if (invalidFormat) {
            const auto error = failure<VaultError>([&] { AwaitTask::wait(d->transport->download()); });
            QVERIFY(error);
            QCOMPARE(error->errorCase(), VaultError::invalidFormat);
        } else {
            const auto error = failure<CloudVaultError>([&] { AwaitTask::wait(d->transport->download()); });
            QVERIFY(error);
            QCOMPARE(error->errorCase(), CloudVaultError::invalidData);
        }
        QVERIFY(d->transport->lastRecord());
        // The server is one revision ahead now, but the tag stays at the last usable one. An
        // upload on it would end as changed instead of overwriting what the other writer stored.
        QCOMPARE(d->transport->lastRecord()->changeTag, good->version);
    }

    void oversizedRecordDescriptionIsRefused()
    {
        auto d = device();
        AwaitTask::wait(d->transport->upload(testEnvelope(), std::nullopt));
        const auto good = AwaitTask::wait(d->transport->download());

        // A document body far beyond what a vault record needs is not read.
        const QJsonObject document{{"_rev", good->version}, {"padding", QString(2 * 1024 * 1024, QLatin1Char('x'))}};
        // The padding alone is 2 * 1024 * 1024 = 2097152 characters, and the new revision has no
        // asset.
        const auto put = server.request("PUT", documentPath(alice, container()), alice, alicePassword,
                                        QJsonDocument(document).toJson(), "application/json");
        QVERIFY2(put.status == 201, put.body.constData());
        const auto error = failure<CloudError>([&] { AwaitTask::wait(d->transport->download()); });
        QVERIFY(error);
        // A record without an asset would otherwise be invalidData. The code limitExceeded shows
        // that the size stops the download before the content is judged.
        QCOMPARE(error->code(), int(CloudError::limitExceeded));
        QCOMPARE(d->transport->lastRecord()->changeTag, good->version);
    }

    void uploadOfNonEnvelopeWritesAndSendsNothing()
    {
        auto d = device();
        const int before = server.requestCount();
        // The bytes are checked before anything else happens, so neither a request nor a temporary
        // file remains from the attempt.
        const auto error = failure<VaultError>(
            [&] { AwaitTask::wait(d->transport->upload(QByteArray("not a vault"), std::nullopt)); });
        QVERIFY(error);
        QCOMPARE(error->errorCase(), VaultError::invalidFormat);
        QCOMPARE(server.requestCount(), before);
        QCOMPARE(d->leftoverTemporaryFiles(), QStringList());
    }

    void temporaryFileIsPrivateAndAlwaysRemoved()
    {
        auto d = device(alice, alicePassword, 60000ms);
        // The undisturbed case first: a finished upload leaves no file behind. It also creates the
        // record that the held upload below addresses.
        AwaitTask::wait(d->transport->upload(testEnvelope(), std::nullopt));
        QCOMPARE(d->leftoverTemporaryFiles(), QStringList());

        // Hold the next save on the server to look at the file while it is in flight.
        QVERIFY(server.delayRequests(60000, QStringLiteral("primary-vault-v1")));
        // The timeout of 60 seconds outlasts the 20 seconds allowed for the file to appear, so the
        // transport does not give up before the test has looked at it.
        auto snapshotless =
            std::make_unique<CloudTestDevice>(server.url(), alice, alicePassword, containerInfo(container()), 60000ms);
        bool finished = false;
        bool failed = false;
        // The pointers are copied into the coroutine's frame, so the transport and both flags have
        // to outlive the upload. Every exception is caught, which lets done be set on failure as
        // well; otherwise the wait for it would run into its time limit.
        auto upload = [](CouchVaultTransport* t, bool* done, bool* error) -> QCoro::Task<> {
            try {
                co_await t->upload(testEnvelope(), std::nullopt);
            } catch (...) {
                *error = true;
            }
            *done = true;
        };
        // A QCoro task starts at once and runs to its first suspension. Keeping it without
        // awaiting it lets the test go on while the server holds the request.
        QCoro::Task<> running = upload(snapshotless->transport.get(), &finished, &failed);
        QTRY_COMPARE_WITH_TIMEOUT(snapshotless->leftoverTemporaryFiles().size(), 1, 20000);
        const QString name = snapshotless->leftoverTemporaryFiles().constFirst();
        // The name contains a UUID in upper case, grouped 8-4-4-4-12, so that uploads running at
        // the same time do not write to the same file.
        QVERIFY2(
            QRegularExpression(
                QStringLiteral("^orvessa-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.encrypted$"))
                .match(name)
                .hasMatch(),
            qPrintable(name));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(snapshotless->temporaryFolder() + QLatin1Char('/') + name).constData(), &st),
                 0);
        // The mask removes the file type and keeps the nine permission bits; 0600 lets the owner
        // read and write and gives group and others nothing.
        QCOMPARE(st.st_mode & 0777, 0600u);

        // Clearing the fault drops the held request: the upload fails, and the file goes all the same.
        QVERIFY(server.clearFault());
        // Waits for the coroutine's end before reading failed, which is set just before finished.
        QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
        QVERIFY(failed);
        QCOMPARE(snapshotless->leftoverTemporaryFiles(), QStringList());
    }

    void containerComesFromInformationDictionary_data()
    {
        // A QVariant column can hold text, a number or nothing, so the rows cover an entry of the
        // wrong type as well as an absent one.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QVariant(QStringLiteral("iCloud.example.other"))
                              << QStringLiteral("iCloud.example.other");
        QTest::newRow("missing") << QVariant() << QStringLiteral("iCloud.cn.corvane.orvessa");
        // A value that is not text is not converted: 42 leads to the default container and not to
        // one named "42".
        QTest::newRow("number") << QVariant(42) << QStringLiteral("iCloud.cn.corvane.orvessa");
    }

    void containerComesFromInformationDictionary()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        QVariantMap values;
        // An invalid QVariant means that the key is left out altogether, not that it is stored
        // with an empty value.
        if (value.isValid()) values.insert(QString::fromLatin1(InfoDictionary::cloudContainerKey), value);
        const InfoDictionary info(values);
        QCOMPARE(CouchVaultTransport::containerIdentifier(info), expected);

        // The record lands under that container, apart from other containers' records.
        CloudTestDevice d(server.url(), bob, bobPassword, info);
        QCOMPARE(d.transport->container(), expected);
        const QString path = documentPath(bob, expected);
        // The rows "missing" and "number" lead to the same default container, so the second one
        // finds the record left by the first. It has to upload on that version, because a create
        // would end as changed.
        const auto existing = AwaitTask::wait(d.transport->download());
        AwaitTask::wait(
            d.transport->upload(testEnvelope(), existing ? std::optional(existing->version) : std::nullopt));
        const auto stored = server.request("GET", path, bob, bobPassword);
        QCOMPARE(stored.status, 200);
        // The version that the transport reports is the document's _rev, read here without the
        // transport.
        QCOMPARE(stored.json().value("_rev").toString(), d.transport->lastRecord()->changeTag);
    }

    void faultsMapToCodes_data()
    {
        // Holds "refuse", "delay" or an HTTP status as text; faultsMapToCodes() turns it into a
        // setting of the server.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("code");
        const QString offline =
            QStringLiteral("暂时无法连接云端，本机修改已保存。联网后解锁 App 会自动重试，也可点击“立即同步”。");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused, account")
            << QStringLiteral("refuse") << QStringLiteral("account") << int(CloudError::networkUnavailable) << offline;
        QTest::newRow("refused, download")
            << QStringLiteral("refuse") << QStringLiteral("download") << int(CloudError::networkUnavailable) << offline;
        // A server that takes the request but does not answer in time gives networkFailure, while
        // a refused connection gives networkUnavailable. The user sees the same text for both.
        QTest::newRow("timeout, account")
            << QStringLiteral("delay") << QStringLiteral("account") << int(CloudError::networkFailure) << offline;
        QTest::newRow("timeout, upload") << QStringLiteral("delay") << QStringLiteral("upload")
                                         << int(CloudError::networkFailure) << offline;
        QTest::newRow("503, download") << QStringLiteral("503") << QStringLiteral("download")
                                       << int(CloudError::serviceUnavailable) << offline;
        QTest::newRow("429, upload") << QStringLiteral("429") << QStringLiteral("upload")
                                     << int(CloudError::requestRateLimited) << offline;
        QTest::newRow("401, account") << QStringLiteral("401") << QStringLiteral("account")
                                      << int(CloudError::notAuthenticated)
                                      << CloudVaultError::messageFor(CloudVaultError::notSignedIn);
        QTest::newRow("401, download") << QStringLiteral("401") << QStringLiteral("download")
                                       << int(CloudError::notAuthenticated)
                                       << CloudVaultError::messageFor(CloudVaultError::notSignedIn);
        QTest::newRow("507, upload") << QStringLiteral("507") << QStringLiteral("upload")
                                     << int(CloudError::quotaExceeded)
                                     << QStringLiteral("云端空间不足，本机修改已保留。请清理空间后重试。");
        // serverRejectedRequest has no text of its own, so the general message shows its number,
        // 15, and not the HTTP status 500.
        QTest::newRow("500, download") << QStringLiteral("500") << QStringLiteral("download")
                                       << int(CloudError::serverRejectedRequest)
                                       << QStringLiteral(
                                              "云端暂不可用（15）。本机资料已保留，请检查容器、签名与网络。");
    }

    void faultsMapToCodes()
    {
        QFETCH(QString, fault);
        QFETCH(QString, operation);
        QFETCH(int, code);
        QFETCH(QString, message);

        // Two seconds here against the 30 seconds of the "delay" fault: the transport gives up
        // long before the server would answer.
        auto d = device(alice, alicePassword, 2000ms);
        // Saved before the fault is set, so that there is a version which the failing operation
        // must leave alone.
        AwaitTask::wait(d->transport->upload(testEnvelope(), std::nullopt));
        const QString version = d->transport->lastRecord()->changeTag;

        // Anything other than "refuse" and "delay" is read as a status: "503" makes the server
        // answer 503.
        if (fault == QLatin1StringView("refuse"))
            QVERIFY(server.refuseConnections());
        else if (fault == QLatin1StringView("delay"))
            QVERIFY(server.delayRequests(30000));
        else
            QVERIFY(server.failRequests(fault.toInt()));

        // Any name other than "account" and "download" runs the upload, so a misspelt operation in
        // a row would not be noticed here.
        const auto error = failure<CloudError>([&] {
            if (operation == QLatin1StringView("account"))
                AwaitTask::wait(d->transport->accountIdentifier());
            else if (operation == QLatin1StringView("download"))
                AwaitTask::wait(d->transport->download());
            else
                AwaitTask::wait(d->transport->upload(testEnvelope(), version));
        });
        QVERIFY(error);
        QCOMPARE(error->code(), code);
        QCOMPARE(CloudVaultError::messageForCloudCode(error->code()), message);
        QCOMPARE(d->transport->lastRecord()->changeTag, version);
        QCOMPARE(d->leftoverTemporaryFiles(), QStringList());

        // Once the fault is gone the same transport goes on.
        QVERIFY(server.clearFault());
        // The unchanged version also shows that a failed upload did not reach the record after
        // all.
        QCOMPARE(AwaitTask::wait(d->transport->download())->version, version);
    }

    void racingUploadsHaveOneWinner()
    {
        constexpr int clients = 8;
        auto seed = device();
        AwaitTask::wait(seed->transport->upload(testEnvelope(), std::nullopt));
        const QString base = seed->transport->lastRecord()->changeTag;

        std::vector<std::unique_ptr<CloudTestDevice>> devices;
        std::vector<QByteArray> payloads;
        for (int i = 0; i < clients; ++i) {
            devices.push_back(device());
            // Every client has to download for itself, since an upload on a version it does not
            // hold is refused unsent. No upload has started yet, so all of them get base.
            QCOMPARE(AwaitTask::wait(devices.back()->transport->download())->version, base);
            payloads.push_back(testEnvelope());
        }

        // All eight are in flight at once.
        struct Outcome {
            // Set last, whatever the result. If won and changed are both false by then, the upload
            // failed in some other way.
            bool done = false;
            bool won = false;
            bool changed = false;
        };
        // Created at its full size, because the coroutines keep pointers to the elements and a
        // growing vector would move them.
        std::vector<Outcome> outcomes(clients);
        // The bytes and the version are taken by value, so each coroutine owns its copies while it
        // is suspended.
        auto race = [](CouchVaultTransport* t, QByteArray bytes, QString version, Outcome* out) -> QCoro::Task<> {
            try {
                co_await t->upload(bytes, version);
                out->won = true;
            } catch (const CloudVaultError& e) {
                // A CloudVaultError of any other case leaves changed false and so does not count
                // as a proper loss.
                out->changed = e.errorCase() == CloudVaultError::changed;
            } catch (...) {
            }
            out->done = true;
        };
        // Holds the eight started tasks until the test ends; none is awaited, so they overlap.
        std::vector<QCoro::Task<>> tasks;
        for (int i = 0; i < clients; ++i)
            tasks.push_back(race(devices[size_t(i)]->transport.get(), payloads[size_t(i)], base, &outcomes[size_t(i)]));
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.done; }),
                                 120000);

        int winner = -1;
        for (int i = 0; i < clients; ++i) {
            const Outcome& o = outcomes[size_t(i)];
            // Exactly one flag may be set. A win gives true and false, a refusal false and true;
            // any other error leaves both false and fails here.
            QVERIFY2(o.won != o.changed, qPrintable(QStringLiteral("client %1 neither won nor lost cleanly").arg(i)));
            if (o.won) {
                // A second winner would find the index of the first here instead of -1.
                QCOMPARE(winner, -1);
                winner = i;
            } else {
                // A loser still holds base, so it cannot save before it has downloaded the
                // winner's version.
                QCOMPARE(devices[size_t(i)]->transport->lastRecord()->changeTag, base);
            }
        }
        QVERIFY(winner >= 0);

        // The winner's bytes are stored, as exactly one save after the base: nothing was overwritten unseen.
        const auto stored = AwaitTask::wait(seed->transport->download());
        QCOMPARE(stored->bytes, payloads[size_t(winner)]);
        QCOMPARE(stored->version, devices[size_t(winner)]->transport->lastRecord()->changeTag);
        // A revision reads as a number, "-" and a hash, and section() takes the number. With base
        // at 1 the stored version has to be 2; a second accepted save would have made it 3.
        QCOMPARE(stored->version.section(QLatin1Char('-'), 0, 0).toInt(),
                 base.section(QLatin1Char('-'), 0, 0).toInt() + 1);

        // Each loser gets its turn after downloading again.
        for (int i = 0; i < clients; ++i) {
            if (i == winner) continue;
            auto& t = devices[size_t(i)]->transport;
            // The losers go one after another, and each downloads the version saved by the one
            // before it, so its upload meets no conflict.
            const auto current = AwaitTask::wait(t->download());
            AwaitTask::wait(t->upload(payloads[size_t(i)], current->version));
        }
        // The winner's save and the seven that follow add eight: from a base of 1 the number ends
        // at 9. A lost or repeated save would give another sum.
        QCOMPARE(AwaitTask::wait(seed->transport->download())->version.section(QLatin1Char('-'), 0, 0).toInt(),
                 base.section(QLatin1Char('-'), 0, 0).toInt() + clients);
    }

    void cleanupTestCase() { server.stop(); }
};

QTEST_GUILESS_MAIN(CouchVaultTransportTest)
#include "tst_couchvaulttransport.moc"
