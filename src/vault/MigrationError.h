#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The failures of reading an export of another password manager, each with its fixed message.
class MigrationError : public std::exception {
public:
    enum Case { wrongColumns, invalidFile, invalidCSV, tooLarge };

    explicit MigrationError(Case c)
        : m_case(c)
    {
    }
    // The header does not belong to the source with this title.
    static MigrationError wrongColumnsFor(const QString& sourceTitle);

    Case errorCase() const { return m_case; }
    // The source's title for wrongColumns, empty otherwise.
    QString sourceTitle() const { return m_title; }
    QString message() const;
    const char* what() const noexcept override;

    bool operator==(const MigrationError& other) const { return m_case == other.m_case && m_title == other.m_title; }

private:
    MigrationError(Case c, QString title)
        : m_case(c)
        , m_title(std::move(title))
    {
    }

    Case m_case;
    QString m_title;
};
