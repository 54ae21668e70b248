/*
 * Reads the JSON envelope with Qt's general parser and returns either a VaultEnvelope or nothing
 * at the first broken rule. decode checks size and JSON form first, then the type of each member,
 * and only then the values. readInteger serves the two numbers and decodeBase64Strict the two
 * binary members. No reason for a refusal is reported, so a comparison can rest only on success
 * and on the resulting envelope.
 */
#pragma once

// The envelope decoding built on QJsonDocument, kept as the reference the dedicated reader is compared with.
// Used by the tests and by fuzz/fuzz_envelope_reader.cpp; not part of the product.

#include "vault/VaultCrypto.h"
#include "vault/VaultItem.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <optional>

namespace ReferenceEnvelope {

// Accepts only the standard alphabet with full padding. "QUI=" decodes to two bytes, "QUI" fails
// on its length, and "QQ=A" fails because a letter follows the padding. Empty text passes here and
// yields empty bytes.
inline std::optional<QByteArray> decodeBase64Strict(const QByteArray& text)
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

inline bool readInteger(const QJsonValue& v, double minimum, double maximum, double& out)
{
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    // Comparing with the floor judges the value, not the spelling, so 1.0 passes as 1 while 1.5 is
    // refused.
    if (!std::isfinite(d) || d != std::floor(d) || d < minimum || d > maximum) return false;
    out = d;
    return true;
}

// The envelope, or nothing where the product's decoding used to throw VaultError::invalidFormat.
inline std::optional<VaultEnvelope> decode(const QByteArray& bytes)
{
    using namespace VaultCrypto;
    if (bytes.size() > maximumEnvelopeBytes) return std::nullopt;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();

    double format = 0, iterations = 0;
    // These bounds are only a coarse limit: a format of 2 passes here and is refused further down.
    if (!readInteger(o.value(QLatin1StringView("format")), -9.3e18, 9.3e18, format)) return std::nullopt;
    const QJsonValue idValue = o.value(QLatin1StringView("vaultID"));
    if (!idValue.isString()) return std::nullopt;
    const auto vaultID = parseUuidText(idValue.toString());
    if (!vaultID) return std::nullopt;
    if (!readInteger(o.value(QLatin1StringView("iterations")), 0, 4294967295.0, iterations)) return std::nullopt;
    const QJsonValue saltValue = o.value(QLatin1StringView("salt"));
    const QJsonValue cipherValue = o.value(QLatin1StringView("ciphertext"));
    if (!saltValue.isString() || !cipherValue.isString()) return std::nullopt;
    auto salt = decodeBase64Strict(saltValue.toString().toLatin1());
    auto ciphertext = decodeBase64Strict(cipherValue.toString().toLatin1());
    if (!salt || !ciphertext) return std::nullopt;

    if (format != 1) return std::nullopt;
    if (salt->size() != saltLength) return std::nullopt;
    if (ciphertext->size() < nonceLength + tagLength) return std::nullopt;
    // Both this check and the bounds given to readInteger come before the cast to quint32, so the
    // cast cannot overflow.
    if (iterations < minimumIterations || iterations > maximumIterations) return std::nullopt;
    return VaultEnvelope(*vaultID, quint32(iterations), std::move(*salt), std::move(*ciphertext));
}

} // namespace ReferenceEnvelope
