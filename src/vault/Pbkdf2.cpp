#include "vault/Pbkdf2.h"

#include <cstring>
#include <openssl/crypto.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t blockLength = 64;
constexpr size_t digestLength = 32;

// The low-level SHA-256 calls are deprecated in OpenSSL 3 but remain the only way to reach the bare block
// function (which dispatches to SHA-NI); EVP would cost a context set-up per HMAC.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void sha256Init(SHA256_CTX* c) { SHA256_Init(c); }
void sha256Update(SHA256_CTX* c, const unsigned char* data, size_t length) { SHA256_Update(c, data, length); }
void sha256Final(unsigned char* digest, SHA256_CTX* c) { SHA256_Final(digest, c); }
inline void sha256Block(SHA256_CTX* c, const unsigned char* block) { SHA256_Transform(c, block); }
#pragma GCC diagnostic pop

// Writes the eight state words as 32 big-endian bytes. The block function reads its input with 16-byte loads;
// storing the same way lets those loads be forwarded from the stores instead of stalling on them.
inline void storeBigEndian(unsigned char* out, const SHA_LONG* words)
{
#if defined(__SSE2__)
    for (int half = 0; half < 2; ++half) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 4 * half));
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xb1), 0xb1);
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * half), v);
    }
#else
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = static_cast<unsigned char>(words[i] >> 24);
        out[4 * i + 1] = static_cast<unsigned char>(words[i] >> 16);
        out[4 * i + 2] = static_cast<unsigned char>(words[i] >> 8);
        out[4 * i + 3] = static_cast<unsigned char>(words[i]);
    }
#endif
}

inline uint32_t loadBigEndian(const unsigned char* in)
{
    return (uint32_t(in[0]) << 24) | (uint32_t(in[1]) << 16) | (uint32_t(in[2]) << 8) | uint32_t(in[3]);
}

// Bytes 32..63 of a block that ends a message of 64 + 32 bytes: 0x80, zeros, the length 768 in bits.
void padFinalBlock(unsigned char* block)
{
    std::memset(block + digestLength, 0, blockLength - digestLength);
    block[digestLength] = 0x80;
    block[62] = 0x03;
}

} // namespace

namespace Pbkdf2 {

Derivation::~Derivation() { OPENSSL_cleanse(this, sizeof(*this)); }

void Derivation::setKey(const unsigned char* password, size_t passwordLength)
{
    std::memset(m_pad, 0, sizeof(m_pad));
    if (passwordLength > blockLength) {
        sha256Init(&m_work);
        sha256Update(&m_work, password, passwordLength);
        sha256Final(m_pad, &m_work);
    } else if (passwordLength > 0) {
        std::memcpy(m_pad, password, passwordLength);
    }
    for (unsigned char& b : m_pad) b ^= 0x36;
    sha256Init(&m_inner);
    sha256Update(&m_inner, m_pad, blockLength);
    for (unsigned char& b : m_pad) b ^= 0x36 ^ 0x5c;
    sha256Init(&m_outer);
    sha256Update(&m_outer, m_pad, blockLength);
}

void Derivation::deriveBlock(const unsigned char* salt, size_t saltLength, uint32_t index, unsigned iterations)
{
    // U1 = HMAC(P, S || INT(index)) through the general hash calls.
    const unsigned char counter[4] = {static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
                                      static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
    m_work = m_inner;
    if (saltLength > 0) sha256Update(&m_work, salt, saltLength);
    sha256Update(&m_work, counter, sizeof(counter));
    sha256Final(m_outerBlock, &m_work);
    m_work = m_outer;
    sha256Update(&m_work, m_outerBlock, digestLength);
    sha256Final(m_innerBlock, &m_work);
    padFinalBlock(m_innerBlock);
    padFinalBlock(m_outerBlock);
    for (int i = 0; i < 8; ++i) m_t[i] = loadBigEndian(m_innerBlock + 4 * i);

    // U2..Uc: one compression from each keyed state on a block whose layout never changes.
    for (unsigned round = 1; round < iterations; ++round) {
        std::memcpy(m_work.h, m_inner.h, sizeof(m_work.h));
        sha256Block(&m_work, m_innerBlock);
        storeBigEndian(m_outerBlock, m_work.h);
        std::memcpy(m_work.h, m_outer.h, sizeof(m_work.h));
        sha256Block(&m_work, m_outerBlock);
        storeBigEndian(m_innerBlock, m_work.h);
        for (int i = 0; i < 8; ++i) m_t[i] ^= m_work.h[i];
    }
    storeBigEndian(m_digest, m_t);
}

bool Derivation::run(const unsigned char* password, size_t passwordLength, const unsigned char* salt, size_t saltLength,
                     unsigned iterations, unsigned char* out, size_t outLength)
{
    if (iterations == 0 || outLength == 0 || out == nullptr) return false;
    if (outLength > size_t(0xffffffffu) * digestLength) return false; // RFC 8018: at most (2^32 - 1) blocks
    setKey(password, passwordLength);
    uint32_t index = 1;
    for (size_t done = 0; done < outLength; done += digestLength, ++index) {
        deriveBlock(salt, saltLength, index, iterations);
        const size_t n = outLength - done < digestLength ? outLength - done : digestLength;
        std::memcpy(out + done, m_digest, n);
    }
    return true;
}

bool hmacSha256(const QByteArray& password, const QByteArray& salt, unsigned iterations, unsigned char* out,
                size_t outLength)
{
    Derivation derivation;
    return derivation.run(reinterpret_cast<const unsigned char*>(password.constData()), size_t(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), size_t(salt.size()), iterations,
                          out, outLength);
}

} // namespace Pbkdf2
