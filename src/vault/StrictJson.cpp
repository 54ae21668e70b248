/*
 * Reads JSON text strictly in place, moving one cursor forward and handing out pointers or doubles
 * instead of building a document. A caller looks at the next byte and calls the reader for that
 * kind of value; skipValue does this itself for a whole nested value, using string, number and
 * word. A false or empty result can leave the cursor partway through the value, so reading cannot
 * resume there. string only checks and marks the content, and text later decodes it relying on
 * those checks. Places Qt would read differently are recorded as offsets from the start of the
 * input, and rewritten splices them in.
 */
#include "vault/StrictJson.h"

#include <QVarLengthArray>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at p (lead byte 0x80 or above), or 0.
int utf8Length(const unsigned char* p, const unsigned char* end)
{
    // Lead bytes 0xC0, 0xC1 and 0xF5 upwards, and a stray continuation byte, match no branch and
    // give 0. Each branch tests the remaining length before it looks at later bytes.
    const unsigned char c = p[0];
    const qsizetype left = end - p;
    if (c >= 0xC2 && c <= 0xDF) return left >= 2 && isContinuation(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !isContinuation(p[1]) || !isContinuation(p[2])) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0; // overlong
        if (c == 0xED && p[1] > 0x9F) return 0; // a surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3])) return 0;
        if (c == 0xF0 && p[1] < 0x90) return 0; // overlong
        if (c == 0xF4 && p[1] > 0x8F) return 0; // above U+10FFFF
        return 4;
    }
    return 0;
}

// Eight bytes of which none needs a closer look inside a string: no control character, quote, backslash or
// non-ASCII byte.
bool plainWord(std::uint64_t x)
{
    // Subtracting 0x20 from every byte sets the top bit of those below it: 0x1F becomes 0xFF, 0x41
    // becomes 0x21. A borrow can wrongly flag a higher byte, but only when a lower byte was
    // flagged rightly, so the comparison of the whole word with zero is still exact. XOR with a
    // repeated character turns matching bytes into zero for the same trick.
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const auto hasZero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t below20 = (x - ones * 0x20) & ~x & highs;
    return ((x & highs) | below20 | hasZero(x ^ (ones * '"')) | hasZero(x ^ (ones * '\\'))) == 0;
}

} // namespace

void StrictJsonReader::skipByteOrderMark()
{
    if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0) m_p += 3;
}

// Compares the letters only, so "truex" matches "true" and leaves the cursor at the x. Whoever
// reads on has to refuse what follows.
bool StrictJsonReader::word(const char* w, int length)
{
    if (m_end - m_p < length || std::memcmp(m_p, w, size_t(length)) != 0) return false;
    m_p += length;
    return true;
}

// Expects the cursor on the u, after the backslash, and needs five bytes: the u and four digits.
// Returns 0 to 0xFFFF, or -1 with the cursor unmoved; "u00e9" gives 14 * 16 + 9 = 233.
int StrictJsonReader::unitEscape()
{
    if (m_end - m_p < 5 || *m_p != 'u') return -1;
    int unit = 0;
    for (int i = 1; i <= 4; ++i) {
        const int h = hexValue(m_p[i]);
        if (h < 0) return -1;
        unit = unit * 16 + h;
    }
    m_p += 5;
    return unit;
}

