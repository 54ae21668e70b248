#include "quickaccess/QuickAccessHotKey.h"

#include "quickaccess/PortalHotKeyBackend.h"
#include "quickaccess/QuickAccessShortcutError.h"
#include "quickaccess/X11HotKeyBackend.h"

#include <QGuiApplication>

namespace {

QuickAccessHotKey::Backend automaticBackend()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) return QuickAccessHotKey::Backend::x11;
    if (platform.startsWith(QLatin1String("wayland"))) return QuickAccessHotKey::Backend::portal;
    return QuickAccessHotKey::Backend::none;
}

} // namespace

QuickAccessHotKey::QuickAccessHotKey(QObject* parent)
    : QuickAccessHotKey(Backend::automatic, QDBusConnection::sessionBus(), parent)
{
}

QuickAccessHotKey::QuickAccessHotKey(Backend backend, const QDBusConnection& sessionBus, QObject* parent)
    : QObject(parent)
{
    if (backend == Backend::automatic) backend = automaticBackend();
    if (backend == Backend::x11) m_backend = X11HotKeyBackend::create();
    if (backend == Backend::portal) m_backend = std::make_unique<PortalHotKeyBackend>(sessionBus);
    m_backendKind = m_backend ? backend : Backend::none;
    if (m_backend) m_backend->onFired = [this](quint32 id) { fired(id); };
}

QuickAccessHotKey::~QuickAccessHotKey()
{
    if (m_backend) m_backend->onFired = nullptr;
}

void QuickAccessHotKey::registerShortcut(const QuickAccessShortcut& shortcut, std::function<void()> action)
{
    if (!shortcut.isValid()) throw QuickAccessShortcutError::invalidError();
    if (!m_backend) throw QuickAccessShortcutError::unavailableError(noBackendStatus);
    const quint32 next = m_currentID + 1;
    const qint32 status = m_backend->grab(shortcut, next);
    if (status != 0) throw QuickAccessShortcutError::unavailableError(status);
    if (m_registered && !m_suspended) m_backend->release(m_currentID);
    m_currentID = next;
    m_shortcut = shortcut;
    m_action = std::move(action);
    m_registered = true;
    m_suspended = false;
}

void QuickAccessHotKey::unregister()
{
    if (m_registered && m_backend) m_backend->release(m_currentID);
    m_registered = false;
    m_suspended = false;
    m_action = nullptr;
}

void QuickAccessHotKey::setSuspended(bool suspended)
{
    if (!m_backend || !m_backend->canSuspend() || suspended == m_suspended) return;
    m_suspended = suspended;
    if (!m_registered) return;
    if (suspended) {
        m_backend->release(m_currentID);
    } else if (m_backend->grab(m_shortcut, m_currentID) != 0) {
        emit suspensionResumeFailed();
    }
}

void QuickAccessHotKey::fired(quint32 id)
{
    if (!m_registered || m_suspended || id != m_currentID || !m_action) return;
    // The action may change the registration; it runs from a copy.
    const std::function<void()> action = m_action;
    action();
}
