#include "vault/VaultDisk.h"

#include "vault/VaultCrypto.h"
#include "vault/VaultError.h"
#include "vault/VaultItem.h"
#include "vault/VaultLock.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString& action, int err)
{
    throw FileSystemError(SafeFile::describe(action, err), err);
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

void writeFully(int fd, const QByteArray& bytes, const QString& action)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(action, errno);
        }
        p += n;
        left -= n;
    }
}

// A rename is durable only once its folder is flushed; a failure here is a failed write.
void syncFolder(const QString& folder, const QString& action)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(action, errno);
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        fail(action, err);
    }
    ::close(fd);
}

// "Backups" made 0700 when missing; an existing one must be a real folder, never a link to somewhere else.
// True when it was made here.
bool makeBackupFolder(const QString& backups)
{
    const QString action = QStringLiteral("创建备份文件夹");
    const QByteArray path = native(backups);
    if (::mkdir(path.constData(), 0700) == 0) {
        ::chmod(path.constData(), 0700);
        return true;
    }
    if (errno != EEXIST) fail(action, errno);
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) fail(action, errno);
    if (S_ISLNK(st.st_mode)) fail(action, ELOOP);
    if (!S_ISDIR(st.st_mode)) fail(action, ENOTDIR);
    return false;
}

// What a write added to "Backups"; taken back unless the write went through, so that failed attempts (a read-only
// folder, a full disk) do not pile up copies, nor make the vault file a file with two names that each later attempt
// must copy in full.
struct BackupAddition {
    QString folder;
    bool folderMade = false;
    QString copy;
    bool kept = false;

    ~BackupAddition()
    {
        if (kept) return;
        if (!copy.isEmpty()) ::unlink(native(copy).constData());
        if (folderMade) ::rmdir(native(folder).constData());
    }
};

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

double secondsSince1970()
{
    using namespace std::chrono;
    return double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1e6;
}

QByteArray readOpen(int fd, const QString& action, qsizetype maximumBytes)
{
    QByteArray out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        if (maximumBytes >= 0 && st.st_size > maximumBytes) {
            ::close(fd);
            fail(action, EFBIG);
        }
    }
    // Read straight into the buffer, sized for the whole file and one byte more to notice one that grew meanwhile.
    qsizetype size = st.st_size > 0 ? qsizetype(st.st_size) + 1 : 65536;
    qsizetype got = 0;
    out.resize(size);
    for (;;) {
        if (got == size) {
            size *= 2;
            out.resize(size);
        }
        const ssize_t n = ::read(fd, out.data() + got, size_t(out.size() - got));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            out.clear();
            fail(action, err);
        }
        if (n == 0) break;
        got += n;
        if (maximumBytes >= 0 && got > maximumBytes) {
            ::close(fd);
            out.clear();
            fail(action, EFBIG);
        }
    }
    ::close(fd);
    out.truncate(got);
    return out;
}

// Creates a 0600 file that did not exist, writes and fsyncs it; returns its path.
QString writeTemporary(const QString& folder, const QString& baseName, const QByteArray& bytes, const QString& action)
{
    QByteArray templ = native(folder + QLatin1Char('/') + QLatin1Char('.') + baseName + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) fail(action, errno);
    const QString path = QFile::decodeName(templ);
    try {
        if (::fchmod(fd, 0600) != 0) fail(action, errno);
        writeFully(fd, bytes, action);
        if (::fsync(fd) != 0) fail(action, errno);
    } catch (...) {
        ::close(fd);
        ::unlink(templ.constData());
        throw;
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(templ.constData());
        fail(action, err);
    }
    return path;
}

// The vault file before a save. The vault file is only ever replaced by a rename, never changed in place, so the
// current file can itself become the backup copy: a second name for it in the Backups folder, made before the rename
// takes the vault's name away. That copy is whole from the start (no bytes are written), and flushing the file first
// makes sure its bytes are on the disk before the new vault can be. Only an owner-only regular file of ours with no
// other name is taken so; any other file is read, to be copied byte for byte.
struct Previous {
    bool linkable = false;
    struct stat stat {};
    QByteArray bytes; // when not linkable
};

