/*
 * Brings imported bytes to UTF-8 and refuses malformed text instead of replacing characters.
 * toUtf8 goes by the byte order mark alone and otherwise takes the data as UTF-8; jsonToUtf8 also
 * recognises UTF-32 and unmarked UTF-16 from the zero bytes at the start, then leaves the rest to
 * toUtf8. The UTF-16 and UTF-32 decoders go through a QString and check surrogates themselves, so
 * nothing ill-formed reaches the final conversion.
 */
#include "vault/ImportText.h"

namespace ImportText {

bool isWellFormedUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        // Lead byte: length and the allowed range of the second byte (excludes overlong forms,
        // surrogates ED A0..ED BF and code points above U+10FFFF).
        int length;
        unsigned char low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b == 0xE0) {
            length = 3;
            // E0 9F BF would be U+07FF, which two bytes can hold.
            low = 0xA0;
        } else if (b >= 0xE1 && b <= 0xEC) {
            length = 3;
        } else if (b == 0xED) {
            length = 3;
            // ED A0 80 would be U+D800, the first surrogate.
            high = 0x9F;
        } else if (b >= 0xEE && b <= 0xEF) {
            length = 3;
        } else if (b == 0xF0) {
            length = 4;
            // F0 8F BF BF would be U+FFFF, which three bytes can hold.
            low = 0x90;
        } else if (b >= 0xF1 && b <= 0xF3) {
            length = 4;
        } else if (b == 0xF4) {
            length = 4;
            // F4 90 80 80 would be U+110000, one past the last code point.
            high = 0x8F;
        } else {
            // Reached by a stray continuation byte (80 to BF), by C0 and C1, which could only
            // start overlong forms, and by F5 to FF.
            return false;
        }
        // Must come before p[1] is read: a sequence cut off by the end of the data is refused
        // here.
        if (end - p < length) return false;
        if (p[1] < low || p[1] > high) return false;
        for (int i = 2; i < length; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += length;
    }
    return true;
}

std::optional<QString> decodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    if (bytes.size() % 2 != 0) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype count = bytes.size() / 2;
    QString text(count, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    bool expectLow = false;
    for (qsizetype i = 0; i < count; ++i) {
        const unsigned char a = p[2 * i];
        const unsigned char b = p[2 * i + 1];
        const char16_t unit = bigEndian ? char16_t((a << 8) | b) : char16_t((b << 8) | a);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        // A low surrogate must come right after a high one and nowhere else. D83D DE00 passes: the
        // first unit sets expectLow, the second meets it. DE00 alone, or D83D followed by 0041,
        // fails.
        if (expectLow != low) return std::nullopt;
        expectLow = high;
        out[i] = unit;
    }
    // The text ended on a high surrogate still waiting for its partner.
    if (expectLow) return std::nullopt;
    return text;
}

std::optional<QString> decodeUtf32(QByteArrayView bytes, bool bigEndian)
{
    if (bytes.size() % 4 != 0) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    QString text;
    // A lower bound only: a code point above U+FFFF takes two units, and the string then grows.
    text.reserve(bytes.size() / 4);
    for (qsizetype i = 0; i < bytes.size(); i += 4) {
        const char32_t unit =
            bigEndian ? char32_t(p[i]) << 24 | char32_t(p[i + 1]) << 16 | char32_t(p[i + 2]) << 8 | p[i + 3]
                      : char32_t(p[i + 3]) << 24 | char32_t(p[i + 2]) << 16 | char32_t(p[i + 1]) << 8 | p[i];
        if (unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF)) return std::nullopt;
        // U+1F600, for example, is stored as the pair D83D DE00.
        if (unit >= 0x10000) {
            text.append(QChar(QChar::highSurrogate(unit)));
            text.append(QChar(QChar::lowSurrogate(unit)));
        } else {
            text.append(QChar(char16_t(unit)));
        }
    }
    return text;
}

std::optional<QByteArray> toUtf8(const QByteArray& data)
{
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(data.at(i)); };
    if (data.size() >= 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF))) {
        const bool bigEndian = at(0) == 0xFE;
        // The mark is cut off before decoding, so it does not end up as U+FEFF at the start of the
        // text.
        const std::optional<QString> text = decodeUtf16(QByteArrayView(data).sliced(2), bigEndian);
        if (!text) return std::nullopt;
        return text->toUtf8();
    }
    if (data.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        if (!isWellFormedUtf8(QByteArrayView(data).sliced(3))) return std::nullopt;
        return data.sliced(3);
    }
    if (!isWellFormedUtf8(data)) return std::nullopt;
    return data;
}

// The order of the tests matters, since the UTF-32 patterns also fit the looser UTF-16 ones
// further down.
std::optional<QByteArray> jsonToUtf8(const QByteArray& data)
{
    // Past the end this gives 0x100, which no byte equals, so short input needs no length checks;
    // the "!= 0x100" tests keep a missing byte from passing as a non-zero one.
    const auto at = [&](qsizetype i) { return i < data.size() ? static_cast<unsigned char>(data.at(i)) : 0x100; };
    const QByteArrayView bytes(data);
    const auto utf16 = [](QByteArrayView text, bool bigEndian) -> std::optional<QByteArray> {
        const std::optional<QString> decoded = decodeUtf16(text, bigEndian);
        if (!decoded) return std::nullopt;
        return decoded->toUtf8();
    };
    const auto utf32 = [](QByteArrayView text, bool bigEndian) -> std::optional<QByteArray> {
        const std::optional<QString> decoded = decodeUtf32(text, bigEndian);
        if (!decoded) return std::nullopt;
        return decoded->toUtf8();
    };
    if (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) return utf32(bytes.sliced(4), true);
    // FF FE 00 00 also starts with the UTF-16 mark FF FE, so it has to be tested before that.
    if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) return utf32(bytes.sliced(4), false);
    if (data.size() >= 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF))) return toUtf8(data);
    // Without a mark, the zeros around the first character tell the encoding, as JSON starts with
    // an ASCII character. For "{" (7B): 00 00 00 7B is big-endian UTF-32, 7B 00 00 00
    // little-endian, 00 7B big-endian UTF-16 and 7B 00 little-endian.
    if (at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) != 0 && at(3) != 0x100) return utf32(bytes, true);
    if (at(0) != 0 && at(0) != 0x100 && at(1) == 0 && at(2) == 0 && at(3) == 0) return utf32(bytes, false);
    if (at(0) == 0 && at(1) != 0 && at(1) != 0x100) return utf16(bytes, true);
    if (at(0) != 0 && at(0) != 0x100 && at(1) == 0) return utf16(bytes, false);
    return toUtf8(data);
}

} // namespace ImportText
