/*
 * Names a backup after the UTC day and passes its bytes unchanged to the atomic writer, whose
 * exceptions reach the caller.
 */
#include "settings/EncryptedBackup.h"

#include "vault/VaultDisk.h"

#include <QTimeZone>

QString EncryptedBackup::defaultFileName(const QDateTime& now)
{
    const QString date = now.toTimeZone(QTimeZone::utc()).date().toString(QStringLiteral("yyyy-MM-dd"));
    return QStringLiteral("Orvessa加密备份-") + date + QStringLiteral(".orvessavault");
}

void EncryptedBackup::write(const QString& path, const QByteArray& data)
{
    SafeFile::writeAtomically(path, data);
}
