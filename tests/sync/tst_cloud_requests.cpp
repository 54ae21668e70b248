// What one request to the cloud database may cost: a server identity that cannot be read fails only that call, a
// hostile answer is cut off at the size the caller accepts, and a dripping one at its deadline.
#include "AwaitTask.h"
#include "CloudTestDevice.h"
#include "CouchServer.h"

#include "platform/CloudDatabase.h"
#include "platform/CloudError.h"

#include <QFile>
#include <QTest>
#include <QThread>

using namespace std::chrono_literals;

namespace {

const QString user = QStringLiteral("dora");
const QString password = QStringLiteral("dora-pw");
const QString container = QStringLiteral("test.requests");

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
qint64 memoryField(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// Starts a new peak of the resident set size at the current size.
bool resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

template <typename F> std::optional<CloudError> cloudFailure(F&& call)
{
    try {
        call();
    } catch (const CloudError& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

class CloudRequestsTest : public QObject {
    Q_OBJECT

    CouchServer server;
    std::unique_ptr<CloudTestDevice> device;

private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
        QVERIFY(server.addUser(user, password));
        device = std::make_unique<CloudTestDevice>(server.url(), user, password, containerInfo(container));
        AwaitTask::wait(device->transport->upload(testEnvelope(2000), std::nullopt));
    }

    void init() { QVERIFY(server.clearFault()); }

    void unreadableServerIdentityFailsOnlyThatCall_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        QTest::newRow("503") << 503 << int(CloudError::serviceUnavailable);
        QTest::newRow("500") << 500 << int(CloudError::serverRejectedRequest);
        QTest::newRow("429") << 429 << int(CloudError::requestRateLimited);
    }

    void unreadableServerIdentityFailsOnlyThatCall()
    {
        QFETCH(int, status);
        QFETCH(int, code);
        CloudTestDevice d(server.url(), user, password, containerInfo(container));
        const QString id = AwaitTask::wait(d.transport->accountIdentifier());

        QVERIFY(server.failPath(status, QStringLiteral("/"), 1));
        const auto error = cloudFailure([&] { AwaitTask::wait(d.transport->accountIdentifier()); });
        QVERIFY(error);
        QCOMPARE(error->code(), code);
        QCOMPARE(AwaitTask::wait(d.transport->accountIdentifier()), id);

        // A transport whose very first question meets the failure names the account like every other one.
        CloudTestDevice fresh(server.url(), user, password, containerInfo(container));
        QVERIFY(server.failPath(status, QStringLiteral("/"), 1));
        QVERIFY(cloudFailure([&] { AwaitTask::wait(fresh.transport->accountIdentifier()); }));
        QCOMPARE(AwaitTask::wait(fresh.transport->accountIdentifier()), id);
    }

    void floodIsCutAtTheAcceptedSize_data()
    {
        QTest::addColumn<QString>("match");
        QTest::addColumn<bool>("asset");
        QTest::addColumn<qint64>("cap");
        QTest::newRow("record answer") << QStringLiteral("primary-vault-v1") << false << qint64(1024 * 1024);
        QTest::newRow("asset") << QStringLiteral("encryptedVault") << true << qint64(2 * 1024 * 1024);
    }

    // The main thread is kept busy while the server floods, as a long merge or a slow disk would keep it.
    void floodIsCutAtTheAcceptedSize()
    {
        QFETCH(QString, match);
        QFETCH(bool, asset);
        QFETCH(qint64, cap);
        CloudDatabase::Options options;
        options.maximumReplyBytes = cap;
        CloudDatabase db(container, device->account, options);
        CloudRecord record = AwaitTask::wait(
            db.fetchRecord(QStringLiteral("OrvessaEncryptedVault"), QStringLiteral("primary-vault-v1")));

        QVERIFY(server.floodRequests(match, 300));
        QVERIFY(resetPeakMemory());
        const qint64 before = memoryField("VmRSS");
        QVERIFY(before > 0);
        std::optional<CloudError> error;
        {
            QCoro::Task<> call = [](CloudDatabase& db, CloudRecord record, bool asset, qint64 cap,
                                    std::optional<CloudError>& error) -> QCoro::Task<> {
                try {
                    if (asset) {
                        QCoro::Task<QByteArray> fetching = db.fetchAsset(record, QStringLiteral("encryptedVault"), cap);
                        (void)co_await fetching;
                    } else {
                        QCoro::Task<CloudRecord> fetching = db.fetchRecord(record.recordType, record.recordName);
                        (void)co_await fetching;
                    }
                } catch (const CloudError& e) {
                    error = e;
                }
            }(db, record, asset, cap, error);
            // The request goes out and its headers come back; then the body floods while nothing reads it.
            QTest::qWait(100);
            QThread::msleep(1500);
            AwaitTask::wait(std::move(call));
        }
        const qint64 peak = memoryField("VmHWM");
        QVERIFY(error);
        QCOMPARE(error->code(), int(CloudError::limitExceeded));
        const qint64 growth = peak - before;
        // A few MB for the chunks on their way (the sanitizer keeps freed ones a while) and the bookkeeping.
        QVERIFY2(growth < cap + 6 * 1024 * 1024,
                 qPrintable(QStringLiteral("memory grew by %1 bytes for a cap of %2").arg(growth).arg(cap)));
    }

    void drippingServerMeetsTheDeadline_data()
    {
        QTest::addColumn<QString>("match");
        QTest::newRow("session") << QStringLiteral("_session");
        QTest::newRow("asset") << QStringLiteral("encryptedVault");
    }

    void drippingServerMeetsTheDeadline()
    {
        QFETCH(QString, match);
        CloudDatabase::Options options;
        // Silence never lasts this long, but the whole answer may take at most about a second.
        options.timeout = 1000ms;
        options.maximumReplyBytes = 64 * 1024;
        options.minimumBytesPerSecond = 256 * 1024;
        CloudDatabase db(container, device->account, options);
        const CloudRecord record = AwaitTask::wait(
            db.fetchRecord(QStringLiteral("OrvessaEncryptedVault"), QStringLiteral("primary-vault-v1")));

        QVERIFY(server.dripRequests(100, match));
        const auto error = cloudFailure([&] {
            if (match == QLatin1StringView("_session"))
                (void)AwaitTask::wait(db.accountStatus());
            else
                (void)AwaitTask::wait(db.fetchAsset(record, QStringLiteral("encryptedVault"), 2000));
        });
        QVERIFY(error);
        QCOMPARE(error->code(), int(CloudError::networkFailure));

        // The next request, once the server answers again, goes through.
        QVERIFY(server.clearFault());
        QCOMPARE(AwaitTask::wait(db.fetchAsset(record, QStringLiteral("encryptedVault"), 2000)).size(), 2000);
    }

    void cleanupTestCase()
    {
        device.reset();
        server.stop();
    }
};

QTEST_GUILESS_MAIN(CloudRequestsTest)
#include "tst_cloud_requests.moc"
