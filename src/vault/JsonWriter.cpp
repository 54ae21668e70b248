#include "vault/JsonWriter.h"

#include "vault/VaultError.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// ASCII that the writer escapes: controls, the quote, the backslash and the solidus.
constexpr std::array<bool, 128> asciiNeedsEscape = [] {
    std::array<bool, 128> t{};
    for (int c = 0; c < 0x20; ++c)
        t[size_t(c)] = true;
    t['"'] = t['\\'] = t['/'] = true;
    return t;
}();

// Room for `extra` more bytes at the end of `out`; returns where they start. finishWrite gives back what was
// not used. Grows at least by doubling, so many small strings cost a reallocation only now and then.
char* beginWrite(QByteArray& out, qsizetype extra)
{
    const qsizetype size = out.size();
    if (out.capacity() - size < extra) out.reserve(std::max(size + extra, out.capacity() * 2));
    out.resize(size + extra);
    return out.data() + size;
}

void finishWrite(QByteArray& out, const char* end)
{
    out.resize(end - out.constData());
}

} // namespace

void JsonWriter::separator()
{
    if (m_needComma) m_out.append(',');
}

void JsonWriter::beginObject()
{
    separator();
    m_out.append('{');
    m_needComma = false;
}

void JsonWriter::endObject()
{
    m_out.append('}');
    m_needComma = true;
}

void JsonWriter::beginArray()
{
    separator();
    m_out.append('[');
    m_needComma = false;
}

void JsonWriter::endArray()
{
    m_out.append(']');
    m_needComma = true;
}

void JsonWriter::key(const QString& k)
{
    separator();
    appendEscaped(m_out, k);
    m_out.append(':');
    m_needComma = false;
}

void JsonWriter::key(const char* latin1Key)
{
    separator();
    m_out.append('"').append(latin1Key).append("\":");
    m_needComma = false;
}

void JsonWriter::string(const QString& s)
{
    separator();
    appendEscaped(m_out, s);
    m_needComma = true;
}

void JsonWriter::number(double d)
{
    separator();
    appendDouble(m_out, d);
    m_needComma = true;
}

void JsonWriter::integer(qint64 i)
{
    separator();
    m_out.append(QByteArray::number(i));
    m_needComma = true;
}

void JsonWriter::boolean(bool b)
{
    separator();
    m_out.append(b ? "true" : "false");
    m_needComma = true;
}

void JsonWriter::null()
{
    separator();
    m_out.append("null");
    m_needComma = true;
}

void JsonWriter::appendEscaped(QByteArray& out, const QString& s)
{
    static const char hex[] = "0123456789abcdef";
    const char16_t* p = reinterpret_cast<const char16_t*>(s.constData());
    const char16_t* const begin = p;
    const char16_t* const end = p + s.size();
    // At most six bytes for one UTF-16 unit (a control's escape), plus the quotes.
    char* o = beginWrite(out, s.size() * 6 + 2);
    *o++ = '"';
    while (p < end) {
#ifdef __SSE2__
        // Eight plain ASCII characters at a time: none at or above 0x80, no control, quote, backslash or solidus.
        while (end - p >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i zero = _mm_setzero_si128();
            const __m128i high = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xFF80))), zero);
            const __m128i control = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xFFE0))), zero);
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('"')), _mm_cmpeq_epi16(v, _mm_set1_epi16('\\'))),
                _mm_cmpeq_epi16(v, _mm_set1_epi16('/')));
            const __m128i bad =
                _mm_or_si128(_mm_andnot_si128(high, _mm_set1_epi16(-1)), _mm_or_si128(control, special));
            if (_mm_movemask_epi8(bad) != 0) break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
            o += 8;
            p += 8;
        }
        if (p == end) break;
