#pragma once

#include "AwaitTask.h"
#include "ClusterRevisions.h"
#include "CouchServer.h"
#include "SyncFixture.h"

#include "platform/CloudAccount.h"
#include "platform/CloudPasswordSource.h"
#include "platform/InfoDictionary.h"
#include "sync/CouchVaultTransport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

// Passes every call on to the real transport and lets the test act right after a call answered, before the sync
// controller sees the answer (to lock, switch accounts or let another device save at that moment).
class HookedTransport final : public CloudVaultTransport {
public:
    explicit HookedTransport(std::shared_ptr<CloudVaultTransport> inner)
        : inner(std::move(inner))
    {
    }

    QCoro::Task<QString> accountIdentifier() override
    {
        QCoro::Task<QString> asking = inner->accountIdentifier();
        QString answer = co_await asking;
        if (after) after(QStringLiteral("account"));
        co_return answer;
    }
    QCoro::Task<std::optional<CloudSnapshot>> download() override
    {
        QCoro::Task<std::optional<CloudSnapshot>> downloading = inner->download();
        std::optional<CloudSnapshot> answer = co_await downloading;
        if (after) after(QStringLiteral("download"));
        co_return answer;
    }
    QCoro::Task<void> upload(QByteArray bytes, std::optional<QString> expectedVersion) override
    {
        if (expectedVersion && acceptElsewhere && acceptElsewhere(bytes, *expectedVersion)) {
            if (after) after(QStringLiteral("upload"));
            co_return;
        }
        QCoro::Task<void> uploading = inner->upload(std::move(bytes), std::move(expectedVersion));
        co_await uploading;
        if (after) after(QStringLiteral("upload"));
    }

    std::shared_ptr<CloudVaultTransport> inner;
    std::function<void(const QString& operation)> after;
    // When set and it answers true, a conditional upload was taken by another node of a cluster that had not seen
    // newer writes (see writeRevisionAfter) and succeeds without reaching the inner transport.
    std::function<bool(const QByteArray& bytes, const QString& expectedVersion)> acceptElsewhere;
};

inline const QString& cloudUserPassword()
{
    static const QString p = QStringLiteral("cloud-user-password");
    return p;
}

// One machine signed in to the test server: its account file, its real transport and a device on it.
struct CloudMachine {
    QTemporaryDir home;
    QUrl server;
    std::shared_ptr<CloudAccount> account;
    std::shared_ptr<CouchVaultTransport> cloud;
    std::shared_ptr<HookedTransport> transport;
    std::unique_ptr<SyncDevice> device;

    // The long default debounce leaves the passes to the test.
    CloudMachine(const QUrl& serverUrl, const QString& user,
                 std::chrono::milliseconds debounce = std::chrono::milliseconds(600000),
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(20000),
                 qint64 minimumBytesPerSecond = CouchVaultTransport::Options{}.minimumBytesPerSecond)
        : server(serverUrl)
    {
        signInAs(user);
        account =
            std::make_shared<CloudAccount>(accountFile(), std::make_shared<FixedCloudPassword>(cloudUserPassword()));
        QDir().mkpath(home.path() + QStringLiteral("/tmp"));
        CouchVaultTransport::Options options;
        options.timeout = timeout;
        options.minimumBytesPerSecond = minimumBytesPerSecond;
        options.temporaryFolder = home.path() + QStringLiteral("/tmp");
        cloud = std::make_shared<CouchVaultTransport>(account, InfoDictionary(QVariantMap{}), options);
        transport = std::make_shared<HookedTransport>(cloud);
        device = std::make_unique<SyncDevice>(transport, debounce);
    }

    QString accountFile() const { return home.path() + QStringLiteral("/cloud-account.json"); }
    void signInAs(const QString& user)
    {
        QFile f(accountFile());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write the account file");
        f.write(QJsonDocument(QJsonObject{{"server", server.toString()}, {"user", user}}).toJson());
    }

    AppModel& model() { return device->model(); }
    VaultSyncController& sync() { return device->sync(); }
    // The cloud vault as this machine's account sees it now.
    std::optional<CloudSnapshot> cloudSnapshot()
    {
        CouchVaultTransport reader(account, InfoDictionary(QVariantMap{}), {});
        return AwaitTask::wait(reader.download());
    }
};
