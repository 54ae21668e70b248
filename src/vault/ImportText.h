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

// Reads the byte-order mark (FF FE: UTF-16 LE, FE FF: UTF-16 BE, EF BB BF: UTF-8; none: UTF-8), drops it and
// returns the text as UTF-8 bytes; nothing when the rest is not well-formed in that encoding.
std::optional<QByteArray> toUtf8(const QByteArray& data);

} // namespace ImportText
