// The size limit of the cloud vault's asset, at its edges, against the real server.
#include "AwaitTask.h"
#include "CloudTestDevice.h"
#include "CouchServer.h"

#include "sync/CloudVaultError.h"

#include <QJsonDocument>
#include <QTest>

namespace {
// Sends and fetches envelopes at 52428800 bytes and one byte above, to pin down on which side of
// the limit the transport refuses. One server and one account, set up in initTestCase, serve the
// whole run, while each test names a container of its own and so starts without a record. Request
// counts taken around a call tell whether a refusal came before or after traffic.
const QString user = QStringLiteral("carol");
const QString password = QStringLiteral("carol-pw");
// 50 * 1024 * 1024 bytes, written out here rather than taken from the transport, so that a changed
// limit there fails initTestCase.
constexpr qsizetype limit = 52428800;
} // namespace

class CloudAssetLimitsTest : public QObject {
    Q_OBJECT

    CouchServer server;

    // Two devices made with the same container name reach the same record, which lets one read
    // what the other wrote.
    std::unique_ptr<CloudTestDevice> device(const QString& container)
    {
        return std::make_unique<CloudTestDevice>(server.url(), user, password, containerInfo(container));
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(CouchVaultTransport::maximumAssetBytes, qint64(limit));
        QVERIFY(server.start());
        QVERIFY(server.addUser(user, password));
    }

    void assetOfExactlyTheLimitRoundTrips()
    {
        auto writer = device(QStringLiteral("limits.exact"));
        const QByteArray bytes = testEnvelope(limit);
        QCOMPARE(bytes.size(), limit);
        AwaitTask::wait(writer->transport->upload(bytes, std::nullopt));

        auto reader = device(QStringLiteral("limits.exact"));
        const auto snapshot = AwaitTask::wait(reader->transport->download());
        QVERIFY(snapshot);
        QCOMPARE(snapshot->bytes.size(), limit);
        QVERIFY(snapshot->bytes == bytes);
        QCOMPARE(snapshot->version, writer->transport->lastRecord()->changeTag);
        QCOMPARE(writer->leftoverTemporaryFiles(), QStringList());
    }

    void uploadAboveTheLimitIsRefusedUnsent()
    {
        auto d = device(QStringLiteral("limits.upload"));
        // 52428801 bytes, the smallest size that has to be refused.
        const QByteArray bytes = testEnvelope(limit + 1);
        const int before = server.requestCount();
        try {
            AwaitTask::wait(d->transport->upload(bytes, std::nullopt));
            QFAIL("an upload above the limit went through");
        } catch (const CloudVaultError& e) {
            QCOMPARE(e.errorCase(), CloudVaultError::invalidData);
        }
        QCOMPARE(server.requestCount(), before);
        QCOMPARE(d->leftoverTemporaryFiles(), QStringList());
        // Nothing was saved, so the transport must not believe that it knows a record.
        QVERIFY(!d->transport->lastRecord());
    }

    void storedAssetAboveTheLimitIsInvalidData()
    {
        auto d = device(QStringLiteral("limits.download"));
        AwaitTask::wait(d->transport->upload(testEnvelope(), std::nullopt));
        const QString version = d->transport->lastRecord()->changeTag;

        // Another client, not bound by the limit, stores a larger asset.
        const QString path =
            QStringLiteral("/%1/limits.download:OrvessaEncryptedVault:primary-vault-v1/encryptedVault?rev=%2")
                .arg(CouchServer::userDatabase(user), version);
        // The PUT names the current revision, so the server accepts it and moves the record to a
        // newer revision that d has not seen.
        const auto put =
            server.request("PUT", path, user, password, testEnvelope(limit + 1), "application/octet-stream");
        QVERIFY2(put.status == 201, put.body.constData());

        const int before = server.requestCount();
        try {
            AwaitTask::wait(d->transport->download());
            QFAIL("an asset above the limit was accepted");
        } catch (const CloudVaultError& e) {
            QCOMPARE(e.errorCase(), CloudVaultError::invalidData);
        }
        // The record's description gave the size away: its bytes were never fetched.
        QCOMPARE(server.requestCount(), before + 1);
        // The failed download does not take over the newer revision: the tag is still that of d's
        // own upload.
        QCOMPARE(d->transport->lastRecord()->changeTag, version);
    }

    void cleanupTestCase() { server.stop(); }
};

QTEST_GUILESS_MAIN(CloudAssetLimitsTest)
#include "tst_cloudassetlimits.moc"
