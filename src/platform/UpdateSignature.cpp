/*
 * Decodes Base64 keys and signatures to fixed-size bytes and checks Ed25519 signatures with
 * OpenSSL. Both decoders go through strictBase64, which accepts one spelling per value, and then
 * test the size. verify tests the sizes again because it hands raw pointers with fixed lengths to
 * OpenSSL.
 */
#include "platform/UpdateSignature.h"

#include <openssl/evp.h>

#include <memory>

namespace {

std::optional<QByteArray> strictBase64(const QByteArray& text)
{
    // "QQ==" is accepted; "QR==" also decodes to the byte "A" but re-encodes as "QQ==" and is
    // refused.
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    // Re-encoding must give the same text: no missing padding, no stray bits.
    if (decoded.decoded.toBase64() != text) return std::nullopt;
    return *decoded;
}

} // namespace

std::optional<QByteArray> UpdateSignature::decodePublicKey(const QString& base64)
{
    // Checked before toLatin1, which cannot represent every character. A key of 32 bytes takes 44
    // characters, the last one "=".
    for (const QChar c : base64) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('+') && c != QLatin1Char('/') &&
            c != QLatin1Char('=')) {
            return std::nullopt;
        }
    }
    auto key = strictBase64(base64.toLatin1());
    if (!key || key->size() != 32) return std::nullopt;
    return key;
}

std::optional<QByteArray> UpdateSignature::decodeSignature(const QByteArray& text)
{
    auto signature = strictBase64(text.trimmed());
    if (!signature || signature->size() != 64) return std::nullopt;
    return signature;
}

bool UpdateSignature::verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.constData()), 32),
        &EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 hashes internally, so no digest is named and the message is passed in one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Failures can be 0 or negative, hence the comparison with 1.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()), 64,
                            reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size())) == 1;
}
