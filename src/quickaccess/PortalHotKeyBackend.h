#pragma once

#include "quickaccess/QuickAccessHotKeyBackend.h"
#include "quickaccess/QuickAccessShortcutError.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts) in a Wayland session. One
// portal session at a time, always under the same session token, so that a key the user assigned in the desktop's
// settings is found again after a restart. The desktop decides the trigger: it may take the preferred one, ask the
// user, or bind nothing and let the user assign a key later (it reports that through ShortcutsChanged).
class PortalHotKeyBackend final : public QObject, public QuickAccessHotKeyBackend {
    Q_OBJECT

public:
    // sessionToken: the portal session's token; by default made from the application's desktop file name.
    explicit PortalHotKeyBackend(const QDBusConnection& bus, QString sessionToken = QString(),
                                 QObject* parent = nullptr);
    ~PortalHotKeyBackend() override;

    qint32 grab(const QuickAccessShortcut& shortcut, quint32 id) override;
    void release(quint32 id) override;
    // Taking the shortcut back may ask the user again.
    bool canSuspend() const override { return false; }
    bool desktopAssigns() const override { return true; }
    QString trigger(quint32 id) const override
    {
        return id == m_sessionID && !m_session.isEmpty() ? m_trigger : QString();
    }

    // How long a portal request may wait for its answer (the user may be asked).
    void setResponseTimeout(int milliseconds) { m_timeout = milliseconds; }

    // The trigger the portal is asked for, in the form of desktop shortcut settings ("CTRL+ALT+space").
    static QString triggerFor(const QuickAccessShortcut& shortcut);
    // The session token for a desktop file name: "cn.corvane.orvessa" gives "cn_corvane_orvessa".
    static QString sessionTokenFor(const QString& desktopFileName);
    // Whether the desktop (XDG_CURRENT_DESKTOP) lets the user assign the key of a shortcut it bound without one.
    static bool assignsInItsSettings(const QString& currentDesktop);
    // The id of the one shortcut this application binds.
    static QString shortcutID();

    // The session bus has no portal that offers global shortcuts.
    static constexpr qint32 notOfferedStatus = QuickAccessShortcutError::noGlobalShortcutsStatus;
    static constexpr qint32 noAnswerStatus = -9875;

private slots:
    void activated(const QDBusMessage& message);
    void shortcutsChanged(const QDBusMessage& message);

private:
    struct Answer {
        qint32 status = noAnswerStatus;
        QVariantMap results;
    };

    bool offered();
    // Calls a portal method that answers through a request object, and waits for the answer.
    Answer request(const QString& method, QVariantList arguments, QVariantMap options);
    // A new session with the shortcut bound: 0, or the status of the failed step (no session is left open).
    qint32 bind(const QuickAccessShortcut& shortcut, quint32 id);
    void closeSession();

    QDBusConnection m_bus;
    QString m_sessionToken;
    QString m_session;
    quint32 m_sessionID = 0;
    QuickAccessShortcut m_shortcut;
    QString m_trigger;
    int m_timeout = 120000;
};
