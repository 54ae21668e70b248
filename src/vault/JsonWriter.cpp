#include "vault/JsonWriter.h"

#include "vault/VaultError.h"

#include <charconv>
#include <cmath>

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
    out.append('"');
    const char16_t* p = reinterpret_cast<const char16_t*>(s.constData());
    const char16_t* const begin = p;
    const char16_t* end = p + s.size();
    while (p < end) {
        const char16_t c = *p;
        if (c < 0x80) {
            switch (c) {
            case u'"': out.append("\\\""); break;
            case u'\\': out.append("\\\\"); break;
            case u'/': out.append("\\/"); break;
            case u'\b': out.append("\\b"); break;
            case u'\f': out.append("\\f"); break;
            case u'\n': out.append("\\n"); break;
            case u'\r': out.append("\\r"); break;
            case u'\t': out.append("\\t"); break;
            default:
                if (c < 0x20) {
                    out.append("\\u00");
                    out.append(hex[c >> 4]);
                    out.append(hex[c & 0xF]);
                } else {
                    out.append(char(c));
                }
            }
            ++p;
            continue;
        }
        if (c == 0xFEFF && p == begin) {
            // Qt's JSON reader drops a raw U+FEFF at the start of a string; the escape reads back intact.
            out.append("\\ufeff");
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
            out.append(char(0xC0 | (cp >> 6)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.append(char(0xE0 | (cp >> 12)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else {
            out.append(char(0xF0 | (cp >> 18)));
            out.append(char(0x80 | ((cp >> 12) & 0x3F)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        }
    }
    out.append('"');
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
