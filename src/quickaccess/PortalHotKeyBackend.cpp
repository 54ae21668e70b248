/*
 * Binds one global shortcut through the desktop portal over D-Bus and reports its key presses and
 * trigger changes. A grab closes the session in force, then bind creates a new one and binds the
 * shortcut in it; both steps go through request, which turns the portal's later Response signal
 * into a returned answer. m_session holds the open session's path and is empty without one, and
 * the signal handlers and release check it before acting. Calls block the caller, and request may
 * run a nested event loop, so a grab can last as long as the user takes to answer.
 */
#include "quickaccess/PortalHotKeyBackend.h"

#include "quickaccess/QuickAccessKeyMap.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QUuid>
#include <algorithm>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString shortcutsChangedSignal = QStringLiteral("ShortcutsChanged");

// One entry of the portal's shortcut lists: a D-Bus structure of an id and a map of properties.
// The two operators below must keep the same field order, since D-Bus matches structure members by
// position.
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

// The macro specializes a Qt template and must stand at global scope, which is why the unnamed
// namespace is closed here and opened again below.
Q_DECLARE_METATYPE(PortalShortcut)

namespace {

// Receives the Response signal of one portal request.
class PortalResponse : public QObject {
    Q_OBJECT

public:
    // Tells a missing answer from a real one, because code 0 is also what a success carries.
    bool answered = false;
    uint code = 0;
    QVariantMap results;

signals:
    void done();

public slots:
    void response(uint responseCode, const QVariantMap& responseResults)
    {
        // The first answer counts; a repeated signal can neither overwrite it nor emit done again.
        if (answered) return;
        answered = true;
        code = responseCode;
        results = responseResults;
        emit done();
    }
};

// Request tokens are unique in the process (several registrars may share one connection).
QString uniqueToken()
{
    // The token becomes an element of an object path, which allows only ASCII letters, digits and
    // underscores. The Id128 form is plain hexadecimal, without the braces and hyphens that would
    // break this.
    return QStringLiteral("orvessa_") + QUuid::createUuid().toString(QUuid::Id128);
}

// Predicts the path of the request object from our bus name and the token: ":1.42" loses its colon
// and becomes "1_42", giving ".../request/1_42/" and then the token.
QString requestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

QList<PortalShortcut> shortcutsOf(const QVariant& value)
{
    QList<PortalShortcut> shortcuts;
    // A value of another type, such as a missing entry, gives an empty list.
    if (value.userType() == qMetaTypeId<QDBusArgument>()) qvariant_cast<QDBusArgument>(value) >> shortcuts;
    return shortcuts;
}

// The trigger the desktop reports for our shortcut in a list of bound shortcuts; empty when it has none.
QString triggerIn(const QList<PortalShortcut>& shortcuts)
{
    for (const PortalShortcut& shortcut : shortcuts) {
        if (shortcut.id == PortalHotKeyBackend::shortcutID())
            return shortcut.properties.value(QStringLiteral("trigger_description")).toString().trimmed();
    }
    // Empty both for a shortcut that is not listed and for one listed without a key; bind checks
    // the list itself to tell the two apart.
    return {};
}

// Accepts a path sent as an object path or as a plain string, so that session handles from answers
// and from signals can be compared.
QString pathOf(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusObjectPath>()) return qvariant_cast<QDBusObjectPath>(value).path();
    return value.toString();
}

} // namespace

PortalHotKeyBackend::PortalHotKeyBackend(const QDBusConnection& bus, QString sessionToken, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
    , m_sessionToken(sessionToken.isEmpty() ? sessionTokenFor(QGuiApplication::desktopFileName()) : sessionToken)
{
    // Both types must be registered before a list of shortcuts can be sent or read over D-Bus.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // Only the portal's own signals: the bus connection follows the owner of its name.
    m_bus.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
                  SLOT(activated(QDBusMessage)));
    m_bus.connect(portalService, portalPath, shortcutsInterface, shortcutsChangedSignal, this,
                  SLOT(shortcutsChanged(QDBusMessage)));
}

