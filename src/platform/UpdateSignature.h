#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Ed25519 signatures of update feeds and archives.
namespace UpdateSignature {
// The 32 key bytes of a standard Base64 text without any other character, else nothing.
std::optional<QByteArray> decodePublicKey(const QString& base64);
// A detached signature file: Base64 of 64 bytes, surrounding blanks allowed.
std::optional<QByteArray> decodeSignature(const QByteArray& text);
bool verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);
} // namespace UpdateSignature
