#pragma once

#include <QDBusConnection>
#include <QString>

// xdg-desktop-portal identifies a caller by opening /proc/<pid>/root, which a non-dumpable process hides even from
// its own user; it keeps what it learnt for the caller's bus connection (its unique name) as long as that connection
// lives. So the process introduces itself with one portal call on the connection every later portal call uses
// (Qt's shared session bus connection), before it turns non-dumpable.
namespace PortalIdentity {

// Tells a portal that has a host-application registry the application id, then makes one portal call and waits for
// its answer (at most timeoutMs in all). True when a portal answered the call.
bool introduce(const QDBusConnection& bus, const QString& applicationID, int timeoutMs = 5000);

} // namespace PortalIdentity
