/*
 * Keeps at most one global shortcut in force and runs its action, on a backend picked once in the
 * constructor. The backend reports through four callbacks that carry a registration id, and the
 * handlers drop ids other than m_currentID, so news of a replaced registration has no effect.
 * Registering moves on to a new id, while suspending and resuming keep the id and the action. A
 * lost combination keeps its registration too, until it is restored, replaced or unregistered.
 */
#include "quickaccess/QuickAccessHotKey.h"

#include "quickaccess/PortalHotKeyBackend.h"
#include "quickaccess/QuickAccessShortcutError.h"
#include "quickaccess/X11HotKeyBackend.h"

#include <QGuiApplication>

// A sign of Wayland outranks Qt's platform: "wayland" with "xcb" gives portal. With "x11" and no
// Wayland display, "xcb" gives x11 and "offscreen" gives none.
QuickAccessHotKey::Backend QuickAccessHotKey::backendFor(const QString& sessionType, const QString& waylandDisplay,
                                                         const QString& platform)
{
    if (sessionType == QLatin1String("wayland") || !waylandDisplay.isEmpty() ||
        platform.startsWith(QLatin1String("wayland")))
        return Backend::portal;
    if (platform == QLatin1String("xcb")) return Backend::x11;
    return Backend::none;
}

QuickAccessHotKey::QuickAccessHotKey(QObject* parent)
    : QuickAccessHotKey(Backend::automatic, QDBusConnection::sessionBus(), parent)
{
}

QuickAccessHotKey::QuickAccessHotKey(Backend backend, const QDBusConnection& sessionBus, QObject* parent,
                                     const QString& portalSessionToken)
    : QObject(parent)
{
    if (backend == Backend::automatic) {
        backend = backendFor(qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("WAYLAND_DISPLAY"),
                             QGuiApplication::platformName());
    }
    if (backend == Backend::x11) m_backend = X11HotKeyBackend::create();
    if (backend == Backend::portal) m_backend = std::make_unique<PortalHotKeyBackend>(sessionBus, portalSessionToken);
    // When X11HotKeyBackend::create returns null, backend() reports none instead of the kind asked
    // for.
    m_backendKind = m_backend ? backend : Backend::none;
    if (!m_backend) return;
    m_backend->onFired = [this](quint32 id) { fired(id); };
    m_backend->onLost = [this](quint32 id, qint32 status) { lost(id, status); };
    m_backend->onRestored = [this](quint32 id) { restored(id); };
    m_backend->onTriggerChanged = [this](quint32 id) { triggerChanged(id); };
}

// m_backend is declared before m_action and m_shortcut, so it is destroyed after them. A callback
// during its teardown would reach dead members, hence the callbacks are cleared first.
QuickAccessHotKey::~QuickAccessHotKey()
{
    if (!m_backend) return;
    m_backend->onFired = nullptr;
    m_backend->onLost = nullptr;
    m_backend->onRestored = nullptr;
    m_backend->onTriggerChanged = nullptr;
}

QuickAccessShortcutError QuickAccessHotKey::failure(qint32 status) const
{
    if (status == noBackendStatus) return QuickAccessShortcutError::noGlobalShortcutsError();
    // What the desktop refuses, it refuses for every combination.
    if (m_backend && m_backend->desktopAssigns()) return QuickAccessShortcutError::desktopRefusedError(status);
    return QuickAccessShortcutError::unavailableError(status);
}

// The new combination is grabbed before the old one is released, so a throw leaves the old
// registration untouched. With id 3 in force, 4 is grabbed, then 3 is released; if the grab fails,
// m_currentID stays 3 and the next attempt uses 4 again.
void QuickAccessHotKey::registerShortcut(const QuickAccessShortcut& shortcut, std::function<void()> action)
{
    if (!shortcut.isValid()) throw QuickAccessShortcutError::invalidError();
    if (!m_backend) throw QuickAccessShortcutError::noGlobalShortcutsError();
    const quint32 next = m_currentID + 1;
    const qint32 status = m_backend->grab(shortcut, next);
    if (status != 0) throw failure(status);
    // A suspended registration was already released by setSuspended.
    if (m_registered && !m_suspended) m_backend->release(m_currentID);
    m_lost = false;
    m_currentID = next;
    m_shortcut = shortcut;
    m_action = std::move(action);
    m_registered = true;
    // The new registration is live even if the old one was suspended; a following
    // setSuspended(false) then finds nothing to change.
    m_suspended = false;
}

// m_currentID is kept, so the next registration gets a fresh id and late reports for this one are
// not taken for it.
void QuickAccessHotKey::unregister()
{
    if (m_registered && m_backend) m_backend->release(m_currentID);
    m_registered = false;
    m_suspended = false;
    m_lost = false;
    m_action = nullptr;
}

void QuickAccessHotKey::setSuspended(bool suspended)
{
    // A backend that cannot suspend leaves m_suspended false, so its shortcut keeps firing.
    if (!m_backend || !m_backend->canSuspend() || suspended == m_suspended) return;
    m_suspended = suspended;
    if (!m_registered) return;
    if (suspended) {
        m_backend->release(m_currentID);
        return;
    }
    // Another client may have taken the combination meanwhile. The registration stays, so that the next one
    // replaces it, but it does not work until then. Taken back after it was lost, it works again.
    if (const qint32 status = m_backend->regain(m_shortcut, m_currentID); status != 0)
        lost(m_currentID, status);
    else if (m_lost)
        restored(m_currentID);
}

void QuickAccessHotKey::lost(quint32 id, qint32 status)
{
    if (!m_registered || m_suspended || id != m_currentID) return;
    m_lost = true;
    if (!onLost) return;
    // The handler may assign onLost anew while it runs; the copy keeps the running function alive.
    const auto handler = onLost;
    handler(failure(status));
}

void QuickAccessHotKey::restored(quint32 id)
{
    if (!m_registered || m_suspended || id != m_currentID) return;
    m_lost = false;
    if (!onRestored) return;
    const auto handler = onRestored;
    handler();
}

// Unlike lost and restored, this also passes on news while suspended.
void QuickAccessHotKey::triggerChanged(quint32 id)
{
    if (!m_registered || id != m_currentID || !onDesktopTriggerChanged) return;
    const auto handler = onDesktopTriggerChanged;
    handler();
}

bool QuickAccessHotKey::desktopAssigns() const
{
    return m_backend && m_backend->desktopAssigns();
}

QString QuickAccessHotKey::desktopTrigger() const
{
    return m_backend && m_registered ? m_backend->trigger(m_currentID) : QString();
}

void QuickAccessHotKey::fired(quint32 id)
{
    if (!m_registered || m_suspended || id != m_currentID || !m_action) return;
    // The action may change the registration; it runs from a copy.
    const std::function<void()> action = m_action;
    action();
}
