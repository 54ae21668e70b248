#pragma once

#include <QString>
#include <exception>

// The vault core's failure cases, each with its fixed user-visible message.
class VaultError : public std::exception {
public:
    // tooLarge: a write refused because the sealed vault would pass the envelope size limit.
    enum Case { invalidFormat, wrongPassword, randomFailure, invalidPassword, invalidImport, tooLarge };

    explicit VaultError(Case c) : m_case(c) {}

    Case errorCase() const { return m_case; }
    QString message() const { return messageFor(m_case); }
    static QString messageFor(Case c);
    const char* what() const noexcept override;

    bool operator==(const VaultError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

// A structural error of the JSON reader (missing key, wrong type, unparsable value).
class JsonReadError : public std::exception {
public:
    explicit JsonReadError(QString detail) : m_detail(std::move(detail)), m_utf8(m_detail.toUtf8()) {}
    QString detail() const { return m_detail; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_detail;
    QByteArray m_utf8;
};

// A failure of the JSON writer (a value JSON cannot hold).
class JsonWriteError : public std::exception {
public:
    explicit JsonWriteError(const char* detail) : m_detail(detail) {}
    const char* what() const noexcept override { return m_detail; }

private:
    const char* m_detail;
};

// An error of the file system, with the failing step's description.
class FileSystemError : public std::exception {
public:
    FileSystemError(QString description, int code = 0)
        : m_description(std::move(description)), m_code(code), m_utf8(m_description.toUtf8()) {}
    QString description() const { return m_description; }
    int code() const { return m_code; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    int m_code;
    QByteArray m_utf8;
};
