#include "platform/DesktopNotification.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

DesktopNotification::DesktopNotification(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

DesktopNotification::~DesktopNotification()
{
    close();
}

void DesktopNotification::show(const QString& text, std::chrono::milliseconds timeout)
{
    m_closeWanted = false;
    // One call at a time: the next one must name the id the service gave this one.
    if (m_pending) {
        m_queued = std::pair(text, timeout);
        return;
    }
    send(text, timeout);
}

void DesktopNotification::send(const QString& text, std::chrono::milliseconds timeout)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("transient"), true},
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(0))},
        {QStringLiteral("desktop-entry"), QStringLiteral("cn.corvane.orvessa")},
    };
    call << QStringLiteral("Orvessa") << m_id << QStringLiteral("cn.corvane.orvessa") << text << QString()
         << QStringList() << hints << qint32(timeout.count());
    m_pending = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<uint> reply = *finished;
        answered(reply.isValid() ? reply.value() : 0);
    });
}

void DesktopNotification::answered(uint id)
{
    m_pending = false;
    m_id = id;
    m_shown = id != 0;
    if (m_queued) {
        const auto [text, timeout] = *m_queued;
        m_queued.reset();
        send(text, timeout);
        return;
    }
    if (m_closeWanted) close();
}

void DesktopNotification::close()
{
    m_queued.reset();
    if (m_pending) {
        m_closeWanted = true;
        return;
    }
    m_closeWanted = false;
    if (!m_shown) return;
    m_shown = false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("CloseNotification"));
    call << m_id;
    m_bus.asyncCall(call);
}