bool StrictJsonReader::string(String& out)
{
    // Skipped without a test, so the caller must have seen the quote at the cursor.
    ++m_p; // the opening quote
    out.begin = m_p;
    out.escaped = false;
    if (m_rewrites && m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
        m_rewrites->append(Rewrite{m_p - m_begin, 3, "\\ufeff"});
    // Set when the 16-byte scan has passed an escape, so that the outer loop starts again with the
    // wide scans instead of dropping to the byte-by-byte path.
    bool stepped = false;
    for (;;) {
#if defined(__SSE2__)
        // Sixty-four bytes at a time while they hold nothing but plain characters and the writer's "\/" escapes,
        // which come once in every 64 Base64 digits: the common case then takes no branch it cannot predict.
        while (m_end - m_p >= 64) {
            // Bit i of each mask stands for the byte at m_p[i]; the four 16-bit results are
            // shifted into place to cover the block.
            quint64 special = 0, backslashes = 0, solidi = 0;
            for (int k = 0; k < 4; ++k) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_p + 16 * k));
                const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
                const __m128i other =
                    _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
                special |= quint64(unsigned(_mm_movemask_epi8(_mm_or_si128(other, backslash)))) << (16 * k);
                backslashes |= quint64(unsigned(_mm_movemask_epi8(backslash))) << (16 * k);
                solidi |= quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('/'))))) << (16 * k);
            }
            if (special == 0) {
                m_p += 64;
                continue;
            }
            // Only backslashes, each followed inside the block by a solidus.
            if (special != backslashes || (backslashes >> 63) != 0 || ((backslashes << 1) & ~solidi) != 0) break;
            // The shift in the test above lines each backslash up with the byte after it: one at
            // byte 10 needs a solidus at byte 11. One at byte 63 has its partner in the next
            // block, so that block goes to the narrower scan.
            out.escaped = true;
            m_p += 64;
        }
        // Sixteen bytes at a time up to the first control character, quote, backslash or non-ASCII byte (the
        // signed comparison with 0x20 catches both ends).
        while (m_end - m_p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_p));
            const __m128i special
                = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                               _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
            const int mask = _mm_movemask_epi8(special);
            if (mask != 0) {
                // The lowest set bit is the first special byte: a mask of binary 1000 moves the
                // cursor over three plain bytes.
                m_p += __builtin_ctz(unsigned(mask));
                // A two-character escape such as the writer's "\/" (one in every 64 Base64 digits): stepped over
                // here, and the block scans go on.
                if (*m_p == '\\' && m_end - m_p >= 2) {
                    const char e = m_p[1];
                    if (e == '/' || e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
                        out.escaped = true;
                        m_p += 2;
                        stepped = true;
                    }
                }
                break;
            }
            m_p += 16;
        }
        if (stepped) {
            stepped = false;
            continue;
        }
#endif
        // Covers builds without SSE2 and the last bytes of the input, where a 16-byte load would
        // run past the end. When a scan above stopped at a special byte, this loop ends at once.
        while (m_end - m_p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, m_p, 8);
            if (!plainWord(word)) break;
            m_p += 8;
        }
        // The input ended before a closing quote.
        if (m_p == m_end) return false;
        const unsigned char c = static_cast<unsigned char>(*m_p);
        if (c == '"') {
            out.end = m_p;
            ++m_p;
            return true;
        }
        if (c < 0x20) return false;
        if (c >= 0x80) {
            // A run of non-ASCII characters (Chinese text) without going back to the block scans.
            do {
                const int n = utf8Length(reinterpret_cast<const unsigned char*>(m_p),
                                         reinterpret_cast<const unsigned char*>(m_end));
                if (n == 0) return false;
                m_p += n;
            } while (m_p < m_end && static_cast<unsigned char>(*m_p) >= 0x80);
            continue;
        }
        // Reached by a backslash, or by a plain byte with a special one close behind it or fewer
        // than eight bytes left.
        ++m_p;
        if (c != '\\') continue;
        out.escaped = true;
        if (m_p == m_end) return false;
        switch (*m_p) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            ++m_p;
            continue;
        default:
            break;
        }
        // Any letter other than u also gives -1, which is how unknown escapes are refused. A low
        // surrogate may not come first.
        const int unit = unitEscape();
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (!take('\\')) return false;
            const int low = unitEscape();
            if (low < 0xDC00 || low > 0xDFFF) return false;
        }
    }
}

// Walks the JSON grammar first and converts afterwards, so the conversions only see well-formed
// text. The cursor stops at the first byte that cannot belong to the number: for "01" it stops at
// the 1, which the caller then has to refuse.
std::optional<double> StrictJsonReader::number()
{
    const char* start = m_p;
    const auto digits = [this] {
        const char* from = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9') ++m_p;
        return m_p > from;
    };
    take('-');
    // A leading zero stands alone; otherwise at least one digit is required.
    if (!take('0') && !digits()) return std::nullopt;
    if (take('.') && !digits()) return std::nullopt;
    if (take('e') || take('E')) {
        if (!take('+')) take('-');
        if (!digits()) return std::nullopt;
    }
    if (!m_underflowAsZero) return numberValue(start, m_p);
    const std::optional<double> value = exactNumberValue(start, m_p);
    // A zero that Qt's reading refuses is an underflow: 1e-400 is recorded, while 0 or 0.0 is not.
    if (value && *value == 0 && m_rewrites && !numberValue(start, m_p))
        m_rewrites->append(Rewrite{start - m_begin, m_p - start, "0"});
    return value;
}

