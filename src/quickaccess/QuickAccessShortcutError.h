#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <exception>

// Why the global shortcut could not be registered, with the fixed message the settings show.
class QuickAccessShortcutError : public std::exception {
public:
    // unavailable: another client holds the combination, or the system refuses that combination.
    // invalid: the combination is not a valid shortcut.
    // noGlobalShortcuts: the session offers no way at all to make a shortcut global (no X server, no portal for
    // global shortcuts). desktopRefused: the desktop's portal refused the shortcut or could not bind it.
    // In the last two another combination cannot help; the desktop's own keyboard settings can.
    enum Case { unavailable, invalid, noGlobalShortcutsCase, desktopRefused };

    // The status is kept for diagnosis only.
    static QuickAccessShortcutError unavailableError(qint32 status)
    {
        return QuickAccessShortcutError(unavailable, status);
    }
    static QuickAccessShortcutError invalidError() { return QuickAccessShortcutError(invalid, 0); }
    static constexpr qint32 noGlobalShortcutsStatus = -9868;
    static QuickAccessShortcutError noGlobalShortcutsError()
    {
        return QuickAccessShortcutError(noGlobalShortcutsCase, noGlobalShortcutsStatus);
    }
    static QuickAccessShortcutError desktopRefusedError(qint32 status)
    {
        return QuickAccessShortcutError(desktopRefused, status);
    }

    Case errorCase() const { return m_case; }
    qint32 status() const { return m_status; }
    // Another combination cannot help: the message sends the user to the desktop's keyboard settings.
    bool noGlobalShortcuts() const { return m_case == noGlobalShortcutsCase || m_case == desktopRefused; }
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
