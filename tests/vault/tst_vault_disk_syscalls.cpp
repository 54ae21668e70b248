// The order of the file-system calls of a save, which a killed process cannot show (the page cache survives it):
// the temporary file is made owner-only and flushed before it takes the vault file's place, and the folder is
// flushed after. This binary interposes the libc calls it watches and records them.

#include "VaultFixtures.h"
#include "vault/VaultDisk.h"
#include "vault/VaultError.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace VaultFixtures;

namespace {

// One recorded call. target is filled for rename and link, and mode for chmod and fchmod;
// otherwise they stay empty and -1.
struct Call {
    QString what;
    QString path;
    QString target;
    int mode = -1;
};

// The hooks are active for the whole process, so this flag limits the list to the calls made
// inside recorded(). When it is off they still forward to libc.
bool recording = false;
int folderSyncError = 0; // fsync of a folder fails with this errno when set
QList<Call>& calls()
{
    static QList<Call> list;
    return list;
}

// Asks Linux for the current name of an open descriptor. A flush before the rename therefore shows
// the temporary name. readlink adds no terminator, so the length is passed on; a failure gives an
// empty string.
QString pathOfFd(int fd)
{
    char buf[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buf, sizeof buf - 1);
    return n > 0 ? QString::fromLocal8Bit(buf, int(n)) : QString();
}

// RTLD_NEXT finds the definition after this binary's own, which is the libc one; calling the
// function by its plain name would recurse into the hook. F must match the real signature, as the
// cast checks nothing.
template <typename F> F next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The hooks call this before forwarding, so the list shows the order of attempts, including calls
// that then fail.
void record(const QString& what, const QString& path, const QString& target = {}, int mode = -1)
{
    if (!recording) return;
    recording = false; // QList may allocate; keep the hooks out of our own bookkeeping
    calls().append(Call{what, path, target, mode});
    recording = true;
}

} // namespace

extern "C" {
// Having C linkage and the libc name, this definition in the executable is found first by the
// dynamic linker. A call made through another entry point, such as renameat or linkat instead of
// the hooks below, would not be recorded.
int fsync(int fd)
{
    record(QStringLiteral("fsync"), pathOfFd(fd));
    struct stat st;
    // Just folders fail, so the flush of the temporary file still succeeds and the write gets as
    // far as flushing a folder.
    if (folderSyncError && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = folderSyncError;
        return -1;
    }
    return next<int (*)(int)>("fsync")(fd);
}
int fchmod(int fd, mode_t mode)
{
    record(QStringLiteral("fchmod"), pathOfFd(fd), {}, int(mode));
    return next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}
int chmod(const char* path, mode_t mode)
{
    record(QStringLiteral("chmod"), QString::fromLocal8Bit(path), {}, int(mode));
    return next<int (*)(const char*, mode_t)>("chmod")(path, mode);
}
int rename(const char* from, const char* to)
{
    record(QStringLiteral("rename"), QString::fromLocal8Bit(from), QString::fromLocal8Bit(to));
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}
int link(const char* from, const char* to)
{
    record(QStringLiteral("link"), QString::fromLocal8Bit(from), QString::fromLocal8Bit(to));
    return next<int (*)(const char*, const char*)>("link")(from, to);
}
int unlink(const char* path)
{
    record(QStringLiteral("unlink"), QString::fromLocal8Bit(path));
    return next<int (*)(const char*)>("unlink")(path);
}
}

