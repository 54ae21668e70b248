#pragma once

#include <QByteArray>
#include <QString>

// A compact JSON writer: no blanks, keys in the order written, non-ASCII as UTF-8,
// the solidus escaped, doubles as the shortest text that reads back identical.
class JsonWriter {
public:
    JsonWriter() { m_out.reserve(256); }
    // Room for the whole document, when its size is known roughly beforehand.
    void reserve(qsizetype bytes) { m_out.reserve(bytes); }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(const QString& k);
    void key(const char* latin1Key);
    void string(const QString& s);
    void number(double d);
    void integer(qint64 i);
    void boolean(bool b);
    void null();

    const QByteArray& bytes() const { return m_out; }
    QByteArray take() { return std::move(m_out); }

    static void appendEscaped(QByteArray& out, const QString& s);
    static void appendDouble(QByteArray& out, double d);
    // The standard padded Base64 of `bytes` as a JSON string, escaped as appendEscaped would escape it.
    static void appendBase64(QByteArray& out, QByteArrayView bytes);

private:
    void separator();
    QByteArray m_out;
    bool m_needComma = false;
};