// The previous file is taken only as what it should be: a vault file of bounded size, not a link. Its failures are
// failures of the write (`action`).
Previous takePrevious(const QString& path, const QString& action)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) fail(action, errno);
    Previous out;
    struct stat& st = out.stat;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        fail(action, err);
    }
    if (st.st_size > VaultCrypto::maximumEnvelopeBytes) {
        ::close(fd);
        fail(action, EFBIG);
    }
    out.linkable = (st.st_mode & 07777) == 0600 && st.st_uid == ::geteuid() && st.st_nlink == 1;
    if (!out.linkable) {
        out.bytes = readOpen(fd, action, VaultCrypto::maximumEnvelopeBytes);
        return out;
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        fail(QStringLiteral("写入备份副本"), err);
    }
    ::close(fd);
    return out;
}

QByteArray readPrevious(const QString& path, const QString& action)
{
    try {
        return SafeFile::readRegularFile(path, VaultCrypto::maximumEnvelopeBytes);
    } catch (const FileSystemError& e) {
        fail(action, e.code());
    }
}

// Names the previous file `copy` as well; false when it could not (a file system without links, or the path no
// longer names the file checked).
bool linkPrevious(const QString& path, const struct stat& previous, const QString& copy)
{
    const QByteArray target = native(copy);
    if (::link(native(path).constData(), target.constData()) != 0) return false;
    // link() names whatever is at the path now, a symbolic link included: it must still be the file checked.
    struct stat linked {};
    if (::lstat(target.constData(), &linked) != 0 || linked.st_dev != previous.st_dev ||
        linked.st_ino != previous.st_ino) {
        ::unlink(target.constData());
        return false;
    }
    return true;
}

} // namespace

namespace SafeFile {

QString describe(const QString& action, int err)
{
    QString reason;
    switch (err) {
    case ENOENT: reason = QStringLiteral("文件或文件夹不存在"); break;
    case EACCES:
    case EPERM: reason = QStringLiteral("没有访问权限"); break;
    case ENOSPC:
    case EDQUOT: reason = QStringLiteral("磁盘空间不足"); break;
    case EROFS: reason = QStringLiteral("磁盘为只读"); break;
    case EEXIST: reason = QStringLiteral("文件已存在"); break;
    case ENOTDIR: reason = QStringLiteral("路径中有同名文件而非文件夹"); break;
    case EISDIR: reason = QStringLiteral("目标是文件夹"); break;
    case EIO: reason = QStringLiteral("磁盘读写错误"); break;
    case EFBIG: reason = QStringLiteral("文件过大"); break;
    case ELOOP: reason = QStringLiteral("路径是符号链接，出于安全考虑不跟随"); break;
    case EINVAL: reason = QStringLiteral("不是普通文件"); break;
    default: reason = QStringLiteral("系统错误 %1").arg(err); break;
    }
    return QStringLiteral("无法%1：%2。").arg(action, reason);
}

void makeFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList missing;
    QString current = clean;
    struct stat st;
    while (!current.isEmpty() && ::stat(native(current).constData(), &st) != 0) {
        if (errno != ENOENT) fail(QStringLiteral("创建文件夹"), errno);
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current) break;
        current = parent;
    }
    if (missing.isEmpty() && !S_ISDIR(st.st_mode)) fail(QStringLiteral("创建文件夹"), ENOTDIR);
    for (const QString& folder : missing) {
        // Only a folder made here gets 0700 (mkdir's mode is narrowed by the umask); one that appeared
        // meanwhile keeps its permissions.
        if (::mkdir(native(folder).constData(), 0700) == 0)
            ::chmod(native(folder).constData(), 0700);
        else if (errno != EEXIST)
            fail(QStringLiteral("创建文件夹"), errno);
    }
}

void writeAtomically(const QString& path, const QByteArray& bytes, bool exclusive)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString action = QStringLiteral("写入文件");
    const QString temp = writeTemporary(folder, info.fileName(), bytes, action);
    if (exclusive) {
        const int rc = ::link(native(temp).constData(), native(path).constData());
        const int err = errno;
        ::unlink(native(temp).constData());
        if (rc != 0) fail(action, err);
    } else if (::rename(native(temp).constData(), native(path).constData()) != 0) {
        const int err = errno;
        ::unlink(native(temp).constData());
        fail(action, err);
    }
    syncFolder(folder, action);
}

QByteArray readAll(const QString& path, qsizetype maximumBytes)
{
    const QString action = QStringLiteral("读取文件");
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(action, errno);
    return readOpen(fd, action, maximumBytes);
}

