#include "platform/PortalIdentity.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QVariantMap>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

QDBusMessage call(const QDBusConnection& bus, const QString& interface, const QString& method,
                  const QVariantList& arguments, const QDeadlineTimer& deadline)
{
    QDBusMessage message = QDBusMessage::createMethodCall(portalService, portalPath, interface, method);
    message.setArguments(arguments);
    const int remaining = int(std::max<qint64>(1, deadline.remainingTime()));
    return bus.call(message, QDBus::Block, remaining);
}

bool interfaceMissing(const QDBusMessage& reply)
{
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject");
}

} // namespace

namespace PortalIdentity {

bool introduce(const QDBusConnection& bus, const QString& applicationID, int timeoutMs)
{
    if (!bus.isConnected()) return false;
    const QDeadlineTimer deadline(timeoutMs);
    // Portals that have it want the registration first; older ones do not know the interface.
    call(bus, QStringLiteral("org.freedesktop.host.portal.Registry"), QStringLiteral("Register"),
         {applicationID, QVariantMap()}, deadline);
    // The colour scheme is read at start anyway. Every desktop's portal that offers global shortcuts also offers
    // settings; where none does, a monitor of the portal itself serves as the first call.
    QDBusMessage reply = call(bus, QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"),
                              {QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")}, deadline);
    if (reply.type() == QDBusMessage::ErrorMessage && interfaceMissing(reply)) {
        reply = call(bus, QStringLiteral("org.freedesktop.portal.NetworkMonitor"), QStringLiteral("GetAvailable"), {},
                     deadline);
    }
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.AccessDenied")) {
        qWarning("The desktop portal refused this application: %s", qPrintable(reply.errorMessage()));
    }
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace PortalIdentity
