// The session over a vault folder that misbehaves: saves that fail (a read-only folder, a full disk) leave the backup
// folder as it was; a locked restore gets past whatever the vault path holds; a vault file that is a symbolic link is
// refused when opened and when saved. The file-system faults are made by interposing the libc calls that create
// entries or write bytes, so they hold for root too (which no folder permission stops).
#include "PipeAtPath.h"
#include "SessionFixture.h"

#include "vault/VaultDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Fault { none, readOnlyFolder, fullDisk };

// The folder the fault applies to, as an absolute path without a trailing slash.
Fault fault = Fault::none;
QByteArray faultyFolder;

template <typename F> F next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

QByteArray parentOf(const char* path)
{
    const QByteArray p(path);
    const qsizetype slash = p.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : p.left(slash);
}

// Changing an entry of the read-only folder.
bool refusedEntry(const char* path)
{
    return fault == Fault::readOnlyFolder && path && parentOf(path) == faultyFolder;
}

// Creating an entry of the read-only folder; as in the kernel, one that exists is reported as existing.
bool refusedNewEntry(const char* path)
{
    struct stat st;
    return refusedEntry(path) && ::lstat(path, &st) != 0;
}

bool inFullDisk(int fd)
{
    if (fault != Fault::fullDisk) return false;
    char buf[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buf, sizeof buf - 1);
    return n > 0 && QByteArray(buf, int(n)).startsWith(faultyFolder + '/');
}

} // namespace