#endif
        const char16_t c = *p;
        if (c < 0x80) {
            if (!asciiNeedsEscape[c]) {
                *o++ = char(c);
                ++p;
                continue;
            }
            *o++ = '\\';
            switch (c) {
            case u'"': *o++ = '"'; break;
            case u'\\': *o++ = '\\'; break;
            case u'/': *o++ = '/'; break;
            case u'\b': *o++ = 'b'; break;
            case u'\f': *o++ = 'f'; break;
            case u'\n': *o++ = 'n'; break;
            case u'\r': *o++ = 'r'; break;
            case u'\t': *o++ = 't'; break;
            default:
                *o++ = 'u';
                *o++ = '0';
                *o++ = '0';
                *o++ = hex[c >> 4];
                *o++ = hex[c & 0xF];
            }
            ++p;
            continue;
        }
        if (c == 0xFEFF && p == begin) {
            // Qt's JSON reader drops a raw U+FEFF at the start of a string; the escape reads back intact.
            std::memcpy(o, "\\ufeff", 6);
            o += 6;
            ++p;
            continue;
        }
        char32_t cp = c;
        if (QChar::isHighSurrogate(c) && p + 1 < end && QChar::isLowSurrogate(p[1])) {
            cp = QChar::surrogateToUcs4(c, p[1]);
            p += 2;
        } else if (QChar::isSurrogate(c)) {
            // A lone surrogate is no character: JSON readers refuse its escape, so it is written as U+FFFD.
            cp = QChar::ReplacementCharacter;
            ++p;
        } else {
            ++p;
        }
        if (cp < 0x800) {
            *o++ = char(0xC0 | (cp >> 6));
            *o++ = char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *o++ = char(0xE0 | (cp >> 12));
            *o++ = char(0x80 | ((cp >> 6) & 0x3F));
            *o++ = char(0x80 | (cp & 0x3F));
        } else {
            *o++ = char(0xF0 | (cp >> 18));
            *o++ = char(0x80 | ((cp >> 12) & 0x3F));
            *o++ = char(0x80 | ((cp >> 6) & 0x3F));
            *o++ = char(0x80 | (cp & 0x3F));
        }
    }
    *o++ = '"';
    finishWrite(out, o);
}

void JsonWriter::appendDouble(QByteArray& out, double d)
{
    if (!std::isfinite(d)) throw JsonWriteError("JSON writer: non-finite number");
    // Readers give +0 for "-0"; equal values must give equal bytes.
    if (d == 0) {
        out.append('0');
        return;
    }
    // Plain decimal text for ordinary magnitudes (timestamps), scientific only where that would be huge.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    if (res.ec != std::errc() || res.ptr - buf > 24) res = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, int(res.ptr - buf));
}

void JsonWriter::appendBase64(QByteArray& out, QByteArrayView bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = reinterpret_cast<const quint8*>(bytes.data());
    const qsizetype whole = bytes.size() / 3;
    const qsizetype rest = bytes.size() % 3;
    // The solidus (digit 63) is written escaped, so the text's exact length needs the number of those digits.
    qsizetype solidi = 0;
    for (qsizetype i = 0; i < whole; ++i) {
        const quint32 v = quint32(in[3 * i]) << 16 | quint32(in[3 * i + 1]) << 8 | in[3 * i + 2];
        solidi += ((v >> 18) == 63) + (((v >> 12) & 63) == 63) + (((v >> 6) & 63) == 63) + ((v & 63) == 63);
    }
    quint8 tail[3] = {0, 0, 0};
    if (rest > 0) {
        std::memcpy(tail, in + 3 * whole, size_t(rest));
        const quint32 v = quint32(tail[0]) << 16 | quint32(tail[1]) << 8 | tail[2];
        solidi += ((v >> 18) == 63) + (((v >> 12) & 63) == 63) + (rest == 2 && ((v >> 6) & 63) == 63);
    }
    const qsizetype length = (whole + (rest > 0)) * 4 + solidi + 2;
    char* o = beginWrite(out, length);
    char* const start = o;
    *o++ = '"';
    const auto put = [&o](quint32 digit) {
        if (digit == 63) *o++ = '\\';
        *o++ = alphabet[digit];
    };
    for (qsizetype i = 0; i < whole; ++i) {
        const quint32 v = quint32(in[3 * i]) << 16 | quint32(in[3 * i + 1]) << 8 | in[3 * i + 2];
        const quint32 a = v >> 18, b = (v >> 12) & 63, c = (v >> 6) & 63, d = v & 63;
        if ((a != 63) & (b != 63) & (c != 63) & (d != 63)) {
            o[0] = alphabet[a];
            o[1] = alphabet[b];
            o[2] = alphabet[c];
            o[3] = alphabet[d];
            o += 4;
        } else {
            put(a);
            put(b);
            put(c);
            put(d);
        }
    }
    if (rest > 0) {
        const quint32 v = quint32(tail[0]) << 16 | quint32(tail[1]) << 8 | tail[2];
        put(v >> 18);
        put((v >> 12) & 63);
        if (rest == 2)
            put((v >> 6) & 63);
        else
            *o++ = '=';
        *o++ = '=';
    }
    *o++ = '"';
    Q_ASSERT(o - start == length);
    finishWrite(out, o);
}
