/*
 * Stores the encrypted vault as the asset of one cloud record and guards each replacement with the
 * record's change tag. download() checks the envelope, collects conflicting revisions and their
 * common ancestor, and keeps the fetched record in m_lastRecord. upload() with an expected version
 * works only from that kept record, so a download or an earlier upload on the same object must
 * come first. Database errors with a meaning for the sync engine become CloudVaultError; the
 * others pass through unchanged.
 */
#include "sync/CouchVaultTransport.h"

#include "platform/CloudError.h"
#include "sync/CloudVaultError.h"
#include "sync/DigestHex.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultDisk.h"
#include "vault/VaultError.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>

namespace {

// Removes the upload's temporary file when the upload ends, however it ends.
class TemporaryFile {
public:
    explicit TemporaryFile(QString path)
        : m_path(std::move(path))
    {
    }
    // Removing a file that was never created merely fails quietly, so this also suits an upload
    // that stopped before writing.
    ~TemporaryFile() { CouchVaultTransport::removeTemporaryFile(m_path); }
    // A copy would delete the file while the other object still needs it.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

} // namespace

CouchVaultTransport::CouchVaultTransport()
    : CouchVaultTransport(std::make_shared<CloudAccount>(), InfoDictionary::main(), Options{})
{
}

CouchVaultTransport::CouchVaultTransport(std::shared_ptr<CloudAccount> account, InfoDictionary info,
                                               Options options)
    : m_account(std::move(account))
    , m_info(std::move(info))
    , m_options(std::move(options))
{
}

CouchVaultTransport::~CouchVaultTransport() = default;

QString CouchVaultTransport::containerIdentifier(const InfoDictionary& info)
{
    return info.text(QString::fromLatin1(InfoDictionary::cloudContainerKey)).value_or(defaultContainer);
}

CloudDatabase& CouchVaultTransport::database()
{
    // The database is created on first use and kept, so all calls share one object and its options
    // are set once.
    if (!m_database) {
        CloudDatabase::Options options;
        options.timeout = m_options.timeout;
        options.minimumBytesPerSecond = m_options.minimumBytesPerSecond;
        m_database = std::make_unique<CloudDatabase>(containerIdentifier(m_info), m_account, options);
    }
    return *m_database;
}

QString CouchVaultTransport::container()
{
    return database().containerIdentifier();
}

void CouchVaultTransport::removeTemporaryFile(const QString& path)
{
    QFile::remove(path);
}

QCoro::Task<QString> CouchVaultTransport::accountIdentifier()
{
    CloudDatabase& db = database();
    const CloudAccountStatus status = co_await db.accountStatus();
    if (status != CloudAccountStatus::available) {
        // An account file that others could have written is refused: say why instead of "not signed in".
        if (const std::optional<QString> refused = m_account->refusal()) throw FileSystemError(*refused, EACCES);
        throw CloudVaultError(CloudVaultError::notSignedIn);
    }
    const QString name = co_await db.userRecordName();
    // The digest depends on the name alone, so devices with the same account get the same text
    // without handling the name itself.
    co_return DigestHex::sha256(name.toUtf8());
}

QCoro::Task<std::optional<CloudSnapshot>> CouchVaultTransport::download()
{
    CloudDatabase& db = database();
    std::optional<CloudRecord> fetched;
    try {
        fetched = co_await db.fetchRecord(recordType, recordName);
    } catch (const CloudError& error) {
        // An unknown item means that no vault is stored yet, which is an answer and not a failure.
        if (error.code() != CloudError::unknownItem) throw;
    }
    if (!fetched) {
        // Forgetting the old record makes an upload that still expects its version fail with
        // `changed`.
        m_lastRecord.reset();
        co_return std::nullopt;
    }

    QCoro::Task<QByteArray> reading = assetOf(*fetched);
    const QByteArray bytes = co_await reading;
    CloudSnapshot snapshot{bytes, fetched->changeTag, {}, {}};
    if (fetched->conflicts.isEmpty()) {
        m_lastRecord = std::move(fetched);
        co_return snapshot;
    }

    // Each conflicting revision is a whole vault of its own, checked like the current one. The revisions all
    // leaves share tell where they diverged.
    std::optional<CloudRecord> other;
    QByteArray otherBytes;
    QStringList shared;
    try {
        QCoro::Task<CloudRecord> fetchingHistory = db.fetchRecord(recordType, recordName, fetched->changeTag, true);
        other = co_await fetchingHistory;
        shared = other->history;
    } catch (const CloudError& error) {
        // If the current revision is gone by now, `shared` stays empty and no ancestor is looked
        // for.
        if (error.code() != CloudError::unknownItem) throw;
    }
    QStringList taken;
    for (const QString& revision : fetched->conflicts) {
        other.reset();
        try {
            QCoro::Task<CloudRecord> fetchingOther = db.fetchRecord(recordType, recordName, revision, true);
            other = co_await fetchingOther;
        } catch (const CloudError& error) {
            // Ended meanwhile by another device.
            if (error.code() != CloudError::unknownItem) throw;
        }
        // A revision that has ended is neither handed to the caller nor noted in `taken`.
        if (!other) continue;
        QCoro::Task<QByteArray> readingOther = assetOf(*other);
        otherBytes = co_await readingOther;
        snapshot.conflicts.append(otherBytes);
        taken.append(revision);
        const QStringList history = other->history;
        // Keeps only what this leaf descends from too, in the old order. From c3, b2, a1 and a
        // leaf with d3, b2, a1 there remain b2, a1, and the first, b2, is where they diverged.
        // This relies on histories listing the newest revision first.
        shared.removeIf([&history](const QString& revision) { return !history.contains(revision); });
    }
    // upload() deletes the revisions listed here, so the list must hold only those whose bytes the
    // caller received; deleting others would lose their changes.
    fetched->conflicts = taken;

    if (!taken.isEmpty() && !shared.isEmpty()) {
        other.reset();
        try {
            QCoro::Task<CloudRecord> fetchingBase = db.fetchRecord(recordType, recordName, shared.first());
            other = co_await fetchingBase;
        } catch (const CloudError& error) {
            // Compacted away: the caller merges without it.
            if (error.code() != CloudError::unknownItem) throw;
        }
        if (other) {
            try {
                // The ancestor only helps the merge, so one that fails the checks is left out
                // instead of failing the download. Database errors other than the one assetOf()
                // translates still reach the caller.
                QCoro::Task<QByteArray> readingBase = assetOf(*other);
                otherBytes = co_await readingBase;
                snapshot.ancestor = otherBytes;
            } catch (const CloudVaultError&) {
            } catch (const VaultError&) {
            }
        }
    }

    m_lastRecord = std::move(fetched);
    co_return snapshot;
}

// The record is taken by value, so the coroutine owns its copy while it is suspended and the
// caller may change or reset its own.
QCoro::Task<QByteArray> CouchVaultTransport::assetOf(CloudRecord record)
{
    const auto asset = record.assets.constFind(assetField);
    if (asset == record.assets.cend() || record.changeTag.isEmpty())
        throw CloudVaultError(CloudVaultError::invalidData);
    const qint64 size = *asset;
    // The announced size is checked before the transfer, so an empty or oversized asset is refused
    // without fetching it.
    if (size <= 0 || size > maximumAssetBytes) throw CloudVaultError(CloudVaultError::invalidData);

    QByteArray bytes;
    try {
        QCoro::Task<QByteArray> fetching = database().fetchAsset(record, assetField, size);
        bytes = co_await fetching;
    } catch (const CloudError& error) {
        if (error.code() == CloudError::limitExceeded) throw CloudVaultError(CloudVaultError::invalidData);
        throw;
    }
    // A transfer that is shorter or longer than announced is refused. The decoding after it is
    // done for its check alone; its result is dropped.
    if (bytes.size() != size) throw CloudVaultError(CloudVaultError::invalidData);
    (void)VaultCrypto::decodeEnvelope(bytes);
    co_return bytes;
}

QCoro::Task<void> CouchVaultTransport::upload(QByteArray bytes, std::optional<QString> expectedVersion)
{
    // A record's asset holds at most this much; a larger vault could never be downloaded again.
    if (bytes.size() > maximumAssetBytes) throw CloudVaultError(CloudVaultError::invalidData);
    (void)VaultCrypto::decodeEnvelope(bytes);

    CloudRecord record;
    if (expectedVersion) {
        // The tag alone isn't enough, since the save needs the whole record with its conflicts. If
        // the kept record has tag 5-x and the caller expects 4-y, this fails before anything is
        // written or sent.
        if (!m_lastRecord || m_lastRecord->changeTag != *expectedVersion)
            throw CloudVaultError(CloudVaultError::changed);
        record = *m_lastRecord;
    } else {
        // The empty change tag marks a record to be created, not replaced.
        record = CloudRecord{recordType, recordName, {}, {}, {}, {}};
    }

    const QString folder = m_options.temporaryFolder.isEmpty() ? QDir::tempPath() : m_options.temporaryFolder;
    // The random name keeps uploads running side by side from sharing a file. The object lives
    // until the coroutine ends, so the file is still there while saveRecord() works with its path.
    TemporaryFile file(folder + QStringLiteral("/orvessa-") +
                       QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".encrypted"));
    SafeFile::writeAtomically(file.path(), bytes);
    if (!QFile::setPermissions(file.path(), QFile::ReadOwner | QFile::WriteOwner))
        throw FileSystemError(SafeFile::describe(QStringLiteral("设置临时文件权限"), EPERM), EPERM);

    CloudDatabase& db = database();
    std::optional<CloudRecord> saved;
    try {
        saved = co_await db.saveRecord(record, assetField, file.path());
    } catch (const CloudError& error) {
        // Another device saved first; the caller has to download and merge before it tries again.
        if (error.code() == CloudError::serverRecordChanged) throw CloudVaultError(CloudVaultError::changed);
        throw;
    }
    if (!saved) throw CloudVaultError(CloudVaultError::invalidData);
    // These are deleted only after the save has succeeded, so a failed save leaves them in the
    // store to be merged later. For a new record the list is empty.
    const QStringList superseded = record.conflicts;
    // Set before the deletion, so that if deleting throws, the next upload can still start from
    // the version just saved.
    m_lastRecord = std::move(saved);
    // The uploaded vault took the conflicting revisions in (the caller merged the snapshot that listed them).
    QCoro::Task<void> ending = db.deleteRevisions(recordType, recordName, superseded);
    co_await ending;
}
