#include "app/SingleInstance.h"

#include "vault/VaultDisk.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray kAccepted = QByteArrayLiteral("ok\n");
constexpr int kConnectMs = 250;
constexpr int kAnswerMs = 2000;
constexpr int kRetryMs = 50;
constexpr int kServeMs = 3000;

// A folder only this user can enter.
bool isPrivateFolder(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

QByteArray frame(const QStringList& arguments)
{
    QByteArray payload;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (i > 0) payload.append('\0');
        payload.append(arguments[i].toUtf8());
    }
    QByteArray out(4, '\0');
    qToBigEndian(quint32(payload.size()), out.data());
    return out + payload;
}

QStringList unframe(const QByteArray& payload)
{
    QStringList arguments;
    if (payload.isEmpty()) return arguments;
    for (const QByteArray& part : payload.split('\0'))
        arguments.append(QString::fromUtf8(part));
    return arguments;
}

bool peerIsThisUser(QLocalSocket* socket)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    return ::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
           cred.uid == ::geteuid();
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_path(std::move(socketPath))
{
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock, so a newcomer that gets the lock never finds our socket.
    if (m_server) m_server->close();
    if (m_lockFd >= 0) ::close(m_lockFd);
}

QString SingleInstance::defaultSocketPath()
{
    const QString name = QStringLiteral("cn.corvane.orvessa.instance");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QString folder;
    if (!runtime.isEmpty() && isPrivateFolder(runtime)) {
        folder = QFile::decodeName(runtime);
    } else {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (cache.isEmpty()) return {};
        folder = cache + QStringLiteral("/cn.corvane.orvessa");
        try {
            SafeFile::makeFolder(folder);
        } catch (const std::exception&) {
            return {};
        }
        const QByteArray native = QFile::encodeName(folder);
        struct stat st;
        if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
            ::chmod(native.constData(), 0700);
        if (!isPrivateFolder(native)) return {};
    }
    const QString path = QDir(folder).filePath(name);
    if (QFile::encodeName(path).size() >= qsizetype(sizeof(sockaddr_un::sun_path))) return {};
    return path;
}

SingleInstance::Lock SingleInstance::tryLock()
{
    if (m_lockFd >= 0) return Lock::taken;
    const QByteArray native = QFile::encodeName(lockPath());
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Lock::unusable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? Lock::heldElsewhere : Lock::unusable;
    }
    // A lock file replaced between our open and flock locks nothing: look again.
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) != 0 || ::stat(native.constData(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev) {
        ::close(fd);
        return Lock::heldElsewhere;
    }
    m_lockFd = fd;
    return Lock::taken;
}

SingleInstance::HandOver SingleInstance::handOver(const QStringList& arguments, const QDeadlineTimer& deadline)
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(kConnectMs)) return HandOver::noAnswer;
    socket.write(frame(arguments));
    // The instance may still be starting: its answer is awaited, not sent again (that would repeat the command).
    // Only a socket that closes unanswered, because the instance ended, sends us round again.
    QByteArray answer;
    while (answer.size() < kAccepted.size()) {
        if (!socket.bytesAvailable()) {
            if (deadline.hasExpired()) break;
            const int wait = int(qMin<qint64>(deadline.remainingTime(), kAnswerMs));
            if (!socket.waitForReadyRead(wait) && socket.state() != QLocalSocket::ConnectedState) break;
            continue;
        }
        answer += socket.read(kAccepted.size() - answer.size());
    }
    socket.abort();
    return answer == kAccepted ? HandOver::delivered : HandOver::noAnswer;
}

bool SingleInstance::claim(const QStringList& arguments)
{
    if (m_path.isEmpty()) {
        qWarning("Orvessa: no private runtime folder; this instance runs without single-instance coordination");
        return true;
    }
    const QDeadlineTimer deadline(m_handOverTimeout);
    for (;;) {
        const Lock lock = tryLock();
        if (lock == Lock::taken) {
            if (!listen()) qWarning("Orvessa: cannot listen on %s", qPrintable(m_path));
            return true;
        }
        if (lock == Lock::unusable) {
            // The vault's own lock still keeps a second process away from the vault.
            qWarning("Orvessa: cannot use %s; this instance runs without single-instance coordination",
                     qPrintable(lockPath()));
            return true;
        }
        if (handOver(arguments, deadline) == HandOver::delivered) return false;
        if (deadline.hasExpired()) {
            qWarning("Orvessa: another instance holds %s but does not answer", qPrintable(lockPath()));
            return false;
        }
        QThread::msleep(kRetryMs);
    }
}

bool SingleInstance::listen()
{
    // Only the lock holder gets here: a socket file that is still there was left by an instance that died.
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
    return true;
}

void SingleInstance::serve(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // A client that never finishes its message is dropped.
    QTimer::singleShot(kServeMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    QPointer<QLocalSocket> guard(socket);
    connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
        if (!guard || guard->bytesAvailable() < 4) return;
        uchar header[4];
        guard->peek(reinterpret_cast<char*>(header), 4);
        const quint32 length = qFromBigEndian<quint32>(header);
        if (length > quint32(maximumMessageBytes)) {
            guard->abort();
            guard->deleteLater();
            return;
        }
        if (guard->bytesAvailable() < qint64(4 + length)) return;
        guard->read(4);
        const QStringList arguments = unframe(guard->read(length));
        guard->write(kAccepted);
        guard->flush();
        guard->disconnectFromServer();
        emit argumentsReceived(arguments);
        if (arguments.isEmpty()) emit activationRequested();
    });
}