PortalHotKeyBackend::~PortalHotKeyBackend()
{
    // Without an application object the D-Bus calls are skipped, as Qt's bus support is no longer
    // usable then.
    if (!QCoreApplication::instance()) return;
    m_bus.disconnect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
                     SLOT(activated(QDBusMessage)));
    m_bus.disconnect(portalService, portalPath, shortcutsInterface, shortcutsChangedSignal, this,
                     SLOT(shortcutsChanged(QDBusMessage)));
    closeSession();
}

bool PortalHotKeyBackend::assignsInItsSettings(const QString& currentDesktop)
{
    // The variable is a list separated by colons: "ubuntu:GNOME" gives false, while "KDE" gives
    // true in any letter case.
    const QStringList desktops = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return desktops.contains(QStringLiteral("KDE"), Qt::CaseInsensitive);
}

QString PortalHotKeyBackend::shortcutID()
{
    return QStringLiteral("quick-access");
}

QString PortalHotKeyBackend::sessionTokenFor(const QString& desktopFileName)
{
    QString token;
    for (const QChar c : desktopFileName) {
        // Compares ASCII ranges and not Unicode letters, because an accented letter is not allowed
        // in an object path either and must become an underscore.
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        token += plain ? c : QLatin1Char('_');
    }
    return token.isEmpty() ? QStringLiteral("orvessa") : token;
}

