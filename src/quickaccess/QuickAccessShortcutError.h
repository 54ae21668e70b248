#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <exception>

// Why the global shortcut could not be registered, with the fixed message the settings show.
class QuickAccessShortcutError : public std::exception {
public:
    enum Case { unavailable, invalid };

    // Another client holds the combination, or the system refuses it. The status is kept for diagnosis only.
    static QuickAccessShortcutError unavailableError(qint32 status)
    {
        return QuickAccessShortcutError(unavailable, status);
    }
    static QuickAccessShortcutError invalidError() { return QuickAccessShortcutError(invalid, 0); }
    // The session offers no way at all to make a shortcut global (no X server, no portal for global shortcuts).
    static constexpr qint32 noGlobalShortcutsStatus = -9868;
    static QuickAccessShortcutError noGlobalShortcutsError() { return unavailableError(noGlobalShortcutsStatus); }

    Case errorCase() const { return m_case; }
    qint32 status() const { return m_status; }
    bool noGlobalShortcuts() const { return m_case == unavailable && m_status == noGlobalShortcutsStatus; }
    QString message() const { return messageFor(m_case); }
    static QString messageFor(Case c);
    const char* what() const noexcept override { return m_utf8.constData(); }

    bool operator==(const QuickAccessShortcutError& other) const
    {
        return m_case == other.m_case && m_status == other.m_status;
    }

private:
    QuickAccessShortcutError(Case c, qint32 status)
        : m_case(c)
        , m_status(status)
        , m_utf8(messageFor(c).toUtf8())
    {
    }

    Case m_case;
    qint32 m_status;
    QByteArray m_utf8;
};
