#pragma once

#include "vault/VaultContent.h"
#include "vault/VaultEnvelope.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

// Stateless sealing, opening and key derivation of the vault envelope. Thread-safe.
namespace VaultCrypto {

constexpr quint32 defaultIterations = 600000;
constexpr quint32 minimumIterations = 600000;
constexpr quint32 maximumIterations = 2000000;
constexpr int saltLength = 32;
constexpr int keyLength = 32;
constexpr int nonceLength = 12;
constexpr int tagLength = 16;
constexpr qsizetype maximumEnvelopeBytes = 52428800;

// Throws VaultError::invalidFormat.
VaultEnvelope decodeEnvelope(const QByteArray& bytes);
// The checks a writer of its own sealed bytes needs before storing them: size, the fields and the lengths of salt
// and ciphertext. The ciphertext's Base64 is not read again (the writer made it). Throws VaultError::invalidFormat.
void checkEnvelope(const QByteArray& bytes);
// PBKDF2-HMAC-SHA256 over the password's UTF-8 bytes. Throws VaultError::invalidFormat.
QByteArray deriveKey(const QString& password, const QByteArray& salt, quint32 iterations);
// Throws VaultError::randomFailure.
QByteArray randomBytes(int count);
QByteArray associatedData(const QUuid& vaultID, quint32 iterations, const QByteArray& salt);
// Throws VaultError::invalidFormat for a key that is not 32 bytes.
QByteArray seal(const VaultContent& content, const QByteArray& key, const QUuid& vaultID, quint32 iterations,
                const QByteArray& salt);
// Throws VaultError::invalidFormat (the envelope) or VaultError::wrongPassword (everything after).
VaultContent open(const QByteArray& bytes, const QByteArray& key);
// open() of an envelope already decoded.
VaultContent openEnvelope(const VaultEnvelope& envelope, const QByteArray& key);

struct Unlocked {
    VaultContent content;
    QByteArray key;
};
Unlocked unlock(const QByteArray& bytes, const QString& password);
// unlock() of an envelope already decoded.
Unlocked unlockEnvelope(const VaultEnvelope& envelope, const QString& password);

// Standard padded Base64 only; nullopt for anything else.
std::optional<QByteArray> decodeBase64Strict(const QByteArray& text);

} // namespace VaultCrypto
