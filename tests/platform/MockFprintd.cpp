/*
 * Runs a python3-dbusmock process that plays fprintd on the system bus, and steers and inspects it
 * from C++. start() has to succeed first, as the other methods only send blocking D-Bus calls to
 * the mock's control interface. setState() goes to the manager object, while the call log is read
 * from the device object. The destructor ends the process.
 */
#include "MockFprintd.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QThread>

namespace {

const QString service = QStringLiteral("net.reactivated.Fprint");
const QString managerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString devicePath = QStringLiteral("/net/reactivated/Fprint/Device/0");
const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

QDBusMessage call(const QString& path, const QString& method, const QVariantList& arguments = {})
{
    auto message = QDBusMessage::createMethodCall(service, path, mockInterface, method);
    message.setArguments(arguments);
    return QDBusConnection::systemBus().call(message, QDBus::Block, 5000);
}

} // namespace

MockFprintd::MockFprintd() = default;

MockFprintd::~MockFprintd()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // The second wait collects a killed process, so QProcess is not destroyed while its child
        // still runs.
        if (!m_process.waitForFinished(3000)) m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool MockFprintd::start()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS")) {
        qWarning("no private bus: run this test through tests/support/keyring-session.sh");
        return false;
    }
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                     QStringLiteral(ORVESSA_SUPPORT "/fprintd_template.py")});
    if (!m_process.waitForStarted(5000)) return false;
    auto* bus = QDBusConnection::systemBus().interface();
    QDeadlineTimer deadline(15000);
    // A started process does not yet own its bus name, so this polls every 50 ms for up to 15
    // seconds and gives up early if Python exits.
    while (!deadline.hasExpired()) {
        if (bus->isServiceRegistered(service).value()) return true;
        if (m_process.state() == QProcess::NotRunning) return false;
        QThread::msleep(50);
    }
    return false;
}

bool MockFprintd::setState(bool device, const QStringList& fingers, const QStringList& outcomes)
{
    const QDBusMessage reply = call(managerPath, QStringLiteral("SetFprintState"), {device, fingers, outcomes});
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool MockFprintd::claimed()
{
    return call(managerPath, QStringLiteral("IsClaimed")).arguments().value(0).toBool();
}

int MockFprintd::calls(const QString& method)
{
    const QDBusMessage reply = call(devicePath, QStringLiteral("GetMethodCalls"), {method});
    if (reply.type() != QDBusMessage::ReplyMessage) return -1;
    const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
    int count = 0;
    list.beginArray();
    // Each log entry is a structure of a timestamp and an array of variant arguments. Both are
    // read through, although only the entries are counted, because QDBusArgument moves on to the
    // next entry only past consumed data.
    while (!list.atEnd()) {
        QDBusVariant ignored;
        list.beginStructure();
        quint64 time = 0;
        list >> time;
        list.beginArray();
        while (!list.atEnd()) list >> ignored;
        list.endArray();
        list.endStructure();
        ++count;
    }
    list.endArray();
    return count;
}
