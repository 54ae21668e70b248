#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// Strict decoding of export files: a malformed byte sequence is never replaced, the file is refused.
namespace ImportText {

// Well-formed UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF, nothing cut off.
bool isWellFormedUtf8(QByteArrayView bytes);

// UTF-16 of even length whose surrogates come in pairs; nothing otherwise.
std::optional<QString> decodeUtf16(QByteArrayView bytes, bool bigEndian);

// UTF-32 of a length divisible by four, every unit a Unicode scalar value; nothing otherwise.
std::optional<QString> decodeUtf32(QByteArrayView bytes, bool bigEndian);

// Reads the byte-order mark (FF FE: UTF-16 LE, FE FF: UTF-16 BE, EF BB BF: UTF-8; none: UTF-8), drops it and
// returns the text as UTF-8 bytes; nothing when the rest is not well-formed in that encoding.
std::optional<QByteArray> toUtf8(const QByteArray& data);

// As toUtf8 for a JSON text, which may also be UTF-32 with a byte-order mark (00 00 FE FF, FF FE 00 00) and, without
// one, UTF-16 or UTF-32 told by the zero bytes among its first four: a JSON text starts with two ASCII characters.
std::optional<QByteArray> jsonToUtf8(const QByteArray& data);

} // namespace ImportText
