#pragma once

#include <QByteArray>
#include <QString>

// How the session turns failures into the messages it publishes.
namespace SessionErrors {
// Inside a catch handler: the message of the exception being handled (a VaultError's fixed text,
// a file-system error's description, else the invalid-format text).
QString currentMessage();
// The whole vault file, refused past the envelope size limit. Throws FileSystemError or VaultError.
QByteArray readVaultFile(const QString& path);
} // namespace SessionErrors