QByteArray readRegularFile(const QString& path, qsizetype maximumBytes, bool followLinks)
{
    const QString action = QStringLiteral("读取文件");
    // O_NONBLOCK: opening a FIFO planted at the path must not hang; it is refused below.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW);
    const int fd = ::open(native(path).constData(), flags);
    if (fd < 0) fail(action, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        fail(action, err);
    }
    return readOpen(fd, action, maximumBytes);
}

bool isNotAVaultFile(int err)
{
    return err == EFBIG || err == EINVAL;
}

bool isRegularOrMissing(const QString& path)
{
    struct stat st {};
    if (::stat(native(path).constData(), &st) == 0) return S_ISREG(st.st_mode);
    return errno == ENOENT;
}

} // namespace SafeFile

void VaultDisk::refuseOversized(const QByteArray& bytes)
{
    // The reader would refuse such a file, so it is never written; the user learns why, not that it is damaged.
    if (bytes.size() > VaultCrypto::maximumEnvelopeBytes) throw VaultError(VaultError::tooLarge);
}

QString VaultDisk::backupFolder() const
{
    return QFileInfo(m_url).absolutePath() + QStringLiteral("/Backups");
}

QByteArray VaultDisk::read() const
{
    try {
        return SafeFile::readRegularFile(m_url, VaultCrypto::maximumEnvelopeBytes);
    } catch (const FileSystemError& e) {
        if (SafeFile::isNotAVaultFile(e.code())) throw VaultError(VaultError::invalidFormat);
        struct stat st;
        if (e.code() == ELOOP && ::lstat(native(m_url).constData(), &st) == 0 && S_ISLNK(st.st_mode))
            throw FileSystemError(linkedVaultMessage(m_url), ELOOP);
        throw;
    }
}

QString VaultDisk::linkedVaultMessage(const QString& path)
{
    return QStringLiteral("无法打开密码库：密码库文件“%1”是符号链接。出于安全考虑，Orvessa 不通过符号链接读取或保存"
                          "密码库。请退出 Orvessa，用链接指向的文件替换这个链接（把该文件移动到这个位置），然后重试。")
        .arg(path);
}

bool VaultDisk::exists() const
{
    struct stat st;
    return ::lstat(native(m_url).constData(), &st) == 0;
}

QString VaultDisk::backupFileName(double seconds)
{
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buf, int(res.ptr - buf));
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text + QLatin1Char('-') + uuidText(QUuid::createUuid()) + QStringLiteral(".orvessavault");
}

void VaultDisk::write(const QByteArray& bytes, bool backup) const
{
    refuseOversized(bytes);
    VaultCrypto::checkEnvelope(bytes);
    const QString folder = QFileInfo(m_url).absolutePath();
    SafeFile::makeFolder(folder);
    if (m_lock) m_lock->acquire();
    BackupAddition added;
    std::optional<struct stat> replaced;
    if (backup && exists()) {
        const Previous previous = takePrevious(m_url, QStringLiteral("写入密码库文件"));
        replaced = previous.stat;
        added.folder = backupFolder();
        added.folderMade = makeBackupFolder(added.folder);
        const QString copy = added.folder + QLatin1Char('/') + backupFileName(secondsSince1970());
        const QString action = QStringLiteral("写入备份副本");
        if (!previous.linkable || !linkPrevious(m_url, previous.stat, copy)) {
            // Written in full under a temporary name first, so a crash never leaves a truncated copy.
            const QString temp =
                writeTemporary(added.folder, QStringLiteral("backup"),
                               previous.linkable ? readPrevious(m_url, action) : previous.bytes, action);
            if (::rename(native(temp).constData(), native(copy).constData()) != 0) {
                const int err = errno;
                ::unlink(native(temp).constData());
                fail(action, err);
            }
        }
        added.copy = copy;
        syncFolder(added.folder, action);
    }
    try {
        SafeFile::writeAtomically(m_url, bytes);
    } catch (...) {
        // A failure after the rename (flushing the folder) leaves the new file in place: its copy stays.
        struct stat now;
        added.kept = replaced && !(::lstat(native(m_url).constData(), &now) == 0 && sameFile(now, *replaced));
        throw;
    }
    added.kept = true;
    if (::chmod(native(m_url).constData(), 0600) != 0) fail(QStringLiteral("设置文件权限"), errno);
}

