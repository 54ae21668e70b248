#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// A strict RFC 8259 reader over UTF-8 bytes, for checking a document before Qt builds it and for reading documents
// without building them. It refuses what Qt's reader lets through: control characters, unknown escapes and escapes
// of unpaired surrogates in strings, numbers such as ".5" or "1.". Like Qt's reader it refuses ill-formed UTF-8 in
// strings and numbers that overflow a double, and bounds the nesting depth. A number too small for a double is
// refused as Qt's reader does, or read as zero after readUnderflowAsZero().
class StrictJsonReader {
public:
    StrictJsonReader(const char* begin, const char* end)
        : m_begin(begin)
        , m_p(begin)
        , m_end(end)
    {
    }
    explicit StrictJsonReader(const QByteArray& json)
        : StrictJsonReader(json.constData(), json.constData() + json.size())
    {
    }

    // The content between the quotes of a string, as it stands in the input.
    struct String {
        const char* begin = nullptr;
        const char* end = nullptr;
        bool escaped = false; // holds at least one backslash escape
    };

    bool atEnd() const { return m_p == m_end; }
    char peek() const { return m_p < m_end ? *m_p : '\0'; }
    const char* position() const { return m_p; }
    // Moves the cursor past a value at the cursor that the caller has read and checked itself.
    void advanceTo(const char* p) { m_p = p; }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r')) ++m_p;
    }
    bool take(char c)
    {
        if (m_p == m_end || *m_p != c) return false;
        ++m_p;
        return true;
    }
    // A UTF-8 byte-order mark at the cursor, as Qt's reader skips one before the document.
    void skipByteOrderMark();

    // The string whose opening quote is at the cursor.
    bool string(String& out);
    // The number at the cursor, as the double Qt's reader gives it.
    std::optional<double> number();
    // Any value at the cursor, `depth` being the number of arrays and objects already open around it.
    bool skipValue(int depth, int maximumDepth);

    // Every JSON number is a double: one too small for a double reads as zero (of its sign), as JSON means it.
    void readUnderflowAsZero() { m_underflowAsZero = true; }

    // A piece of the input that Qt's reader would read otherwise than JSON means it, with text it reads as meant.
    struct Rewrite {
        qsizetype offset = 0;
        qsizetype length = 0;
        const char* replacement = nullptr;
    };
    // Gathers, while reading, the rewrites Qt's reader needs: a raw U+FEFF at the start of a string (Qt drops it)
    // and a number too small for a double (Qt refuses it) when such numbers are read as zero.
    void recordRewrites(QList<Rewrite>* rewrites) { m_rewrites = rewrites; }
    // The input with the rewrites applied, in the order recorded.
    static QByteArray rewritten(const QByteArray& json, const QList<Rewrite>& rewrites);

    // The text of a string read by string(): escapes resolved, surrogate pairs joined, every character kept.
    static QString text(const String& s);
    // Qt's reading of number text: a 64-bit integer when it is one, else a finite double; nothing otherwise.
    static std::optional<double> numberValue(const char* begin, const char* end);
    // The nearest double to JSON number text, zero when it is too small for a double; nothing when too large.
    static std::optional<double> exactNumberValue(const char* begin, const char* end);

private:
    bool word(const char* w, int length);
    int unitEscape();

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    QList<Rewrite>* m_rewrites = nullptr;
    bool m_underflowAsZero = false;
};
