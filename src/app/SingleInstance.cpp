/*
 * Passes the request of a second launch to the process that already listens on a local socket.
 * claim() first tries as a client and becomes the server when nobody answers; a later connection
 * then delivers one line, which is turned into a signal. Both ends share the path and the request
 * lines.
 */
#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

namespace {
const QByteArray kActivate = QByteArrayLiteral("activate\n");
const QByteArray kQuickAccess = QByteArrayLiteral("quick-access\n");
// Limit for each single wait; with three waits, one request can hold its caller for about three
// seconds.
constexpr int kTimeoutMs = 1000;
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_path(std::move(socketPath))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server) m_server->close();
}

QString SingleInstance::defaultSocketPath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("cn.corvane.orvessa.instance"));
}

bool SingleInstance::askRunningInstance(Request request)
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(kTimeoutMs)) return false;
    socket.write(request == Request::quickAccess ? kQuickAccess : kActivate);
    socket.waitForBytesWritten(kTimeoutMs);
    socket.disconnectFromServer();
    // The disconnect may already be complete, and waiting on an unconnected socket only gives a
    // warning.
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kTimeoutMs);
    return true;
}

bool SingleInstance::claim(Request request)
{
    if (askRunningInstance(request)) return false;
    m_server = new QLocalServer(this);
    // Has to be set before listen(), which creates the socket with these permissions.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        // A socket file left by an instance that ended without closing it.
        QLocalServer::removeServer(m_path);
        if (!m_server->listen(m_path)) {
            // Another launch may have started listening since the first attempt, so it is asked
            // before this process runs alone.
            if (askRunningInstance(request)) return false;
            return true; // no way to coordinate; run alone
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            QPointer<QLocalSocket> guard(socket);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
                if (!guard) return;
                // Only the known requests are understood; anything else is dropped unread.
                if (guard->bytesAvailable() > 64) {
                    guard->abort();
                    return;
                }
                // A line can arrive in pieces; the rest triggers readyRead again.
                if (!guard->canReadLine()) return;
                // readLine() keeps the line break, which is why the constants end in one.
                const QByteArray line = guard->readLine(64);
                if (line == kActivate) emit activationRequested();
                else if (line == kQuickAccess) emit quickAccessRequested();
                guard->disconnectFromServer();
            });
        }
    });
    return true;
}