void VaultDisk::writeRestored(const QByteArray& bytes) const
{
    refuseOversized(bytes);
    VaultCrypto::checkEnvelope(bytes);
    const QFileInfo info(m_url);
    const QString folder = info.absolutePath();
    SafeFile::makeFolder(folder);
    if (m_lock) m_lock->acquire();
    const QByteArray path = native(m_url);
    struct stat previous;
    if (::lstat(path.constData(), &previous) != 0) {
        if (errno != ENOENT) fail(QStringLiteral("替换密码库文件“%1”").arg(m_url), errno);
        SafeFile::writeAtomically(m_url, bytes);
        if (::chmod(path.constData(), 0600) != 0) fail(QStringLiteral("设置文件权限"), errno);
        return;
    }
    const QString action = QStringLiteral("替换密码库文件“%1”").arg(m_url);
    BackupAddition added;
    added.folder = backupFolder();
    added.folderMade = makeBackupFolder(added.folder);
    const QString temp = writeTemporary(folder, info.fileName(), bytes, action);
    const QByteArray tempPath = native(temp);
    const QString copy = added.folder + QLatin1Char('/') + backupFileName(secondsSince1970());
    const QByteArray copyPath = native(copy);
    auto giveUp = [&](int err) {
        ::unlink(tempPath.constData());
        fail(action, err);
    };
    // A second name for whatever is there, so the vault's name is never missing; a folder cannot have one and is
    // moved aside instead, then put back if the new file cannot take its place.
    bool moved = false;
    if (::linkat(AT_FDCWD, path.constData(), AT_FDCWD, copyPath.constData(), 0) != 0) {
        if (::rename(path.constData(), copyPath.constData()) != 0) giveUp(errno);
        moved = true;
    }
    added.copy = copy;
    if (::rename(tempPath.constData(), path.constData()) != 0) {
        const int err = errno;
        // Moved aside and not back: it stays in "Backups", the one name it has.
        if (moved) added.kept = ::rename(copyPath.constData(), path.constData()) != 0;
        giveUp(err);
    }
    added.kept = true;
    // The copy keeps what it held, unread; a regular file is made owner-only like every copy.
    struct stat kept;
    if (::lstat(copyPath.constData(), &kept) == 0 && S_ISREG(kept.st_mode)) ::chmod(copyPath.constData(), 0600);
    syncFolder(added.folder, action);
    syncFolder(folder, action);
    if (::chmod(path.constData(), 0600) != 0) fail(QStringLiteral("设置文件权限"), errno);
}

void VaultDisk::writeNew(const QByteArray& bytes) const
{
    refuseOversized(bytes);
    VaultCrypto::checkEnvelope(bytes);
    SafeFile::makeFolder(QFileInfo(m_url).absolutePath());
    if (m_lock) m_lock->acquire();
    SafeFile::writeAtomically(m_url, bytes, true);
    if (::chmod(native(m_url).constData(), 0600) != 0) fail(QStringLiteral("设置文件权限"), errno);
}

void VaultDisk::removeLeftoverTemporaryFiles() const
{
    const QFileInfo vault(m_url);
    const QString folder = vault.absolutePath();
    // mkostemp's six characters after our ".<name>." prefix.
    static const QRegularExpression temporary(QStringLiteral("^\\.(.+)\\.[A-Za-z0-9]{6}$"));
    const auto sweep = [](const QString& dir, const std::function<bool(const QString&)>& isOurs) {
        DIR* d = ::opendir(native(dir).constData());
        if (!d) return;
        QStringList doomed;
        while (const dirent* entry = ::readdir(d)) {
            const QString name = QFile::decodeName(entry->d_name);
            const QRegularExpressionMatch m = temporary.match(name);
            if (m.hasMatch() && isOurs(m.captured(1))) doomed.append(name);
        }
        ::closedir(d);
        for (const QString& name : doomed) {
            const QByteArray path = native(dir + QLatin1Char('/') + name);
            struct stat st;
            if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
                ::unlink(path.constData());
        }
    };
    // In the vault's folder: temporaries of the vault file and of the other files written there.
    sweep(folder, [&](const QString& target) {
        if (target == vault.fileName()) return true;
        struct stat st;
        return !target.startsWith(QLatin1Char('.')) &&
               ::lstat(native(folder + QLatin1Char('/') + target).constData(), &st) == 0 && S_ISREG(st.st_mode);
    });
    struct stat st;
    const QString backups = backupFolder();
    if (::lstat(native(backups).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        sweep(backups, [](const QString& target) { return target == QLatin1String("backup"); });
}
