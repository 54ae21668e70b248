/*
 * Guards a vault with an flock on a hidden file beside it. tryAcquire() opens and locks that file,
 * then checks that the path still names it; acquire() turns the other outcomes into exceptions,
 * and release() closes the descriptor.
 */
#include "vault/VaultLock.h"

#include "vault/VaultDisk.h"
#include "vault/VaultError.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

VaultLock::VaultLock(QString vaultPath)
    : m_lockPath(lockPathFor(vaultPath))
{
}

VaultLock::~VaultLock()
{
    release();
}

QString VaultLock::lockPathFor(const QString& vaultPath)
{
    const QFileInfo info(vaultPath);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock");
}

QString VaultLock::inUseMessage()
{
    return QStringLiteral("此密码库正由另一个 Orvessa 进程使用，本窗口不会读写它。请先退出另一个 Orvessa，再重试。");
}

VaultLock::Outcome VaultLock::tryAcquire()
{
    // A second open would get its own flock, which conflicts with the one this object already has
    // and would look like another holder.
    if (m_fd >= 0) return Outcome::held;
    const QByteArray path = QFile::encodeName(m_lockPath);
    // A lock file removed or replaced between our open and flock is a different file: try again on the new one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // With O_NOFOLLOW a symbolic link at the lock path makes the open fail instead of creating
        // or locking its target.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            m_lastError = errno;
            return Outcome::unavailable;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Saved before close(), which may change errno.
            m_lastError = errno;
            ::close(fd);
            return m_lastError == EWOULDBLOCK ? Outcome::heldElsewhere : Outcome::unavailable;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            m_fd = fd;
            return Outcome::held;
        }
        ::close(fd);
    }
    m_lastError = EAGAIN;
    return Outcome::unavailable;
}

void VaultLock::acquire()
{
    switch (tryAcquire()) {
    case Outcome::held: return;
    case Outcome::heldElsewhere: throw FileSystemError(inUseMessage(), EWOULDBLOCK);
    case Outcome::unavailable:
        throw FileSystemError(SafeFile::describe(QStringLiteral("锁定密码库文件"), m_lastError), m_lastError);
    }
}

void VaultLock::release()
{
    // Closing the descriptor drops the flock; the lock file itself stays on disk.
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}