QString PortalHotKeyBackend::triggerFor(const QuickAccessShortcut& shortcut)
{
    QStringList parts;
    // The modifiers are tested one by one and joined in this fixed order, with the key last:
    // control and shift give "CTRL+SHIFT+" followed by the key's name.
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
    // Reading the interface's version is the probe; the number itself is not used. An error reply,
    // also one for a timeout, counts as not offered.
    get.setArguments({shortcutsInterface, QStringLiteral("version")});
    const QDBusMessage reply = m_bus.call(get, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

PortalHotKeyBackend::Answer PortalHotKeyBackend::request(const QString& method, QVariantList arguments,
                                                         QVariantMap options)
{
    const QString token = uniqueToken();
    // The options map carries the token and goes last in the arguments, so callers pass only what
    // comes before it.
    options.insert(QStringLiteral("handle_token"), token);
    arguments << options;

    PortalResponse response;
    QString path = requestPath(m_bus, token);
    // Listen before calling: the answer may come before the call returns.
    m_bus.connect(portalService, path, requestInterface, QStringLiteral("Response"), &response,
                  SLOT(response(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, method);
    call.setArguments(arguments);
    // The reply only names the request object; the outcome comes later in the Response signal.
    // These five seconds therefore limit the call and not the user's decision.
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
        // Waiting after an answer has come would last until the timeout, since done has already
        // been emitted.
        if (!response.answered) {
            QEventLoop loop;
            // The loop is the timer's context, so a timer still pending dies with it.
            QTimer::singleShot(m_timeout, &loop, &QEventLoop::quit);
            connect(&response, &PortalResponse::done, &loop, &QEventLoop::quit);
            // User input is held back while waiting, so a click or key cannot start another grab
            // in the middle of this one. Timers and D-Bus signals still run.
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        // After a timeout the answer keeps its default, noAnswerStatus with empty results.
        if (response.answered) {
            answer.status = qint32(response.code);
            answer.results = response.results;
        }
    } else {
        qWarning("The desktop portal refused %s: %s", qPrintable(method), qPrintable(reply.errorMessage()));
    }
    // The path may have been replaced by the portal's own handle above, so this removes the
    // subscription in force before the local response object goes away.
    m_bus.disconnect(portalService, path, requestInterface, QStringLiteral("Response"), &response,
                     SLOT(response(uint, QVariantMap)));
    return answer;
}

void PortalHotKeyBackend::closeSession()
{
    if (m_session.isEmpty()) return;
    // The members are cleared before the blocking call, so signals that still arrive for the
    // closing session are ignored.
    const QString session = m_session;
    m_session.clear();
    m_trigger.clear();
    // Waited for: the next session takes the same token.
    m_bus.call(QDBusMessage::createMethodCall(portalService, session, sessionInterface, QStringLiteral("Close")),
               QDBus::Block, 5000);
}

qint32 PortalHotKeyBackend::bind(const QuickAccessShortcut& shortcut, quint32 id)
{
    const Answer created =
        request(QStringLiteral("CreateSession"), {}, {{QStringLiteral("session_handle_token"), m_sessionToken}});
    // Nothing is open yet, so there is nothing to close.
    if (created.status != 0) return created.status;
    const QString session = pathOf(created.results.value(QStringLiteral("session_handle")));
    if (session.isEmpty()) return noAnswerStatus;

    const QList<PortalShortcut> wanted{{shortcutID(),
                                        {{QStringLiteral("description"), QStringLiteral("快速取用")},
                                         {QStringLiteral("preferred_trigger"), triggerFor(shortcut)}}}};
    const Answer bound =
        request(QStringLiteral("BindShortcuts"),
                {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(wanted), QString()}, {});
    // Stored before the status is checked, because closeSession closes the session named here; a
    // refused binding would otherwise leave it open.
    m_session = session;
    if (bound.status != 0) {
        closeSession();
        return bound.status;
    }
    // Plasma binds nothing yet and lets the user assign the key in its settings: the session stays, and
    // ShortcutsChanged reports the key once there is one. Outside Plasma such an answer comes from a back end that
    // serves a desktop it does not belong to (KDE's, installed beside GNOME's): it cannot deliver any key there.
    const QList<PortalShortcut> given = shortcutsOf(bound.results.value(QStringLiteral("shortcuts")));
    const bool listed = std::any_of(given.begin(), given.end(), [](const auto& s) { return s.id == shortcutID(); });
    if (!listed && !assignsInItsSettings(qEnvironmentVariable("XDG_CURRENT_DESKTOP"))) {
        closeSession();
        return noAnswerStatus;
    }
    // Recorded only after success: a failed bind leaves the previous id and shortcut in these
    // members.
    m_sessionID = id;
    m_shortcut = shortcut;
    m_trigger = triggerIn(given);
    return 0;
}

qint32 PortalHotKeyBackend::grab(const QuickAccessShortcut& shortcut, quint32 id)
{
    if (!offered()) return notOfferedStatus;
    // The session token is fixed: the session in force goes first, and comes back when the new one fails.
    const bool hadSession = !m_session.isEmpty();
    // Copies, because a successful bind overwrites the members. If shortcut A with id 3 is in
    // force and B with id 4 is refused, A is bound again under id 3 and the caller gets B's
    // status.
    const quint32 previousID = m_sessionID;
    const QuickAccessShortcut previous = m_shortcut;
    closeSession();
    const qint32 status = bind(shortcut, id);
    if (status == 0 || !hadSession) return status;
    if (const qint32 again = bind(previous, previousID); again != 0) {
        // Reported from the event loop, so the owner hears of the lost shortcut after grab has
        // returned its own status. With this as context, the call is dropped if the backend is
        // destroyed first.
        QTimer::singleShot(0, this, [this, previousID, again] {
            if (onLost) onLost(previousID, again);
        });
    }
    return status;
}

void PortalHotKeyBackend::release(quint32 id)
{
    // A stale id is ignored: once id 4 has replaced id 3, releasing 3 does not close the session
    // of 4.
    if (id != m_sessionID || m_session.isEmpty()) return;
    closeSession();
}

void PortalHotKeyBackend::activated(const QDBusMessage& signal)
{
    const QVariantList arguments = signal.arguments();
    if (m_session.isEmpty() || arguments.size() < 2) return;
    // The subscription covers the portal's whole interface, so both the session and the shortcut
    // id must match ours.
    if (pathOf(arguments.at(0)) != m_session || arguments.at(1).toString() != shortcutID()) return;
    if (onFired) onFired(m_sessionID);
}

void PortalHotKeyBackend::shortcutsChanged(const QDBusMessage& signal)
{
    const QVariantList arguments = signal.arguments();
    if (m_session.isEmpty() || arguments.size() < 2) return;
    if (pathOf(arguments.at(0)) != m_session) return;
    const QString trigger = triggerIn(shortcutsOf(arguments.at(1)));
    // A repeated report with the same trigger is not passed on, but a key that was removed is, as
    // a change to an empty trigger.
    if (trigger == m_trigger) return;
    // Updated before the callback, so an owner that asks for the trigger there reads the new one.
    m_trigger = trigger;
    if (onTriggerChanged) onTriggerChanged(m_sessionID);
}

#include "PortalHotKeyBackend.moc"
