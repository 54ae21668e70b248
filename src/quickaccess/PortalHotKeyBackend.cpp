#include "quickaccess/PortalHotKeyBackend.h"

#include "quickaccess/QuickAccessKeyMap.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString shortcutID = QStringLiteral("quick-access");

struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace {

// Receives the Response signal of one portal request.
class PortalResponse : public QObject {
    Q_OBJECT

public:
    bool answered = false;
    uint code = 0;
    QVariantMap results;

signals:
    void done();

public slots:
    void response(uint responseCode, const QVariantMap& responseResults)
    {
        if (answered) return;
        answered = true;
        code = responseCode;
        results = responseResults;
        emit done();
    }
};

// Request and session tokens are unique in the process (several registrars may share one connection).
QString uniqueToken()
{
    return QStringLiteral("orvessa_") + QUuid::createUuid().toString(QUuid::Id128);
}

QString requestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

} // namespace

PortalHotKeyBackend::PortalHotKeyBackend(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

PortalHotKeyBackend::~PortalHotKeyBackend()
{
    if (!QCoreApplication::instance()) return;
    if (m_listening) {
        m_bus.disconnect(QString(), portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
                         SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    }
    for (const auto& [id, session] : m_sessions)
        closeSession(session);
}

QString PortalHotKeyBackend::triggerFor(const QuickAccessShortcut& shortcut)
{
    QStringList parts;
    if (shortcut.modifiers & QuickAccessShortcut::controlMask) parts << QStringLiteral("CTRL");
    if (shortcut.modifiers & QuickAccessShortcut::optionMask) parts << QStringLiteral("ALT");
    if (shortcut.modifiers & QuickAccessShortcut::shiftMask) parts << QStringLiteral("SHIFT");
    if (shortcut.modifiers & QuickAccessShortcut::commandMask) parts << QStringLiteral("LOGO");
    const auto key = QuickAccessKeyMap::fromKeyCode(shortcut.keyCode);
    parts << (key ? key->keysymName : QString());
    return parts.join(QLatin1Char('+'));
}

bool PortalHotKeyBackend::offered()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({shortcutsInterface, QStringLiteral("version")});
    const QDBusMessage reply = m_bus.call(get, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

PortalHotKeyBackend::Answer PortalHotKeyBackend::request(const QString& method, QVariantList arguments,
                                                         QVariantMap options)
{
    const QString token = uniqueToken();
    options.insert(QStringLiteral("handle_token"), token);
    arguments << options;

    PortalResponse response;
    QString path = requestPath(m_bus, token);
    // Listen before calling: the answer may come before the call returns.
    m_bus.connect(portalService, path, requestInterface, QStringLiteral("Response"), &response,
                  SLOT(response(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
    Answer answer;
    if (reply.type() == QDBusMessage::ReplyMessage) {
        const QString handle = qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
        if (!handle.isEmpty() && handle != path) {
            // An older portal names its request objects itself.
            m_bus.disconnect(portalService, path, requestInterface, QStringLiteral("Response"), &response,
                             SLOT(response(uint, QVariantMap)));
            path = handle;
            m_bus.connect(portalService, path, requestInterface, QStringLiteral("Response"), &response,
                          SLOT(response(uint, QVariantMap)));
        }
        if (!response.answered) {
            QEventLoop loop;
            QTimer::singleShot(m_timeout, &loop, &QEventLoop::quit);
            connect(&response, &PortalResponse::done, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        if (response.answered) {
            answer.status = qint32(response.code);
            answer.results = response.results;
        }
    }
    m_bus.disconnect(portalService, path, requestInterface, QStringLiteral("Response"), &response,
                     SLOT(response(uint, QVariantMap)));
    return answer;
}

void PortalHotKeyBackend::closeSession(const QString& session)
{
    if (session.isEmpty()) return;
    m_bus.call(QDBusMessage::createMethodCall(portalService, session, sessionInterface, QStringLiteral("Close")),
               QDBus::NoBlock);
}

qint32 PortalHotKeyBackend::grab(const QuickAccessShortcut& shortcut, quint32 id)
{
    if (!offered()) return notOfferedStatus;

    const Answer created =
        request(QStringLiteral("CreateSession"), {}, {{QStringLiteral("session_handle_token"), uniqueToken()}});
    if (created.status != 0) return created.status;
    const QVariant handle = created.results.value(QStringLiteral("session_handle"));
    const QString session = handle.canConvert<QDBusObjectPath>() && handle.userType() == qMetaTypeId<QDBusObjectPath>()
                                ? qvariant_cast<QDBusObjectPath>(handle).path()
                                : handle.toString();
    if (session.isEmpty()) return noAnswerStatus;

    const QList<PortalShortcut> wanted{{shortcutID,
                                        {{QStringLiteral("description"), QStringLiteral("打开或关闭 Orvessa 快速取用")},
                                         {QStringLiteral("preferred_trigger"), triggerFor(shortcut)}}}};
    const Answer bound =
        request(QStringLiteral("BindShortcuts"),
                {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(wanted), QString()}, {});
    qint32 status = bound.status;
    if (status == 0) {
        QList<PortalShortcut> given;
        const QVariant list = bound.results.value(QStringLiteral("shortcuts"));
        if (list.userType() == qMetaTypeId<QDBusArgument>()) qvariant_cast<QDBusArgument>(list) >> given;
        const bool kept = std::any_of(given.begin(), given.end(), [](const auto& s) { return s.id == shortcutID; });
        // The user may leave the shortcut without a key.
        if (!kept) status = noAnswerStatus;
    }
    if (status != 0) {
        closeSession(session);
        return status;
    }
    if (!m_listening) {
        // Listened to from the first bound session on, from any sender: the slot checks that the portal sent it.
        m_listening = m_bus.connect(QString(), portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
                                    SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    }
    m_sessions[id] = session;
    return 0;
}

void PortalHotKeyBackend::release(quint32 id)
{
    const auto it = m_sessions.find(id);
    if (it == m_sessions.end()) return;
    closeSession(it->second);
    m_sessions.erase(it);
}

void PortalHotKeyBackend::activated(const QDBusObjectPath& session, const QString& shortcut, qulonglong,
                                    const QVariantMap&)
{
    if (shortcut != shortcutID || m_sessions.empty() || !calledFromDBus()) return;
    if (message().service() != m_bus.interface()->serviceOwner(portalService).value()) return;
    for (const auto& [id, path] : m_sessions) {
        if (path == session.path()) {
            if (onFired) onFired(id);
            return;
        }
    }
}

#include "PortalHotKeyBackend.moc"
