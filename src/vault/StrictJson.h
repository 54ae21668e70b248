#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// A strict RFC 8259 reader over UTF-8 bytes, for checking a document before Qt builds it and for reading small
// documents without building them. It refuses what Qt's reader lets through: control characters, unknown escapes
// and escapes of unpaired surrogates in strings, numbers such as ".5" or "1.". Like Qt's reader it refuses
// ill-formed UTF-8 in strings and numbers that overflow or underflow a double, and bounds the nesting depth.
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

    // Byte offsets of strings that begin with a raw U+FEFF, gathered while reading when asked for.
    void recordLeadingMarks(QList<qsizetype>* offsets) { m_leadingMarks = offsets; }

    // The text of a string read by string(): escapes resolved, surrogate pairs joined.
    static QString text(const String& s);
    // Qt's reading of number text: a 64-bit integer when it is one, else a finite double; nothing otherwise.
    static std::optional<double> numberValue(const char* begin, const char* end);

private:
    bool word(const char* w, int length);
    int unitEscape();

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    QList<qsizetype>* m_leadingMarks = nullptr;
};
