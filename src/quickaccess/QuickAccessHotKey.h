#pragma once

#include "quickaccess/QuickAccessHotKeyRegistering.h"

#include <QDBusConnection>
#include <QObject>
#include <memory>

class QuickAccessHotKeyBackend;

// The registrar of the global shortcut, chosen by the login session and not by Qt's platform: in a Wayland session
// the desktop portal's global shortcuts (also when the application runs on XWayland, whose key grabs never see the
// keys of Wayland windows), otherwise X key grabs when the application runs on an X server; without either every
// registration fails with QuickAccessShortcutError::noGlobalShortcutsError(). What the portal refuses fails with
// QuickAccessShortcutError::desktopRefusedError(): another combination would not help there.
// Every successful registration gets the next id; a release of a superseded registration does nothing.
class QuickAccessHotKey : public QObject, public QuickAccessHotKeyRegistering {
    Q_OBJECT

public:
    enum class Backend { automatic, x11, portal, none };

    explicit QuickAccessHotKey(QObject* parent = nullptr);
    // A chosen backend; the portal is reached on the given session bus, with a session token of its own when given.
    QuickAccessHotKey(Backend backend, const QDBusConnection& sessionBus, QObject* parent = nullptr,
                      const QString& portalSessionToken = QString());
    ~QuickAccessHotKey() override;

    void registerShortcut(const QuickAccessShortcut& shortcut, std::function<void()> action) override;
    void unregister() override;
    void setSuspended(bool suspended) override;
    bool desktopAssigns() const override;
    QString desktopTrigger() const override;

    // The backend for a session: its XDG_SESSION_TYPE, its WAYLAND_DISPLAY and Qt's platform name.
    static Backend backendFor(const QString& sessionType, const QString& waylandDisplay, const QString& platform);

    quint32 currentID() const { return m_currentID; }
    bool isRegistered() const { return m_registered; }
    Backend backend() const { return m_backendKind; }

    // Status of a registration when no backend can make a shortcut global.
    static constexpr qint32 noBackendStatus = QuickAccessShortcutError::noGlobalShortcutsStatus;

private:
    void fired(quint32 id);
    void lost(quint32 id, qint32 status);
    void restored(quint32 id);
    void triggerChanged(quint32 id);
    QuickAccessShortcutError failure(qint32 status) const;

    Backend m_backendKind = Backend::none;
    std::unique_ptr<QuickAccessHotKeyBackend> m_backend;
    std::function<void()> m_action;
    QuickAccessShortcut m_shortcut;
    quint32 m_currentID = 0;
    bool m_registered = false;
    bool m_suspended = false;
    // The registration in force stopped working and was not taken back yet.
    bool m_lost = false;
};
