#include "vault/VaultCrypto.h"

#include "vault/JsonWriter.h"
#include "vault/Pbkdf2.h"
#include "vault/VaultError.h"
#include "vault/VaultText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

constexpr char associatedDataTag[] = "ORVESS1|";
static_assert(sizeof(associatedDataTag) - 1 == 8);

[[noreturn]] void invalidFormat() { throw VaultError(VaultError::invalidFormat); }

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

class CipherError : public std::exception {
public:
    const char* what() const noexcept override { return "AES-GCM failure"; }
};

bool readInteger(const QJsonValue& v, double minimum, double maximum, double& out)
{
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < minimum || d > maximum) return false;
    out = d;
    return true;
}

} // namespace

QByteArray VaultEnvelope::encode() const
{
    JsonWriter w;
    w.beginObject();
    w.key("format");
    w.integer(format);
    w.key("vaultID");
    w.string(uuidText(vaultID));
    w.key("iterations");
    w.integer(iterations);
    w.key("salt");
    w.string(QString::fromLatin1(salt.toBase64()));
    w.key("ciphertext");
    w.string(QString::fromLatin1(ciphertext.toBase64()));
    w.endObject();
    return w.take();
}

namespace VaultCrypto {

std::optional<QByteArray> decodeBase64Strict(const QByteArray& text)
{
    const qsizetype n = text.size();
    if (n % 4 != 0) return std::nullopt;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
            || c == '/';
        if (c == '=') {
            if (i < n - 2) return std::nullopt;
            ++padding;
        } else if (!alphabet || padding > 0) {
            return std::nullopt;
        }
    }
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return std::move(result.decoded);
}

VaultEnvelope decodeEnvelope(const QByteArray& bytes)
{
    if (bytes.size() > maximumEnvelopeBytes) invalidFormat();
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) invalidFormat();
    const QJsonObject o = doc.object();

    double format = 0, iterations = 0;
    if (!readInteger(o.value(QLatin1StringView("format")), -9.3e18, 9.3e18, format)) invalidFormat();
    const QJsonValue idValue = o.value(QLatin1StringView("vaultID"));
    if (!idValue.isString()) invalidFormat();
    const auto vaultID = parseUuidText(idValue.toString());
    if (!vaultID) invalidFormat();
    if (!readInteger(o.value(QLatin1StringView("iterations")), 0, 4294967295.0, iterations)) invalidFormat();
    const QJsonValue saltValue = o.value(QLatin1StringView("salt"));
    const QJsonValue cipherValue = o.value(QLatin1StringView("ciphertext"));
    if (!saltValue.isString() || !cipherValue.isString()) invalidFormat();
    auto salt = decodeBase64Strict(saltValue.toString().toLatin1());
    auto ciphertext = decodeBase64Strict(cipherValue.toString().toLatin1());
    if (!salt || !ciphertext) invalidFormat();

    if (format != 1) invalidFormat();
    if (salt->size() != saltLength) invalidFormat();
    if (ciphertext->size() < nonceLength + tagLength) invalidFormat();
    if (iterations < minimumIterations || iterations > maximumIterations) invalidFormat();
    return VaultEnvelope(*vaultID, quint32(iterations), std::move(*salt), std::move(*ciphertext));
}

QByteArray deriveKey(const QString& password, const QByteArray& salt, quint32 iterations)
{
    if (salt.size() != saltLength || iterations < minimumIterations || iterations > maximumIterations)
        invalidFormat();
    QByteArray passwordBytes = password.toUtf8();
    QByteArray key(keyLength, Qt::Uninitialized);
    const bool ok = Pbkdf2::hmacSha256(passwordBytes, salt, iterations, reinterpret_cast<unsigned char*>(key.data()),
                                       size_t(key.size()));
    VaultText::wipe(passwordBytes);
    if (!ok) {
        VaultText::wipe(key);
        invalidFormat();
    }
    return key;
}

QByteArray randomBytes(int count)
{
    if (count < 0) throw VaultError(VaultError::randomFailure);
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        throw VaultError(VaultError::randomFailure);
    return out;
}

QByteArray associatedData(const QUuid& vaultID, quint32 iterations, const QByteArray& salt)
{
    QByteArray ad;
    ad.reserve(8 + 36 + 1 + 10 + 1 + salt.size());
    ad.append(associatedDataTag, 8);
    ad.append(uuidText(vaultID).toLatin1());
    ad.append('|');
    ad.append(QByteArray::number(iterations));
    ad.append('|');
    ad.append(salt);
    return ad;
}

QByteArray seal(const VaultContent& content, const QByteArray& key, const QUuid& vaultID, quint32 iterations,
                const QByteArray& salt)
{
    if (key.size() != keyLength) invalidFormat();
    QByteArray plaintext = VaultJson::encode(content);
    const QByteArray ad = associatedData(vaultID, iterations, salt);

    QByteArray combined(nonceLength + plaintext.size() + tagLength, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(combined.data());
    if (RAND_bytes(out, nonceLength) != 1) {
        VaultText::wipe(plaintext);
        throw CipherError();
    }
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceLength, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                              out)
            == 1
        && EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(ad.constData()),
                             int(ad.size()))
            == 1
        && EVP_EncryptUpdate(ctx.get(), out + nonceLength, &len,
                             reinterpret_cast<const unsigned char*>(plaintext.constData()), int(plaintext.size()))
            == 1
        && EVP_EncryptFinal_ex(ctx.get(), out + nonceLength + len, &len) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagLength, out + nonceLength + plaintext.size())
            == 1;
    VaultText::wipe(plaintext);
    if (!ok) throw CipherError();
    return VaultEnvelope(vaultID, iterations, salt, std::move(combined)).encode();
}

VaultContent open(const QByteArray& bytes, const QByteArray& key)
{
    const VaultEnvelope envelope = decodeEnvelope(bytes);
    if (key.size() != keyLength) throw VaultError(VaultError::wrongPassword);
    const QByteArray ad = associatedData(envelope.vaultID, envelope.iterations, envelope.salt);
    const auto* in = reinterpret_cast<const unsigned char*>(envelope.ciphertext.constData());
    const int encryptedLength = int(envelope.ciphertext.size()) - nonceLength - tagLength;
    QByteArray plaintext(encryptedLength, Qt::Uninitialized);
    unsigned char tag[tagLength];
    memcpy(tag, in + nonceLength + encryptedLength, tagLength);

    CipherContext ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceLength, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), in)
            == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(ad.constData()),
                             int(ad.size()))
            == 1
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plaintext.data()), &len, in + nonceLength,
                             encryptedLength)
            == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagLength, tag) == 1
        && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plaintext.data()) + len, &len) == 1;
    if (!ok) {
        VaultText::wipe(plaintext);
        throw VaultError(VaultError::wrongPassword);
    }
    try {
        VaultContent content = VaultJson::decodeContent(plaintext);
        VaultText::wipe(plaintext);
        return content;
    } catch (...) {
        VaultText::wipe(plaintext);
        throw VaultError(VaultError::wrongPassword);
    }
}

Unlocked unlock(const QByteArray& bytes, const QString& password)
{
    const VaultEnvelope envelope = decodeEnvelope(bytes);
    QByteArray key = deriveKey(password, envelope.salt, envelope.iterations);
    try {
        VaultContent content = open(bytes, key);
        return Unlocked{std::move(content), std::move(key)};
    } catch (...) {
        VaultText::wipe(key);
        throw;
    }
}

} // namespace VaultCrypto
