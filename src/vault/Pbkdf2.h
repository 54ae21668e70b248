#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <openssl/sha.h>

namespace Pbkdf2 {

// PBKDF2 (RFC 8018) with HMAC-SHA256; false for zero iterations, an empty or oversized output.
bool hmacSha256(const QByteArray& password, const QByteArray& salt, unsigned iterations, unsigned char* out,
                size_t outLength);

// The working state of one derivation. Everything derived from the password (the keyed HMAC states, the
// pads, the running U and T values, the digest of a long password) lives here and only here, so the
// destructor's wipe covers all of it. Each iteration costs exactly two SHA-256 block compressions.
class alignas(64) Derivation {
public:
    Derivation() = default;
    ~Derivation();
    Derivation(const Derivation&) = delete;
    Derivation& operator=(const Derivation&) = delete;

    bool run(const unsigned char* password, size_t passwordLength, const unsigned char* salt, size_t saltLength,
             unsigned iterations, unsigned char* out, size_t outLength);

private:
    void setKey(const unsigned char* password, size_t passwordLength);
    void deriveBlock(const unsigned char* salt, size_t saltLength, uint32_t index, unsigned iterations);

    SHA256_CTX m_inner; // after absorbing key ^ ipad
    SHA256_CTX m_outer; // after absorbing key ^ opad
    SHA256_CTX m_work;
    unsigned char m_pad[64];        // the key (a long password's digest), zero-filled, then xored into the pads
    unsigned char m_innerBlock[64]; // U, then the padding of a 96-byte message
    unsigned char m_outerBlock[64]; // the inner digest, then the same padding
    unsigned char m_digest[32];     // T in output byte order
    uint32_t m_t[8];                // T in host word order
};

} // namespace Pbkdf2
