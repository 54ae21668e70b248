// The vault file store: checked, atomic, owner-only writes with backup copies.

#include "PipeAtPath.h"
#include "VaultFixtures.h"
#include "vault/VaultDisk.h"
#include "vault/VaultError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace VaultFixtures;

namespace {

// Group 1 captures the seconds before the first hyphen. Digits are required on both sides of the
// dot, so a whole second must read "1700000000.0". The hex groups must be upper case, and the
// anchors reject a temporary name that starts with a dot.
const QRegularExpression backupName(
    QStringLiteral("^([0-9]+\\.[0-9]+)-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.orvessavault$"));

// Masking with 07777 drops the file type but keeps the setuid, setgid and sticky bits, so a folder
// with an extra special bit does not compare equal to 0700. A failed stat gives -1, which equals
// no real mode.
int modeOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

// Hidden and system entries are listed so that dot-named temporary files and dangling links show
// up in comparisons. A missing folder also yields an empty list, so tests that need a folder to be
// absent check that separately.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The marker text keeps an unreadable file distinct from an empty one, which returns empty bytes.
QByteArray contentsOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("<unreadable>");
    return f.readAll();
}

// Truncates an existing file in place: the inode, its permissions and its other hard links stay.
// backupCopyOutlivesChangesThroughOtherNames depends on this to alter a file through a second
// name.
void putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Puts a chosen name into the first item so that successive saves can be told apart by their
// bytes. The sample content must hold at least one item.
QByteArray sealedNamed(const QString& name)
{
    VaultContent c = sampleContent();
    c.items[0].name = name;
    return sealFixed(c);
}

// Returns the case of the VaultError that f throws, or -1 if f returns normally. An exception that
// is no VaultError passes on to the caller.
template <typename F> int vaultErrorOf(F&& f)
{
    try {
        f();
        return -1;
    } catch (const VaultError& e) {
        return e.errorCase();
    }
}

// Gives -1 when nothing was thrown and -2 when the error carries no description. Both are
// negative, so neither can match an expected errno such as EEXIST or pass a check for a code above
// zero.
template <typename F> int fileSystemErrorOf(F&& f)
{
    try {
        f();
        return -1;
    } catch (const FileSystemError& e) {
        if (e.description().isEmpty()) return -2;
        return e.code();
    }
}

// Mask 000 lets a too generous creation mode show through: a file created with 0666 would stay
// 0666. Mask 077 would hide that mistake, since the same file would come out as 0600.
void umaskRows()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("umask 000") << 0;
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 077") << 077;
}

// Resolution is one millisecond, coarser than the fraction a backup name can carry, so comparisons
// with a name need some tolerance.
double nowSince1970()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

// Tests write through VaultDisk into a temporary folder, then inspect names, modes and bytes
// directly with the helpers above. init and cleanup run around each test function and each data
// row, so rows share neither files nor a changed umask. The vault folder does not exist at the
// start; a test creates it or leaves that to the write.
class VaultDiskTest : public QObject {
    Q_OBJECT
    QTemporaryDir* m_dir = nullptr;
    // The umask belongs to the whole process, so a mask set by one row would reach the next if
    // cleanup did not put this value back.
    mode_t m_savedUmask = 022;

