#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class VaultLock;

// The only writer of the vault file. Every write is checked, atomic and owner-only.
class VaultDisk {
public:
    explicit VaultDisk(QString url)
        : m_url(std::move(url))
    {
    }
    // A disk that writes only while it holds `lock` (taking it when it is free) and otherwise throws
    // FileSystemError with VaultLock::inUseMessage().
    VaultDisk(QString url, std::shared_ptr<VaultLock> lock)
        : m_url(std::move(url))
        , m_lock(std::move(lock))
    {
    }

    const QString& url() const { return m_url; }
    QString backupFolder() const;

    // Only a regular file up to the largest envelope is read; anything else throws VaultError::invalidFormat without
    // waiting on it, except a symbolic link: FileSystemError with linkedVaultMessage(). Throws FileSystemError
    // otherwise.
    QByteArray read() const;
    bool exists() const;
    // Throws VaultError::tooLarge for bytes past the envelope size limit (nothing is written),
    // VaultError::invalidFormat for bytes that are not an envelope, FileSystemError otherwise. The previous file
    // must be a regular file of at most the envelope size, not a link. A write that fails leaves "Backups" as it
    // was.
    void write(const QByteArray& bytes, bool backup) const;
    // Writes a new vault file; fails (FileSystemError with EEXIST) if one appeared meanwhile.
    void writeNew(const QByteArray& bytes) const;
    // Writes a vault restored from a backup in place of whatever the path holds (a damaged or oversized file, a
    // folder, a link, ...), which goes into "Backups" unread. Throws like write(); a failure leaves the path and
    // "Backups" as they were.
    void writeRestored(const QByteArray& bytes) const;

    // What opening a vault file that is a symbolic link says.
    static QString linkedVaultMessage(const QString& path);

    // Removes what a save that was killed left behind: our temporary files (".<name>.XXXXXX") of the vault file
    // and of the other files in its folder, and of the copies in "Backups". Only for the holder of the vault's lock.
    void removeLeftoverTemporaryFiles() const;

    // The name of a backup copy: seconds since 1970 with a fraction, "-", an uppercase UUID, ".orvessavault".
    static QString backupFileName(double secondsSince1970);

private:
    static void refuseOversized(const QByteArray& bytes);
    QString m_url;
    std::shared_ptr<VaultLock> m_lock;
};

namespace SafeFile {
// Creates the folder and missing parents; the folders it creates get 0700.
void makeFolder(const QString& path);
// Writes the bytes to a 0600 temporary file beside `path`, fsyncs it, renames it over `path`
// (or, with exclusive, links it into place so an existing file is never replaced) and fsyncs the folder.
void writeAtomically(const QString& path, const QByteArray& bytes, bool exclusive = false);
QByteArray readAll(const QString& path, qsizetype maximumBytes = -1);
// Like readAll, but only a regular file that is not a symbolic link (with followLinks, one a link may lead to);
// a pipe or a device is refused without waiting on it.
QByteArray readRegularFile(const QString& path, qsizetype maximumBytes, bool followLinks = false);
// Whether a read failed because of what the path is (too large, a pipe, a device), not an I/O error.
bool isNotAVaultFile(int err);
// Whether nothing is at `path` or a regular file is (following links); asks without opening it.
bool isRegularOrMissing(const QString& path);
// A Chinese description of an errno value for the file-system errors users see.
QString describe(const QString& action, int err);
} // namespace SafeFile
