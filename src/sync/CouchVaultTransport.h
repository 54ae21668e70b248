#pragma once

#include "platform/CloudDatabase.h"
#include "platform/InfoDictionary.h"
#include "sync/CloudVaultTransport.h"

#include <chrono>
#include <memory>
#include <optional>

// Keeps the sealed vault as the asset of one record of the user's private cloud database; the record's change
// tag is the version that makes uploads conditional. Retries nothing; does not guard against overlapping calls.
class CouchVaultTransport : public CloudVaultTransport {
public:
    static constexpr qint64 maximumAssetBytes = 52428800;
    static inline const QString recordType = QStringLiteral("OrvessaEncryptedVault");
    static inline const QString recordName = QStringLiteral("primary-vault-v1");
    static inline const QString assetField = QStringLiteral("encryptedVault");
    static inline const QString defaultContainer = QStringLiteral("iCloud.cn.corvane.orvessa");

    struct Options {
        std::chrono::milliseconds timeout{30000};
        // With the timeout, bounds how long one request may take for its allowed size (CloudDatabase::Options).
        qint64 minimumBytesPerSecond = CloudDatabase::Options{}.minimumBytesPerSecond;
        // Where the upload's temporary asset file is written; empty means the user's temporary folder.
        QString temporaryFolder;
    };

    // The signed-in account of this machine and the application's information dictionary.
    CouchVaultTransport();
    CouchVaultTransport(std::shared_ptr<CloudAccount> account, InfoDictionary info, Options options);
    ~CouchVaultTransport() override;

    QCoro::Task<QString> accountIdentifier() override;
    QCoro::Task<std::optional<CloudSnapshot>> download() override;
    QCoro::Task<void> upload(QByteArray bytes, std::optional<QString> expectedVersion) override;

    // The record as last fetched or saved, with its change tag; nothing before that or after a download that found
    // no record.
    const std::optional<CloudRecord>& lastRecord() const { return m_lastRecord; }

    // The signed-in account this transport uses; its accountChanged signal is the account-changed notification.
    const std::shared_ptr<CloudAccount>& account() const { return m_account; }

    // The container identifier: the dictionary's "OrvessaCloudContainer" when it is a text, else the default.
    static QString containerIdentifier(const InfoDictionary& info);
    // The container this transport uses; resolved on first use and kept.
    QString container();

    static void removeTemporaryFile(const QString& path);

private:
    CloudDatabase& database();
    // The record's asset bytes, checked: present, within the size limit, of the size described, an envelope.
    QCoro::Task<QByteArray> assetOf(CloudRecord record);

    std::shared_ptr<CloudAccount> m_account;
    InfoDictionary m_info;
    Options m_options;
    std::unique_ptr<CloudDatabase> m_database;
    std::optional<CloudRecord> m_lastRecord;
};