extern "C" {
ssize_t write(int fd, const void* data, size_t size)
{
    if (size > 0 && inFullDisk(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
}
int mkostemp(char* templ, int flags)
{
    if (refusedEntry(templ)) {
        errno = EACCES;
        return -1;
    }
    return next<int (*)(char*, int)>("mkostemp")(templ, flags);
}
int mkdir(const char* path, mode_t mode)
{
    if (refusedNewEntry(path)) {
        errno = EACCES;
        return -1;
    }
    return next<int (*)(const char*, mode_t)>("mkdir")(path, mode);
}
int rename(const char* from, const char* to)
{
    if (refusedEntry(from) || refusedEntry(to)) {
        errno = EACCES;
        return -1;
    }
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}
int link(const char* from, const char* to)
{
    if (refusedNewEntry(to)) {
        errno = EACCES;
        return -1;
    }
    return next<int (*)(const char*, const char*)>("link")(from, to);
}
int linkat(int fromFd, const char* from, int toFd, const char* to, int flags)
{
    if (refusedNewEntry(to)) {
        errno = EACCES;
        return -1;
    }
    return next<int (*)(int, const char*, int, const char*, int)>("linkat")(fromFd, from, toFd, to, flags);
}
int unlink(const char* path)
{
    if (refusedEntry(path)) {
        errno = EACCES;
        return -1;
    }
    return next<int (*)(const char*)>("unlink")(path);
}
}

namespace {

// Sets a fault on a folder for the life of the object.
class FaultOn {
public:
    FaultOn(Fault kind, const QString& folder)
    {
        faultyFolder = QFile::encodeName(QFileInfo(folder).absoluteFilePath());
        fault = kind;
        // Without root, the folder's permissions refuse as well.
        if (kind == Fault::readOnlyFolder) ::chmod(faultyFolder.constData(), 0500);
    }
    ~FaultOn()
    {
        if (fault == Fault::readOnlyFolder) ::chmod(faultyFolder.constData(), 0700);
        fault = Fault::none;
    }
    FaultOn(const FaultOn&) = delete;
    FaultOn& operator=(const FaultOn&) = delete;
};

// Name, kind and link target of every entry of a folder, sorted; "missing" when there is no folder.
QStringList listing(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists()) return {QStringLiteral("missing")};
    QStringList out;
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        out << entry.fileName() + QLatin1Char(' ') +
                   (entry.isSymLink() ? QStringLiteral("-> ") + entry.symLinkTarget() : QString::number(entry.size()));
    }
    return out;
}

int modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

nlink_t linkCount(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_nlink : 0;
}

QByteArray contentsOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray sealedWithTestKey(const VaultContent& content)
{
    return VaultCrypto::seal(content, TestKey::key(), QUuid::createUuid(), VaultCrypto::defaultIterations,
                             TestKey::salt());
}

// What stands at the vault path before a locked restore.
enum class AtVaultPath { garbage60MiB, emptyFile, folder, linkToAFile, danglingLink, pipe };

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(AtVaultPath)

class VaultFileFaults : public QObject {
    Q_OBJECT
private slots:
    // A failed save adds nothing to "Backups": the vault file keeps one name, so the next attempt does not copy it
    // in full, and once the fault is gone one save leaves one copy.
    void failedSavesLeaveTheBackupsAsTheyWere_data()
    {
        QTest::addColumn<Fault>("kind");
        QTest::addColumn<bool>("savedBefore");
        QTest::addColumn<QString>("message");
        const QString readOnly = QStringLiteral("无法写入文件：没有访问权限。");
        const QString full = QStringLiteral("无法写入文件：磁盘空间不足。");
        QTest::newRow("read-only folder, earlier copies") << Fault::readOnlyFolder << true << readOnly;
        QTest::newRow("read-only folder, no Backups yet")
            << Fault::readOnlyFolder << false << QStringLiteral("无法创建备份文件夹：没有访问权限。");
        QTest::newRow("full disk, earlier copies") << Fault::fullDisk << true << full;
        QTest::newRow("full disk, no Backups yet") << Fault::fullDisk << false << full;
    }
    void failedSavesLeaveTheBackupsAsTheyWere()
    {
        QFETCH(Fault, kind);
        QFETCH(bool, savedBefore);
        QFETCH(QString, message);
        SessionHarness h;
        const QString folder = QFileInfo(h.vaultPath()).absolutePath();
        h.openWith(contentWith({makeItem(QStringLiteral("第一项"))}));
        // The session's lock file is there before the folder turns read-only.
        putFile(VaultLock::lockPathFor(h.vaultPath()), {});
        if (savedBefore) QVERIFY(h.model->save(makeItem(QStringLiteral("第二项"))));
        const QByteArray before = h.fileBytes();
        const QStringList folderBefore = listing(folder);
        const QStringList backupsBefore = listing(h.backupFolder());
        const VaultContent contentBefore = h.model->content();

        {
            const FaultOn faulty(kind, folder);
            for (int attempt = 0; attempt < 3; ++attempt) {
                h.model->setError(std::nullopt);
                QVERIFY(!h.model->save(makeItem(QStringLiteral("尝试 %1").arg(attempt))));
                QCOMPARE(h.model->error().value_or(QString()), message);
                QCOMPARE(listing(h.backupFolder()), backupsBefore);
                QCOMPARE(listing(folder), folderBefore);
                QCOMPARE(linkCount(h.vaultPath()), nlink_t(1));
            }
        }
        QCOMPARE(h.fileBytes(), before);
        QCOMPARE(h.model->content(), contentBefore);

        // The fault is gone: the next save keeps exactly the file it replaced.
        h.model->setError(std::nullopt);
        QVERIFY(h.model->save(makeItem(QStringLiteral("之后"))));
        QCOMPARE(h.backupCount(), int(backupsBefore.size()) - (savedBefore ? 0 : 1) + 1);
        QStringList added = listing(h.backupFolder());
        for (const QString& entry : backupsBefore)
            added.removeOne(entry);
        QCOMPARE(added.size(), 1);
        QCOMPARE(contentsOf(h.backupFolder() + QLatin1Char('/') + added.first().section(QLatin1Char(' '), 0, 0)),
                 before);
    }

    // Restoring while locked sets whatever the vault path holds aside into "Backups", unread and unchanged, and
    // opens the restored vault.
    void aLockedRestoreGetsPastWhatTheVaultPathHolds_data()
    {
        QTest::addColumn<AtVaultPath>("at");
        QTest::newRow("60 MiB of garbage") << AtVaultPath::garbage60MiB;
        QTest::newRow("an empty file") << AtVaultPath::emptyFile;
        QTest::newRow("a folder") << AtVaultPath::folder;
        QTest::newRow("a link to a file") << AtVaultPath::linkToAFile;
        QTest::newRow("a dangling link") << AtVaultPath::danglingLink;
        QTest::newRow("a named pipe") << AtVaultPath::pipe;
    }
    void aLockedRestoreGetsPastWhatTheVaultPathHolds()
    {
        QFETCH(AtVaultPath, at);
        SessionHarness h;
        const QString path = h.vaultPath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        const QString outside = h.dir.filePath(QStringLiteral("elsewhere.orvessavault"));
        const QByteArray outsideBytes = sealedWithTestKey(contentWith({makeItem(QStringLiteral("别处"))}));
        QByteArray garbage;
        std::unique_ptr<PipeAtPath> pipe;
        switch (at) {
        case AtVaultPath::garbage60MiB:
            garbage = QByteArray(60 * 1024 * 1024, '\x9c');
            putFile(path, garbage);
            break;
        case AtVaultPath::emptyFile: putFile(path, {}); break;
        case AtVaultPath::folder:
            QVERIFY(QDir().mkpath(path));
            putFile(path + QStringLiteral("/inside.txt"), "kept");
            break;
        case AtVaultPath::linkToAFile:
            putFile(outside, outsideBytes);
            QVERIFY(QFile::link(outside, path));
            break;
        case AtVaultPath::danglingLink: QVERIFY(QFile::link(h.dir.filePath(QStringLiteral("gone")), path)); break;
        case AtVaultPath::pipe: pipe = std::make_unique<PipeAtPath>(path); break;
        }
        h.makeModel();
        QVERIFY(h.model->exists());
        const VaultItem restored = makeItem(QStringLiteral("备份里的项目"));
        const QByteArray backup = sealedWithTestKey(contentWith({restored}));

        QVERIFY(await(h.model->restoreBackup(backup, TestKey::password())));
        QVERIFY2(!h.model->error(), qPrintable(h.model->error().value_or(QString())));
        QVERIFY(h.model->unlocked());
        QCOMPARE(h.model->content(), contentWith({restored}));
        QCOMPARE(h.fileBytes(), backup);
        QCOMPARE(modeOf(path), 0600);
        if (pipe) QVERIFY(!pipe->readerWaited());

        const QStringList kept =
            QDir(h.backupFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QCOMPARE(kept.size(), 1);
        const QString aside = h.backupFolder() + QLatin1Char('/') + kept.first();
        QVERIFY(kept.first().endsWith(QStringLiteral(".orvessavault")));
        const QFileInfo info(aside);
        switch (at) {
        case AtVaultPath::garbage60MiB: QCOMPARE(contentsOf(aside), garbage); break;
        case AtVaultPath::emptyFile: QVERIFY(info.isFile() && info.size() == 0); break;
        case AtVaultPath::folder:
            QCOMPARE(contentsOf(aside + QStringLiteral("/inside.txt")), QByteArray("kept"));
            break;
        case AtVaultPath::linkToAFile:
            QCOMPARE(info.symLinkTarget(), outside);
            QCOMPARE(contentsOf(outside), outsideBytes);
            break;
        case AtVaultPath::danglingLink: QVERIFY(info.isSymLink()); break;
        case AtVaultPath::pipe: {
            struct stat st {};
            QVERIFY(::lstat(QFile::encodeName(aside).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
            break;
        }
        }
        // The restored vault saves as any other.
        QVERIFY(h.model->save(makeItem(QStringLiteral("恢复之后"))));
    }

    // A restore that cannot replace the vault file names it, and leaves the path and "Backups" as they were.
    void aFailedLockedRestoreNamesTheVaultFile_data()
    {
        QTest::addColumn<Fault>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only folder") << Fault::readOnlyFolder << QStringLiteral("没有访问权限");
        QTest::newRow("full disk") << Fault::fullDisk << QStringLiteral("磁盘空间不足");
    }
    void aFailedLockedRestoreNamesTheVaultFile()
    {
        QFETCH(Fault, kind);
        QFETCH(QString, reason);
        SessionHarness h;
        const QString path = h.vaultPath();
        const QString folder = QFileInfo(path).absolutePath();
        QVERIFY(QDir().mkpath(h.backupFolder()));
        const QByteArray garbage(60 * 1024 * 1024, '\x9c');
        putFile(path, garbage);
        putFile(VaultLock::lockPathFor(path), {});
        h.makeModel();
        const QStringList before = listing(folder);
        const QByteArray backup = sealedWithTestKey(contentWith({makeItem(QStringLiteral("备份"))}));
        {
            const FaultOn faulty(kind, folder);
            QVERIFY(!await(h.model->restoreBackup(backup, TestKey::password())));
        }
        QCOMPARE(h.model->error().value_or(QString()),
                 QStringLiteral("无法替换密码库文件“%1”：%2。").arg(path, reason));
        QVERIFY(!h.model->unlocked());
        QCOMPARE(listing(folder), before);
        QCOMPARE(listing(h.backupFolder()), QStringList());
        QCOMPARE(contentsOf(path), garbage);
    }

    // A vault file that is a symbolic link is not opened: the message names it and says what to do; a link that
    // takes the vault file's place while it is open is not written through.
    void aLinkedVaultFileIsRefusedWhenOpened_data()
    {
        QTest::addColumn<bool>("withDeviceUnlock");
        QTest::newRow("master password") << false;
        QTest::newRow("device unlock") << true;
    }
    void aLinkedVaultFileIsRefusedWhenOpened()
    {
        QFETCH(bool, withDeviceUnlock);
        SessionHarness h;
        h.openWith(contentWith({makeItem(QStringLiteral("本机"))}));
        if (withDeviceUnlock) {
            await(h.model->enableBiometricUnlock());
            QVERIFY(h.model->biometricEnabled());
        }
        h.model->lock(true);
        const QString path = h.vaultPath();
        const QString real = h.dir.filePath(QStringLiteral("real.orvessavault"));
        QVERIFY(QFile::rename(path, real));
        QVERIFY(QFile::link(real, path));
        const QByteArray bytes = contentsOf(real);

        std::optional<QString> message;
        if (withDeviceUnlock)
            message = await(h.model->unlockWithBiometrics(true));
        else
            message = await(h.model->unlock(TestKey::password(), true));
        QVERIFY(message);
        QCOMPARE(*message, VaultDisk::linkedVaultMessage(path));
        QCOMPARE(h.model->error(), message);
        QVERIFY(message->contains(path));
        QVERIFY(message->contains(QStringLiteral("符号链接")));
        QVERIFY(!h.model->unlocked());
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(contentsOf(real), bytes);
    }

    void aLinkInPlaceOfTheOpenVaultIsNotWrittenThrough()
    {
        SessionHarness h;
        h.openWith(contentWith({makeItem(QStringLiteral("本机"))}));
        QVERIFY(h.model->save(makeItem(QStringLiteral("第二项"))));
        const QString path = h.vaultPath();
        const QString real = h.dir.filePath(QStringLiteral("real.orvessavault"));
        QVERIFY(QFile::rename(path, real));
        QVERIFY(QFile::link(real, path));
        const QByteArray bytes = contentsOf(real);
        const QStringList backups = listing(h.backupFolder());

        QVERIFY(!h.model->save(makeItem(QStringLiteral("第三项"))));
        QCOMPARE(h.model->error(),
                 std::optional<QString>(QStringLiteral("无法写入密码库文件：路径是符号链接，出于安全考虑不跟随。")));
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(contentsOf(real), bytes);
        QCOMPARE(listing(h.backupFolder()), backups);
    }
};

QTEST_GUILESS_MAIN(VaultFileFaults)
#include "tst_vault_file_faults.moc"