std::optional<double> StrictJsonReader::exactNumberValue(const char* begin, const char* end)
{
    double value = 0;
    // from_chars reports too large and too small with the same error, so the text has to be
    // examined to tell them apart.
    const std::from_chars_result result = std::from_chars(begin, end, value);
    if (result.ptr != end) return std::nullopt;
    if (result.ec == std::errc()) return value;
    if (result.ec != std::errc::result_out_of_range) return std::nullopt;
    // Out of range: too small when the first significant digit stands below the units place.
    const char* p = begin;
    const bool negative = *p == '-';
    if (negative) ++p;
    // Becomes the power of ten of the first non-zero digit: 123 gives 2 and 0.001 gives -3.
    qint64 magnitude = 0;
    bool significant = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        if (significant)
            ++magnitude;
        else
            significant = *p != '0';
    }
    if (p < end && *p == '.') {
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p) {
            if (significant) continue;
            --magnitude;
            significant = *p != '0';
        }
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negativeExponent = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        // Capped at 2^40 after each digit, so an exponent of any length cannot overflow the 64-bit
        // arithmetic.
        qint64 exponent = 0;
        for (; p < end; ++p)
            exponent = std::min<qint64>(exponent * 10 + (*p - '0'), qint64(1) << 40);
        magnitude += negativeExponent ? -exponent : exponent;
    }
    // The value is already known to be out of range, so the sign of the magnitude decides:
    // 0.001e-400 gives -403 and reads as zero, 12.5e400 gives 401 and is refused.
    if (magnitude >= 0) return std::nullopt;
    return negative ? -0.0 : 0.0;
}

std::optional<double> StrictJsonReader::numberValue(const char* begin, const char* end)
{
    // Wraps the input bytes without copying them, so they must stay in place during the call.
    const QByteArray text = QByteArray::fromRawData(begin, end - begin);
    // As Qt's reader: text without an exponent whose fraction is all zeros is first read as a 64-bit integer.
    bool integral = true;
    const char* p = begin;
    while (p < end && *p != '.' && *p != 'e' && *p != 'E') ++p;
    if (p < end && *p == '.')
        for (++p; p < end && *p != 'e' && *p != 'E'; ++p)
            if (*p != '0') integral = false;
    if (p < end) integral = false;
    bool ok = false;
    if (integral) {
        const qlonglong n = text.toLongLong(&ok);
        if (ok) return double(n);
    }
    // A number too large or too small for a double clears ok, and number() relies on this to
    // notice an underflow.
    const double d = text.toDouble(&ok);
    if (!ok) return std::nullopt;
    return d;
}

// Uses an explicit stack instead of recursion, so deep nesting cannot exhaust the call stack. The
// cursor must be on the value itself, since leading space is not skipped, and on success it ends
// directly behind the value.
bool StrictJsonReader::skipValue(int depth, int maximumDepth)
{
    // Open containers, innermost last: true for an object.
    QVarLengthArray<bool, 32> open;
    String ignored;
    for (;;) {
        // A value starts at the cursor.
        bool complete = true;
        switch (peek()) {
        case '{':
        case '[': {
            const bool isObject = *m_p == '{';
            // Counts the container about to open: with depth 0 and a maximum of 1, "[" passes and
            // the second bracket of "[[" is refused.
            if (depth + open.size() + 1 > maximumDepth) return false;
            ++m_p;
            skipSpace();
            // An empty container is a finished value and is never put on the stack.
            if (take(isObject ? '}' : ']')) break;
            open.append(isObject);
            if (isObject) {
                // The first key and its colon are consumed here, so the outer loop always starts
                // at a value.
                if (peek() != '"' || !string(ignored)) return false;
                skipSpace();
                if (!take(':')) return false;
                skipSpace();
            }
            complete = false;
            break;
        }
        case '"':
            if (!string(ignored)) return false;
            break;
        case 't':
            if (!word("true", 4)) return false;
            break;
        case 'f':
            if (!word("false", 5)) return false;
            break;
        case 'n':
            if (!word("null", 4)) return false;
            break;
        default:
            // Also catches the end of input, where peek() gives a zero byte that no number starts
            // with.
            if (!number()) return false;
        }
        if (!complete) continue;
        // After a value: close containers until another value is due.
        for (;;) {
            if (open.isEmpty()) return true;
            skipSpace();
            const bool isObject = open.last();
            // A closed container is itself a finished value of its parent, so the loop goes round
            // again for the next level out.
            if (take(isObject ? '}' : ']')) {
                open.removeLast();
                continue;
            }
            // After a comma a key or value must follow. In "[1,]" the bracket then reaches
            // number(), which refuses it.
            if (!take(',')) return false;
            skipSpace();
            if (isObject) {
                if (peek() != '"' || !string(ignored)) return false;
                skipSpace();
                if (!take(':')) return false;
                skipSpace();
            }
            break;
        }
    }
}

