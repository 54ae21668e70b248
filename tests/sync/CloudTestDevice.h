/*
 * Gives a test the local side of a real cloud transport: account file, password source and
 * temporary folder, kept in one throwaway directory. The constructor settles the account file
 * before building the account on its path, then hands that account to the transport. The free
 * functions make inputs: an info dictionary that names a container, and vault bytes to upload.
 */
#pragma once

#include "platform/CloudAccount.h"
#include "platform/CloudPasswordSource.h"
#include "platform/InfoDictionary.h"
#include "sync/CouchVaultTransport.h"
#include "vault/VaultEnvelope.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <chrono>
#include <memory>

// A password store that holds nothing.
class NoCloudPassword : public CloudPasswordSource {
public:
    QCoro::Task<std::optional<QString>> password(QUrl, QString) override { co_return std::nullopt; }
};

// One machine signed in to the cloud: its own account file, temporary folder and transport.
struct CloudTestDevice {
    // Declared first and so destroyed last: the transport and account are gone before the
    // directory is removed.
    QTemporaryDir home;
    std::shared_ptr<CloudAccount> account;
    std::unique_ptr<CouchVaultTransport> transport;

    QString temporaryFolder() const { return home.path() + QStringLiteral("/tmp"); }

    // An empty server signs nobody in (no account file); an empty optional password means none is stored.
    CloudTestDevice(const QUrl& server, const QString& user, std::optional<QString> password, InfoDictionary info,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(30000))
    {
        const QString file = home.path() + QStringLiteral("/cloud-account.json");
        if (!server.isEmpty()) {
            QFile f(file);
            if (f.open(QIODevice::WriteOnly))
                f.write(QJsonDocument(QJsonObject{{"server", server.toString()}, {"user", user}}).toJson());
        }
        std::shared_ptr<CloudPasswordSource> passwords;
        if (password)
            passwords = std::make_shared<FixedCloudPassword>(*password);
        else
            passwords = std::make_shared<NoCloudPassword>();
        account = std::make_shared<CloudAccount>(file, passwords);
        // QTemporaryDir creates only its own directory, so this subfolder has to be made
        // separately.
        QDir().mkpath(temporaryFolder());
        CouchVaultTransport::Options options;
        options.timeout = timeout;
        options.temporaryFolder = temporaryFolder();
        transport = std::make_unique<CouchVaultTransport>(account, std::move(info), options);
    }

    QStringList leftoverTemporaryFiles() const
    {
        // Hidden is needed to list dot files too. Subfolders are not reported, and a missing
        // folder gives an empty list just as an empty one does.
        return QDir(temporaryFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
};

inline InfoDictionary containerInfo(const QString& container)
{
    return InfoDictionary(QVariantMap{{QString::fromLatin1(InfoDictionary::cloudContainerKey), container}});
}

// A structurally valid sealed vault (random content), padded with JSON whitespace to `size` bytes when given.
inline QByteArray testEnvelope(qsizetype size = 0)
{
    QByteArray salt(32, Qt::Uninitialized);
    QByteArray ciphertext(96, Qt::Uninitialized);
    // Filling works in 4-byte words, 8 for the salt and 24 for the ciphertext. Both sizes must
    // stay multiples of 4, or the last bytes would remain uninitialized.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(ciphertext.data()), ciphertext.size() / 4);
    QByteArray bytes = VaultEnvelope(QUuid::createUuid(), 600000, salt, ciphertext).encode();
    // A size below the encoded length leaves the bytes as they are, so the result can be longer
    // than asked but never shorter.
    if (size > bytes.size()) bytes.append(QByteArray(size - bytes.size(), ' '));
    return bytes;
}