    QString root() const { return m_dir->path(); }
    QString vaultFolder() const { return root() + QStringLiteral("/cn.corvane.orvessa"); }
    QString vaultPath() const { return vaultFolder() + QStringLiteral("/vault.orvessavault"); }
    QString backups() const { return vaultFolder() + QStringLiteral("/Backups"); }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        // The mask can be read only by setting it, so 022 is set for a moment and the old value
        // goes straight back.
        m_savedUmask = ::umask(022);
        ::umask(m_savedUmask);
    }
    void cleanup()
    {
        ::umask(m_savedUmask);
        // Deleting the QTemporaryDir also removes the folder with its contents.
        delete m_dir;
        m_dir = nullptr;
    }

    // A pipe at the vault's path is no vault file: it is refused at once instead of waiting for a writer.
    void aPipeAtTheVaultPathIsAnInvalidFile()
    {
        QVERIFY(QDir().mkpath(vaultFolder()));
        PipeAtPath pipe(vaultPath());
        QVERIFY(pipe.made());
        // Stays empty when read returns or throws something other than VaultError, so the final
        // comparison fails in both cases.
        std::optional<VaultError::Case> code;
        try {
            (void)VaultDisk(vaultPath()).read();
        } catch (const VaultError& e) {
            code = e.errorCase();
        } catch (const std::exception&) {
        }
        QVERIFY(!pipe.readerWaited());
        QCOMPARE(code, std::optional(VaultError::invalidFormat));
    }

    void firstWriteCreatesOwnerOnlyFolders_data() { umaskRows(); }
    void firstWriteCreatesOwnerOnlyFolders()
    {
        QFETCH(int, mask);
        ::umask(mode_t(mask));
        // Three folder levels are missing here, so the modes of the parents are tested as well as
        // that of the vault folder itself.
        const QString folder = root() + QStringLiteral("/a/b/cn.corvane.orvessa");
        const VaultDisk disk(folder + QStringLiteral("/vault.orvessavault"));
        const QByteArray bytes = sealFixed(sampleContent());
        // A backup is asked for although no earlier file exists. That is no error and must not
        // create a Backups folder either.
        disk.write(bytes, true);
        for (const QString& f : {root() + QStringLiteral("/a"), root() + QStringLiteral("/a/b"), folder})
            QCOMPARE(modeOf(f), 0700);
        QCOMPARE(modeOf(disk.url()), 0600);
        QCOMPARE(entries(folder), QStringList{QStringLiteral("vault.orvessavault")}); // no Backups, no leftovers
        QCOMPARE(disk.read(), bytes);
    }

    // The folder modes include ones wider than 0700, because a folder that already exists must
    // keep its mode while the files inside it become owner-only.
    void writesAreOwnerOnlyAndKeepTheFolder_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("folderMode");
        QTest::newRow("umask 000, folder 0755") << 0 << 0755;
        QTest::newRow("umask 077, folder 0755") << 077 << 0755;
        QTest::newRow("umask 000, folder 0711") << 0 << 0711;
        QTest::newRow("umask 077, folder 0777") << 077 << 0777;
    }
    void writesAreOwnerOnlyAndKeepTheFolder()
    {
        QFETCH(int, mask);
        QFETCH(int, folderMode);
        QVERIFY(QDir().mkdir(vaultFolder()));
        // The mode is set by chmod because the umask does not affect it, whereas it would trim the
        // mode given to mkdir.
        QCOMPARE(::chmod(QFile::encodeName(vaultFolder()).constData(), mode_t(folderMode)), 0);
        // A file left with wide permissions by someone else becomes owner-only on the next write.
        putFile(vaultPath(), sealedNamed(QStringLiteral("旧")));
        QCOMPARE(::chmod(QFile::encodeName(vaultPath()).constData(), 0644), 0);
        ::umask(mode_t(mask));
        const VaultDisk disk(vaultPath());
        // The first write copies the 0644 file and the second copies its successor, giving two
        // backups. The first of them shows that a copy does not inherit wide permissions from its
        // source.
        disk.write(sealedNamed(QStringLiteral("一")), true);
        disk.write(sealedNamed(QStringLiteral("二")), true);
        QCOMPARE(modeOf(vaultFolder()), folderMode);
        QCOMPARE(modeOf(vaultPath()), 0600);
        QCOMPARE(modeOf(backups()), 0700);
        const QStringList copies = entries(backups());
        QCOMPARE(copies.size(), 2);
        for (const QString& c : copies)
            QCOMPARE(modeOf(backups() + QLatin1Char('/') + c), 0600);
    }

    void backupCopyHoldsThePreviousBytes()
    {
        const VaultDisk disk(vaultPath());
        const QByteArray first = sealedNamed(QStringLiteral("一"));
        const QByteArray second = sealedNamed(QStringLiteral("二"));
        const QByteArray third = sealedNamed(QStringLiteral("三"));
        disk.write(first, true);
        QVERIFY(!QFileInfo::exists(backups()));

        // The clock is read on both sides of the write, so the time in the backup's name can be
        // checked against a narrow range.
        const double before = nowSince1970();
        disk.write(second, true);
        const double after = nowSince1970();
        QStringList copies = entries(backups());
        QCOMPARE(copies.size(), 1);
        const QRegularExpressionMatch m = backupName.match(copies.first());
        QVERIFY2(m.hasMatch(), qPrintable(copies.first()));
        const double stamp = m.captured(1).toDouble();
        // The clock readings are cut to milliseconds while the name may be finer. A copy stamped
        // 10.1239 can be followed by a reading of 10.123, which puts the stamp 0.0009 past the
        // end; 0.002 covers this.
        QVERIFY2(stamp >= before - 0.002 && stamp <= after + 0.002, qPrintable(copies.first()));
        QCOMPARE(contentsOf(backups() + QLatin1Char('/') + copies.first()), first);
        QCOMPARE(disk.read(), second);

        // Written within the same second: a second copy under another name.
        disk.write(third, true);
        copies = entries(backups());
        QCOMPARE(copies.size(), 2);
        QVERIFY(copies[0] != copies[1]);
        // The contents are collected and looked up without regard to order, so the test does not
        // rely on how two names from nearly the same moment sort.
        QList<QByteArray> kept;
        for (const QString& c : copies) {
            QVERIFY2(backupName.match(c).hasMatch(), qPrintable(c));
            kept << contentsOf(backups() + QLatin1Char('/') + c);
        }
        QVERIFY(kept.contains(first));
        QVERIFY(kept.contains(second));
        QCOMPARE(disk.read(), third);
        QCOMPARE(entries(vaultFolder()),
                 (QStringList{QStringLiteral("Backups"), QStringLiteral("vault.orvessavault")}));
    }

    // The backup copy keeps the earlier bytes whatever later happens to another name of the earlier file, and a
    // later save does not change the copy either.
    void backupCopyOutlivesChangesThroughOtherNames()
    {
        const VaultDisk disk(vaultPath());
        const QByteArray first = sealedNamed(QStringLiteral("一"));
        disk.write(first, false);
        const QString other = root() + QStringLiteral("/other-name");
        // A hard link gives the vault file's inode a second name outside the vault folder.
        // Whatever is written through that name changes the vault's own bytes too.
        QCOMPARE(::link(QFile::encodeName(vaultPath()).constData(), QFile::encodeName(other).constData()), 0);
        const QByteArray second = sealedNamed(QStringLiteral("二"));
        const QByteArray third = sealedNamed(QStringLiteral("三"));
        // The file being replaced still has that other name. If the backup were just one more link
        // to the inode, the next line would change the backup as well, so its bytes have to be
        // stored separately.
        disk.write(second, true);
        putFile(other, "changed in place");
        disk.write(third, true);
        const QStringList copies = entries(backups());
        QCOMPARE(copies.size(), 2);
        QList<QByteArray> kept;
        for (const QString& c : copies)
            kept << contentsOf(backups() + QLatin1Char('/') + c);
        QVERIFY(kept.contains(first));
        QVERIFY(kept.contains(second));
        QCOMPARE(disk.read(), third);
    }

    void backupCopiesWhateverTheFileHeld()
    {
        // A damaged vault file is kept byte for byte before a restore replaces it.
        QVERIFY(QDir().mkpath(vaultFolder()));
        static const char raw[] = "{\"format\":1,\"vaultID\":\x00\xff";
        // The length is given explicitly because the data contains a zero byte. Subtracting one
        // leaves out just the terminator that the compiler appends.
        const QByteArray damaged(raw, sizeof raw - 1);
        putFile(vaultPath(), damaged);
        const VaultDisk disk(vaultPath());
        const QByteArray restored = sealFixed(sampleContent());
        // The format check applies to the new bytes. The old ones are unparsable and must neither
        // stop the save nor be altered on their way into the backup.
        disk.write(restored, true);
        const QStringList copies = entries(backups());
        QCOMPARE(copies.size(), 1);
        QCOMPARE(contentsOf(backups() + QLatin1Char('/') + copies.first()), damaged);
        QCOMPARE(disk.read(), restored);
    }

    void writeWithoutBackupMakesNoCopy()
    {
        const VaultDisk disk(vaultPath());
        disk.write(sealedNamed(QStringLiteral("一")), false);
        const QByteArray second = sealedNamed(QStringLiteral("二"));
        disk.write(second, false);
        QCOMPARE(disk.read(), second);
        QVERIFY(!QFileInfo::exists(backups()));
        QCOMPARE(modeOf(vaultPath()), 0600);
        // The flag counts per call: this save copies what it replaces, the second version. The
        // first version was replaced without a backup and appears nowhere.
        disk.write(sealedNamed(QStringLiteral("三")), true);
        const QStringList copies = entries(backups());
        QCOMPARE(copies.size(), 1);
        QCOMPARE(contentsOf(backups() + QLatin1Char('/') + copies.first()), second);
    }

    void hundredSavesLeaveHundredCopies()
    {
        const VaultDisk disk(vaultPath());
        disk.write(sealFixed(sampleContent()), false);
        // Collects the bytes of the hundred saves in the loop, leaving out the file written before
        // it. The count at the end works because sealing the same content again gives different
        // bytes.
        QSet<QByteArray> written;
        for (int i = 0; i < 100; ++i) {
            const QByteArray bytes = sealFixed(sampleContent());
            disk.write(bytes, true);
            written.insert(bytes);
        }
        const QStringList copies = entries(backups());
        QCOMPARE(copies.size(), 100);
        int previousOfLast = 0;
        for (const QString& c : copies) {
            QVERIFY2(backupName.match(c).hasMatch(), qPrintable(c));
            // Of 101 files written, the last is still the vault file, so the 100 copies are the
            // initial file plus saves 1 to 99. Just the initial file is absent from the set.
            if (!written.contains(contentsOf(backups() + QLatin1Char('/') + c))) ++previousOfLast;
        }
        QCOMPARE(previousOfLast, 1); // the copy of the very first file; the other 99 are earlier saves
    }

    void invalidEnvelopeTouchesNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("existing");
        // Both envelopes come from the real sealing code and differ from a normal one in a single
        // parameter: this one has the salt cut to 16 bytes, the next one keeps the full salt but
        // uses 1000 iterations.
        const QByteArray shortSalt =
            VaultCrypto::seal(sampleContent(), fixedKey(), fixedVaultID(), 600000, fixedSalt().left(16));
        const QByteArray fewRounds = VaultCrypto::seal(sampleContent(), fixedKey(), fixedVaultID(), 1000, fixedSalt());
        for (bool existing : {false, true}) {
            const char* where = existing ? "over a vault" : "into no folder";
            QTest::addRow("16-byte salt, %s", where) << shortSalt << existing;
            QTest::addRow("1000 iterations, %s", where) << fewRounds << existing;
            QTest::addRow("not JSON, %s", where) << QByteArray("hello") << existing;
            QTest::addRow("empty, %s", where) << QByteArray() << existing;
        }
    }
    void invalidEnvelopeTouchesNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, existing);
        const VaultDisk disk(vaultPath());
        const QByteArray old = sealedNamed(QStringLiteral("旧"));
        if (existing) {
            // Both saves go without a backup, so the folder holds the vault file alone and any
            // further entry found later must come from a rejected write.
            disk.write(sealFixed(sampleContent()), false);
            disk.write(old, false);
        }
        for (bool backup : {true, false}) {
            QCOMPARE(vaultErrorOf([&] { disk.write(bytes, backup); }), int(VaultError::invalidFormat));
            // With a vault in place this must still be invalidFormat and not EEXIST, which shows
            // that the bytes are checked before the target path matters.
            QCOMPARE(vaultErrorOf([&] { disk.writeNew(bytes); }), int(VaultError::invalidFormat));
        }
        if (!existing) {
            // Not even the folder may appear, so the check has to come before folders are created.
            QVERIFY(!QFileInfo::exists(vaultFolder()));
            QCOMPARE(entries(root()), QStringList());
        } else {
            QCOMPARE(entries(vaultFolder()), QStringList{QStringLiteral("vault.orvessavault")});
            QCOMPARE(disk.read(), old);
        }
    }

    void writeNewNeverReplacesAFile_data() { umaskRows(); }
    void writeNewNeverReplacesAFile()
    {
        QFETCH(int, mask);
        ::umask(mode_t(mask));
        const VaultDisk disk(vaultPath());
        const QByteArray first = sealedNamed(QStringLiteral("一"));
        disk.writeNew(first);
        QCOMPARE(disk.read(), first);
        QCOMPARE(modeOf(vaultPath()), 0600);
        QCOMPARE(modeOf(vaultFolder()), 0700);

        // The bytes are valid this time, so the refusal comes from the existing file. The earlier
        // content must survive it.
        QCOMPARE(fileSystemErrorOf([&] { disk.writeNew(sealedNamed(QStringLiteral("二"))); }), EEXIST);
        QCOMPARE(disk.read(), first);
        QCOMPARE(entries(vaultFolder()), QStringList{QStringLiteral("vault.orvessavault")}); // temp file gone
    }

    void writeNewDoesNotReplaceAForeignFile()
    {
        QVERIFY(QDir().mkpath(vaultFolder()));
        putFile(vaultPath(), "not a vault");
        const VaultDisk disk(vaultPath());
        // The error is the same whether or not the existing file is a vault; its content plays no
        // part in the refusal.
        QCOMPARE(fileSystemErrorOf([&] { disk.writeNew(sealFixed(sampleContent())); }), EEXIST);
        QCOMPARE(disk.read(), QByteArray("not a vault"));
    }

    void readReturnsTheBytesUnchecked()
    {
        const VaultDisk disk(vaultPath());
        // The folder itself is missing at this point, and that too is reported as ENOENT.
        QCOMPARE(fileSystemErrorOf([&] { disk.read(); }), ENOENT);
        QVERIFY(!disk.exists());
        QVERIFY(QDir().mkpath(vaultFolder()));
        // The data starts with a zero byte, so the length of 19 must be stated; taken as a C
        // string it would be empty.
        const QByteArray odd("\x00\xff not an envelope\n", 19);
        putFile(vaultPath(), odd);
        QVERIFY(disk.exists());
        QCOMPARE(disk.read(), odd);
        // An empty file is a successful read with no bytes, unlike the missing file above, which
        // throws.
        putFile(vaultPath(), QByteArray());
        QCOMPARE(disk.read(), QByteArray());
    }

    void failedReplaceLeavesNoTemporaryFile()
    {
        // A folder where the vault file should be: the final rename fails.
        QVERIFY(QDir().mkpath(vaultPath()));
        const VaultDisk disk(vaultPath());
        // Without a backup the copying step is left out, so the failure comes from replacing the
        // vault path. The exact errno is left open; a positive code excludes the helper's -1 and
        // -2.
        const int code = fileSystemErrorOf([&] { disk.write(sealFixed(sampleContent()), false); });
        QVERIFY2(code > 0, qPrintable(QString::number(code)));
        QCOMPARE(entries(vaultFolder()), QStringList{QStringLiteral("vault.orvessavault")});
        QVERIFY(QFileInfo(vaultPath()).isDir());
    }

    void folderBlockedByAFile()
    {
        putFile(root() + QStringLiteral("/cn.corvane.orvessa"), "x");
        const VaultDisk disk(vaultPath());
        // A plain file stands where the vault folder belongs. It must be reported and left as it
        // is, not removed to make room.
        QCOMPARE(fileSystemErrorOf([&] { disk.write(sealFixed(sampleContent()), true); }), ENOTDIR);
        QCOMPARE(contentsOf(root() + QStringLiteral("/cn.corvane.orvessa")), QByteArray("x"));
    }

    void linksAreNeverFollowed_data()
    {
        QTest::addColumn<QString>("linked"); // "vault" or "Backups"
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("code");
        QTest::newRow("vault file links to another file") << "vault" << "outside" << ELOOP;
        // The device never reaches an end of file, so a backup that followed this link would go on
        // reading without finishing.
        QTest::newRow("vault file links to an endless device") << "vault" << "/dev/zero" << ELOOP;
        QTest::newRow("Backups links to another folder") << "Backups" << "outside" << ELOOP;
        // An empty target stands for a regular file in place of the folder. It is no link, hence
        // ENOTDIR and not ELOOP.
        QTest::newRow("Backups is a file") << "Backups" << "" << ENOTDIR;
    }

    void linksAreNeverFollowed()
    {
        QFETCH(QString, linked);
        QFETCH(QString, target);
        QFETCH(int, code);
        QVERIFY(QDir().mkpath(vaultFolder()));
        const QString outside = root() + QStringLiteral("/outside");
        const QByteArray previous = sealedNamed(QStringLiteral("旧"));
        if (linked == QLatin1String("vault")) {
            if (target == QLatin1String("outside")) putFile(outside, previous);
            // QFile::link takes the existing target first and the name of the new link second.
            QVERIFY(QFile::link(target == QLatin1String("outside") ? outside : target, vaultPath()));
        } else {
            putFile(vaultPath(), previous);
            if (target.isEmpty()) {
                putFile(backups(), "x");
            } else {
                QVERIFY(QDir().mkpath(outside));
                QVERIFY(QFile::link(outside, backups()));
            }
        }
        // Taken after the link or blocking file is in place, so the later comparison also reveals
        // a leftover temporary file.
        const QStringList before = entries(vaultFolder());

        const VaultDisk disk(vaultPath());
        QCOMPARE(fileSystemErrorOf([&] { disk.write(sealedNamed(QStringLiteral("新")), true); }), code);

        // Reported, and nothing written through the link or in place of it.
        QCOMPARE(entries(vaultFolder()), before);
        if (linked == QLatin1String("vault")) {
            // isSymLink looks at the link itself. A rename onto this path would have put a regular
            // file there and removed the link.
            QVERIFY(QFileInfo(vaultPath()).isSymLink());
            if (target == QLatin1String("outside")) QCOMPARE(contentsOf(outside), previous);
        } else {
            // The backup step fails before the vault file is replaced, so the vault still holds
            // its previous bytes.
            QCOMPARE(contentsOf(vaultPath()), previous);
            if (!target.isEmpty()) QCOMPARE(entries(outside), QStringList());
        }
    }

    // A removable name is a dot, the name of a file the store writes in that folder, another dot
    // and six characters. The rows break one part at a time: five characters, an unknown file
    // name, or a vault temporary placed in Backups.
    void leftoverTemporaryFilesAreRemoved_data()
    {
        QTest::addColumn<QString>("folder"); // "" for the vault folder or "Backups"
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removed");
        QTest::newRow("vault file temporary") << "" << ".vault.orvessavault.Ab12Cd" << true;
        QTest::newRow("temporary of another file we write there") << "" << ".sync.json.x9Y8z7" << true;
        QTest::newRow("backup copy temporary") << "Backups" << ".backup.QqWw12" << true;
        QTest::newRow("the vault file") << "" << "vault.orvessavault" << false;
        QTest::newRow("the lock file") << "" << ".vault.orvessavault.lock" << false;
        QTest::newRow("five characters only") << "" << ".vault.orvessavault.Ab12C" << false;
        QTest::newRow("temporary-like name of no file of ours") << "" << ".notes.txt.Ab12Cd" << false;
        QTest::newRow("a user's file") << "" << "notes.txt" << false;
        QTest::newRow("backup copy") << "Backups" << "1700000000.5-0F0F0F0F-0000-0000-0000-000000000000.orvessavault"
                                     << false;
        QTest::newRow("vault-like name in Backups") << "Backups" << ".vault.orvessavault.Ab12Cd" << false;
    }

    void leftoverTemporaryFilesAreRemoved()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(bool, removed);
        const VaultDisk disk(vaultPath());
        const QByteArray bytes = sealFixed(sampleContent());
        disk.write(bytes, false);
        // The second save asks for a backup so that the Backups folder exists for the rows that
        // place a file in it.
        disk.write(bytes, true);
        putFile(vaultFolder() + QStringLiteral("/sync.json"), "{}");
        const QString dir = folder.isEmpty() ? vaultFolder() : backups();
        const QString path = dir + QLatin1Char('/') + name;
        // The vault file row names a file that is already there; overwriting it would spoil the
        // comparison of its bytes at the end.
        if (!QFileInfo::exists(path)) putFile(path, "partial");
        // A link with a temporary's name is not ours either.
        const QString link = dir + QStringLiteral("/.vault.orvessavault.LnK000");
        QVERIFY(QFile::link(root(), link));

        disk.removeLeftoverTemporaryFiles();
        // exists follows links, but the files tested here are regular ones; the link is checked
        // separately through isSymLink.
        QCOMPARE(QFileInfo::exists(path), !removed);
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(disk.read(), bytes);
    }

    // The prefixes end in the hyphen, so surplus digits are caught: "1700000000.250-" would not
    // match the quarter row. A double of this size has steps of about 0.0000002, fine enough to
    // hold six decimals.
    void backupFileName_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("whole second") << 1700000000.0 << "1700000000.0-";
        QTest::newRow("quarter") << 1700000000.25 << "1700000000.25-";
        QTest::newRow("microseconds") << 1734431234.123456 << "1734431234.123456-";
    }
    void backupFileName()
    {
        QFETCH(double, seconds);
        QFETCH(QString, prefix);
        const QString a = VaultDisk::backupFileName(seconds);
        const QString b = VaultDisk::backupFileName(seconds);
        QVERIFY2(a.startsWith(prefix), qPrintable(a));
        QVERIFY2(backupName.match(a).hasMatch(), qPrintable(a));
        // The same time is given twice, so the difference must come from the hex part. This is
        // what keeps two saves in the same instant from sharing a name.
        QVERIFY(a != b);
    }
};

QTEST_GUILESS_MAIN(VaultDiskTest)
#include "tst_vault_disk.moc"
