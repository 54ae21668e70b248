/*
 * Polls the X server and docks the tray icon again whenever the tray's availability or its host
 * window changes. The constructor checks once and then leaves it to the timer; check() compares
 * with the remembered state, present() picks the icon, and TrayStatus is told the outcome. Without
 * an X11 connection the host stays 0 and availability alone drives the icon.
 */
#include "app/TrayPresence.h"

#include "app/TrayIcon.h"
#include "app/TrayStatus.h"

#include <QGuiApplication>
#include <QHash>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstring>
#include <xcb/xcb.h>

namespace {

xcb_connection_t* x11Connection()
{
    // Null on other platforms than X11. The connection belongs to Qt and must not be closed here.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* c, const QByteArray& name)
{
    static QHash<QByteArray, xcb_atom_t> known;
    if (const auto it = known.constFind(name); it != known.constEnd()) return *it;
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    // A failed lookup is not remembered, so the next call asks the server again.
    if (atom != XCB_ATOM_NONE) known.insert(name, atom);
    return atom;
}

// The window that owns the tray selection of the first X screen (the one desktops run on), or 0.
xcb_window_t trayHost(xcb_connection_t* c)
{
    const xcb_atom_t selection = internAtom(c, QByteArrayLiteral("_NET_SYSTEM_TRAY_S0"));
    if (selection == XCB_ATOM_NONE) return 0;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const xcb_window_t owner = reply ? reply->owner : 0;
    free(reply);
    return owner;
}

} // namespace

TrayPresence::TrayPresence(QSystemTrayIcon* tray, QObject* parent)
    : QObject(parent)
    , m_tray(tray)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(checkInterval);
    connect(m_timer, &QTimer::timeout, this, &TrayPresence::check);
    m_timer->start();
    check();
}

TrayPresence::~TrayPresence()
{
    // The status object outlives this one, so it must not go on reporting an icon nobody watches.
    TrayStatus::instance().setShown(false);
}

std::optional<QColor> TrayPresence::panelForeground()
{
    xcb_connection_t* c = x11Connection();
    if (!c) return std::nullopt;
    const xcb_window_t host = trayHost(c);
    if (!host) return std::nullopt;
    const xcb_atom_t colors = internAtom(c, QByteArrayLiteral("_NET_SYSTEM_TRAY_COLORS"));
    if (colors == XCB_ATOM_NONE) return std::nullopt;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, host, colors, XCB_ATOM_CARDINAL, 0, 12), nullptr);
    std::optional<QColor> result;
    // Twelve 16-bit components: the foreground first, then the error, warning and success colours.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 12) {
        // The length tested above is in bytes: 12 bytes are three 32-bit values, exactly v[0] to
        // v[2] as read here.
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        result = QColor::fromRgba64(quint16(v[0]), quint16(v[1]), quint16(v[2]));
    }
    free(reply);
    return result;
}

void TrayPresence::check()
{
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    xcb_connection_t* c = x11Connection();
    const quint32 host = c ? trayHost(c) : 0;
    // Comparing the host as well catches a panel that restarts between two checks: availability is
    // true both times, but the owner window differs.
    if (available == m_available && host == m_host) return;
    m_available = available;
    m_host = host;
    // A new host (or none): leave the old one, then dock with the new one in its colours.
    if (m_tray->isVisible()) m_tray->hide();
    if (available) present();
    TrayStatus::instance().setShown(m_tray->isVisible());
}

void TrayPresence::present()
{
    const std::optional<QColor> foreground = panelForeground();
    // The icon is set before show(), so the new host never gets the one chosen for the previous
    // panel.
    m_tray->setIcon(foreground ? TrayIcon::icon(*foreground) : TrayIcon::badgeIcon());
    m_tray->show();
}
