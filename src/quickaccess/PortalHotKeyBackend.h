#pragma once

#include "quickaccess/QuickAccessHotKeyBackend.h"
#include "quickaccess/QuickAccessShortcutError.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>
#include <map>

// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts) in a Wayland session:
// every registration is a portal session with one bound shortcut; the desktop may ask the user to confirm it.
class PortalHotKeyBackend final : public QObject, protected QDBusContext, public QuickAccessHotKeyBackend {
    Q_OBJECT

public:
    explicit PortalHotKeyBackend(const QDBusConnection& bus, QObject* parent = nullptr);
    ~PortalHotKeyBackend() override;

    qint32 grab(const QuickAccessShortcut& shortcut, quint32 id) override;
    void release(quint32 id) override;
    // Taking the shortcut back may ask the user again.
    bool canSuspend() const override { return false; }

    // How long a portal request may wait for its answer (the user may be asked).
    void setResponseTimeout(int milliseconds) { m_timeout = milliseconds; }

    // The trigger the portal is asked for, in the form of desktop shortcut settings ("CTRL+ALT+space").
    static QString triggerFor(const QuickAccessShortcut& shortcut);

    // The session bus has no portal that offers global shortcuts.
    static constexpr qint32 notOfferedStatus = QuickAccessShortcutError::noGlobalShortcutsStatus;
    static constexpr qint32 noAnswerStatus = -9875;

private slots:
    void activated(const QDBusObjectPath& session, const QString& shortcutID, qulonglong timestamp,
                   const QVariantMap& options);

private:
    struct Answer {
        qint32 status = noAnswerStatus;
        QVariantMap results;
    };

    bool offered();
    // Calls a portal method that answers through a request object, and waits for the answer.
    Answer request(const QString& method, QVariantList arguments, QVariantMap options);
    void closeSession(const QString& session);

    QDBusConnection m_bus;
    std::map<quint32, QString> m_sessions;
    int m_timeout = 120000;
    bool m_listening = false;
};
