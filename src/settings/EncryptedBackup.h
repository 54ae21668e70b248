#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// An independent encrypted backup: the sealed vault file's bytes, unchanged.
struct EncryptedBackup {
    QByteArray data;

    // "Orvessa加密备份-" + the UTC calendar date as yyyy-MM-dd + ".orvessavault".
    static QString defaultFileName(const QDateTime& now);
    // Writes the bytes like the vault file itself: a 0600 temporary file beside the target, fsync'd, renamed
    // into place, so a crash or a full disk never leaves a truncated backup under the chosen name.
    // Throws FileSystemError.
    static void write(const QString& path, const QByteArray& data);
};
