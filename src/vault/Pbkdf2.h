#pragma once

#include <QByteArray>
#include <cstddef>

namespace Pbkdf2 {
// PBKDF2 (RFC 8018) with HMAC-SHA256; false when the derivation fails.
bool hmacSha256(const QByteArray& password, const QByteArray& salt, unsigned iterations, unsigned char* out,
                size_t outLength);
} // namespace Pbkdf2