// The rewrites must be in ascending order, must not overlap, and must have been recorded over
// these same bytes. For "[1e-400,2]" the rewrite at offset 1 with length 6 gives "[0,2]".
QByteArray StrictJsonReader::rewritten(const QByteArray& json, const QList<Rewrite>& rewrites)
{
    if (rewrites.isEmpty()) return json;
    QByteArray out;
    // A byte-order mark grows from three bytes to the six of its escape, and a number never grows,
    // so three more per rewrite is enough.
    out.reserve(json.size() + rewrites.size() * 3);
    qsizetype from = 0;
    for (const Rewrite& r : rewrites) {
        out.append(json.constData() + from, r.offset - from);
        out.append(r.replacement);
        from = r.offset + r.length;
    }
    out.append(json.constData() + from, json.size() - from);
    return out;
}

// The string must come from a successful string() call and its input must still exist. Hex digits
// and UTF-8 sequences are not checked again: a sequence length of 0 would stop the loop from
// advancing.
QString StrictJsonReader::text(const String& s)
{
    // QString::fromUtf8 drops a U+FEFF at the very start, so such a string takes the long way.
    const bool leadingMark = s.end - s.begin >= 3 && std::memcmp(s.begin, "\xEF\xBB\xBF", 3) == 0;
    if (!s.escaped && !leadingMark) return QString::fromUtf8(s.begin, s.end - s.begin);
    // Never more UTF-16 units than input bytes: an escape or a UTF-8 sequence gives at most one unit per byte.
    QString out(s.end - s.begin, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    const auto* p = reinterpret_cast<const unsigned char*>(s.begin);
    const auto* end = reinterpret_cast<const unsigned char*>(s.end);
    while (p < end) {
        const unsigned char c = *p;
        if (c == '\\') {
            const char e = char(p[1]);
            p += 2;
            switch (e) {
            case 'b': *o++ = 0x08; break;
            case 'f': *o++ = 0x0C; break;
            case 'n': *o++ = 0x0A; break;
            case 'r': *o++ = 0x0D; break;
            case 't': *o++ = 0x09; break;
            // Each half of an escaped surrogate pair is written as its own unit, and the two in a
            // row form the character.
            case 'u': {
                int unit = 0;
                for (int i = 0; i < 4; ++i) unit = unit * 16 + hexValue(char(p[i]));
                p += 4;
                *o++ = char16_t(unit);
                break;
            }
            // A quote, a backslash or a solidus stands for itself.
            default: *o++ = char16_t(e); break;
            }
            continue;
        }
        if (c < 0x80) {
            *o++ = c;
            ++p;
            continue;
        }
        const int n = utf8Length(p, end);
        // The lead byte keeps 5, 4 or 3 payload bits, and each following byte adds six: E4 B8 AD
        // goes from 4 to 0x138 to 0x4E2D.
        char32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (int i = 1; i < n; ++i) cp = (cp << 6) | (p[i] & 0x3F);
        p += n;
        if (cp >= 0x10000) {
            *o++ = QChar::highSurrogate(cp);
            *o++ = QChar::lowSurrogate(cp);
        } else {
            *o++ = char16_t(cp);
        }
    }
    // Cuts off the reserved units that were never written, which still hold undefined content.
    out.truncate(o - reinterpret_cast<const char16_t*>(out.constData()));
    return out;
}
