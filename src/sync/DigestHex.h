#pragma once

#include <QByteArray>
#include <QString>

namespace DigestHex {
// The SHA-256 of the bytes as 64 lowercase hexadecimal digits.
QString sha256(const QByteArray& bytes);
} // namespace DigestHex