// The temporary folder is shared by the tests here, unlike in a fixture that renews it per row.
// The save test therefore clears its folder first, and the creation test uses a file name of its
// own.
class VaultDiskSyscallTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Names read from /proc have their links resolved. The canonical path makes them comparable
    // even if the temporary directory is reached through a link.
    QString folder() const { return QFileInfo(m_dir.path()).canonicalFilePath() + QStringLiteral("/v"); }
    QString vault() const { return folder() + QStringLiteral("/vault.orvessavault"); }

    // Runs f with recording on and returns a copy of the list, so a later run does not change it.
    // Recording is switched off on an exception too, before it is passed on.
    QList<Call> recorded(const std::function<void()>& f)
    {
        calls().clear();
        recording = true;
        try {
            f();
        } catch (...) {
            recording = false;
            throw;
        }
        recording = false;
        return calls();
    }

    // Returns -1 if nothing matches. As -1 is less than any position, a check that a call came
    // before another also needs a test for presence, while a check that it came after fails by
    // itself.
    static int indexOf(const QList<Call>& list, const std::function<bool(const Call&)>& match, int from = 0)
    {
        for (int i = from; i < list.size(); ++i)
            if (match(list[i])) return i;
        return -1;
    }

    static QString describe(const QList<Call>& list)
    {
        QStringList lines;
        for (const Call& c : list)
            lines << QStringLiteral("%1 %2 %3 %4").arg(c.what, c.path, c.target).arg(c.mode, 0, 8);
        return lines.join(QLatin1Char('\n'));
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // A hard link shares the mode of its file, so an owner-only vault file can become the backup
    // under a second name. With 0644 a link would leave the backup readable by others, hence a
    // separate copy.
    void saveFlushesTheTemporaryFileBeforeTheRenameAndTheFolderAfter_data()
    {
        QTest::addColumn<int>("previousMode");
        QTest::addColumn<bool>("linked");
        QTest::newRow("owner-only vault file: becomes the backup copy") << 0600 << true;
        QTest::newRow("vault file readable by others: copied") << 0644 << false;
    }

    void saveFlushesTheTemporaryFileBeforeTheRenameAndTheFolderAfter()
    {
        QFETCH(int, previousMode);
        QFETCH(bool, linked);
        QDir(folder()).removeRecursively();
        const VaultDisk disk(vault());
        disk.write(sealFixed(sampleContent()), false);
        // This goes through the chmod hook as well, but recording is still off, so it does not
        // appear in the trace.
        QCOMPARE(::chmod(QFile::encodeName(vault()).constData(), mode_t(previousMode)), 0);
        const QList<Call> list = recorded([&] { disk.write(sealFixed(sampleContent()), true); });
        const QString trace = describe(list);

        // The vault file's own replacement.
        const int rename = indexOf(list, [&](const Call& c) { return c.what == "rename" && c.target == vault(); });
        QVERIFY2(rename >= 0, qPrintable(trace));
        const QString temp = list[rename].path;
        // The temporary file lies beside the vault file, because rename works within one file
        // system only.
        QCOMPARE(QFileInfo(temp).absolutePath(), folder());
        const int chmodTemp =
            indexOf(list, [&](const Call& c) { return c.what == "fchmod" && c.path == temp && c.mode == 0600; });
        const int syncTemp = indexOf(list, [&](const Call& c) { return c.what == "fsync" && c.path == temp; });
        // The mode is set before the flush, so the flush covers it too, and both precede the
        // moment the file becomes the vault.
        QVERIFY2(chmodTemp >= 0 && chmodTemp < syncTemp && syncTemp < rename, qPrintable(trace));
        // The search starts after the rename, since an earlier flush of the same folder would not
        // make the new name durable.
        const int syncFolder = indexOf(
            list, [&](const Call& c) { return c.what == "fsync" && c.path == folder(); }, rename + 1);
        QVERIFY2(syncFolder > rename, qPrintable(trace));

        const QString backups = folder() + QStringLiteral("/Backups");
        const auto inBackups = [&](const Call& c) { return QFileInfo(c.target).absolutePath() == backups; };
        if (linked) {
            // The flushed vault file gets a second name in the Backups folder, flushed before the vault is replaced.
            const int link =
                indexOf(list, [&](const Call& c) { return c.what == "link" && c.path == vault() && inBackups(c); });
            QVERIFY2(link >= 0 && link < rename, qPrintable(trace));
            const int syncPrevious =
                indexOf(list, [&](const Call& c) { return c.what == "fsync" && c.path == vault(); });
            QVERIFY2(syncPrevious >= 0 && syncPrevious < link, qPrintable(trace));
            const int syncBackups = indexOf(
                list, [&](const Call& c) { return c.what == "fsync" && c.path == backups; }, link);
            QVERIFY2(syncBackups > link && syncBackups < rename, qPrintable(trace));
            QVERIFY2(indexOf(list, [&](const Call& c) { return c.what == "rename" && inBackups(c); }) < 0,
                     qPrintable(trace));
            return;
        }
        // Otherwise the backup copy is made first, the same way, in the Backups folder.
        QVERIFY2(indexOf(list, [&](const Call& c) { return c.what == "link"; }) < 0, qPrintable(trace));
        // The expected order is: flush the copy, rename it into Backups, flush Backups, rename the
        // new vault into place. At no point is the old content without a durable name.
        const int renameCopy = indexOf(
            list, [&](const Call& c) { return c.what == "rename" && QFileInfo(c.target).absolutePath() == backups; });
        QVERIFY2(renameCopy >= 0 && renameCopy < rename, qPrintable(trace));
        const QString copyTemp = list[renameCopy].path;
        const int syncCopy = indexOf(list, [&](const Call& c) { return c.what == "fsync" && c.path == copyTemp; });
        QVERIFY2(syncCopy >= 0 && syncCopy < renameCopy, qPrintable(trace));
        QVERIFY2(indexOf(
                     list, [&](const Call& c) { return c.what == "fsync" && c.path == backups; }, renameCopy) >
                     renameCopy,
                 qPrintable(trace));
        // The check above has already shown that this flush exists; without it a result of -1
        // would pass here.
        QVERIFY2(indexOf(
                     list, [&](const Call& c) { return c.what == "fsync" && c.path == backups; }, renameCopy) < rename,
                 qPrintable(trace));
    }

    void creationLinksTheFlushedFileIntoPlace()
    {
        QVERIFY(QDir().mkpath(folder()));
        const QString path = folder() + QStringLiteral("/new.orvessavault");
        const VaultDisk disk(path);
        const QList<Call> list = recorded([&] { disk.writeNew(sealFixed(sampleContent())); });
        const QString trace = describe(list);
        // link fails if the name is already taken, whereas rename would replace the file. That is
        // why creation must contain no rename at all.
        const int link = indexOf(list, [&](const Call& c) { return c.what == "link" && c.target == path; });
        QVERIFY2(link >= 0, qPrintable(trace));
        const QString temp = list[link].path;
        const int syncTemp = indexOf(list, [&](const Call& c) { return c.what == "fsync" && c.path == temp; });
        QVERIFY2(syncTemp >= 0 && syncTemp < link, qPrintable(trace));
        // After the link the file has two names, and removing the temporary one leaves the final
        // name with the same content.
        QVERIFY2(indexOf(
                     list, [&](const Call& c) { return c.what == "unlink" && c.path == temp; }, link) > link,
                 qPrintable(trace));
        QVERIFY2(indexOf(
                     list, [&](const Call& c) { return c.what == "fsync" && c.path == folder(); }, link) > link,
                 qPrintable(trace));
        QVERIFY2(indexOf(list, [&](const Call& c) { return c.what == "rename"; }) < 0, qPrintable(trace));
        QVERIFY(!QFileInfo::exists(temp));
    }

    void aFailedFolderFlushIsAFailedWrite_data()
    {
        QTest::addColumn<bool>("backup");
        QTest::newRow("save with a backup copy") << true;
        QTest::newRow("save without") << false;
    }

    void aFailedFolderFlushIsAFailedWrite()
    {
        const VaultDisk disk(vault());
        // The vault is written before the fault is set, so the failing call is a replacement. With
        // a backup, the Backups folder is already flushed before the rename; without one, the
        // vault folder is flushed after it.
        disk.write(sealFixed(sampleContent()), false);
        QFETCH(bool, backup);
        folderSyncError = EIO;
        // Stays 0 if the write reports success, which then fails the comparison with EIO.
        int code = 0;
        try {
            disk.write(sealFixed(sampleContent()), backup);
        } catch (const FileSystemError& e) {
            code = e.code();
            QVERIFY(!e.description().isEmpty());
        }
        folderSyncError = 0;
        QCOMPARE(code, EIO);
    }
};

QTEST_GUILESS_MAIN(VaultDiskSyscallTest)
#include "tst_vault_disk_syscalls.moc"
