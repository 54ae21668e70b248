// The settings folder and files are the user's alone, whatever the process's file-creation mask.

#include "PipeAtPath.h"
#include "session/Preferences.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

// Uses lstat, so a symbolic link reports its own mode and not its target's. A path that can't be
// examined gives -1, which equals no expected mode, so a missing file fails the comparison.
int modeOf(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

} // namespace

class SettingsFiles : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;
    // Process-wide state carried from init() to cleanup(), so a mask changed for one data row
    // doesn't leak into the next.
    mode_t m_savedMask = 022;

    // Has to name the same path that a default-constructed SettingsPreferences uses; otherwise the
    // pipe and the earlier files are put where nothing looks, and modeOf() returns -1.
    QString folder() const { return m_config.filePath(QStringLiteral("cn.corvane.orvessa")); }
    QString file() const { return folder() + QStringLiteral("/orvessa.conf"); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Redirects the user's settings into the temporary folder. QSettings applies this only to
        // objects created afterwards, so it has to run before the first SettingsPreferences.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
    }
    // With a mask of 0 nothing is taken away from a requested mode: a file created as 0666 stays
    // 0666. Owner-only results must then come from the code under test and not from a strict mask
    // in the shell.
    void init() { m_savedMask = ::umask(0); }
    void cleanup()
    {
        ::umask(m_savedMask);
        // The "first start" row expects no folder, so whatever a row leaves behind has to go
        // before the next one.
        QDir(folder()).removeRecursively();
    }

    // A pipe in place of the settings file is never read: the preferences are empty and nothing waits.
    void aPipeInPlaceOfTheFileIsNotRead_data()
    {
        QTest::addColumn<bool>("usersFile");
        QTest::newRow("the user's settings") << true;
        QTest::newRow("a given file") << false;
    }
    void aPipeInPlaceOfTheFileIsNotRead()
    {
        QFETCH(bool, usersFile);
        QVERIFY(QDir().mkpath(folder()));
        const QString path = usersFile ? file() : folder() + QStringLiteral("/given.ini");
        PipeAtPath pipe(path);
        QVERIFY(pipe.made());
        {
            // The inner scope destroys the preferences before the pipe is checked, so anything
            // done to the path on destruction is covered as well.
            std::unique_ptr<SettingsPreferences> preferences =
                usersFile ? std::make_unique<SettingsPreferences>() : std::make_unique<SettingsPreferences>(path);
            QCOMPARE(preferences->stringValue(QStringLiteral("appearance")), std::nullopt);
            // The value set here must not come back, not even from memory: with a pipe at the path
            // the object stays empty.
            preferences->setString(QStringLiteral("appearance"), QStringLiteral("dark"));
            QCOMPARE(preferences->stringValue(QStringLiteral("appearance")), std::nullopt);
        }
        QVERIFY(!pipe.readerWaited());
        struct stat st;
        // Checks that the pipe itself is still there, since a write that replaced it with a
        // regular file would also leave no reader waiting.
        QVERIFY(::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    }

    void theUsersSettingsAreOwnerOnly_data()
    {
        QTest::addColumn<int>("earlierFolderMode"); // -1: no folder yet
        QTest::addColumn<int>("earlierFileMode");   // -1: no file yet
        QTest::newRow("first start") << -1 << -1;
        QTest::newRow("folder and file an earlier version left open") << 0777 << 0666;
        QTest::newRow("file readable by all") << 0700 << 0644;
    }

    void theUsersSettingsAreOwnerOnly()
    {
        QFETCH(int, earlierFolderMode);
        QFETCH(int, earlierFileMode);
        if (earlierFolderMode >= 0) {
            QVERIFY(QDir().mkpath(folder()));
            // Set explicitly, so the starting mode is exactly the row's and doesn't depend on how
            // mkpath created the folder.
            QVERIFY(::chmod(QFile::encodeName(folder()).constData(), mode_t(earlierFolderMode)) == 0);
        }
        // Opening a file doesn't create its folder, so a row that gives a file mode must give a
        // folder mode too.
        if (earlierFileMode >= 0) {
            QFile f(file());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // QSettings keeps keys without a group under [General], so this reads back as plain
            // "appearance".
            f.write("[General]\nappearance=dark\n");
            f.close();
            QVERIFY(::chmod(QFile::encodeName(file()).constData(), mode_t(earlierFileMode)) == 0);
        }

        SettingsPreferences preferences;
        preferences.setBool(QStringLiteral("biometricEnabled"), true);
        preferences.setString(QStringLiteral("quickAccessShortcut"), QStringLiteral("ctrl+alt+space"));

        QCOMPARE(modeOf(folder()), 0700);
        QCOMPARE(modeOf(file()), 0600);
        // Replacing the old file with a new one would also give 0600; this makes sure the user's
        // earlier values survive the tightening.
        if (earlierFileMode >= 0)
            QCOMPARE(preferences.stringValue(QStringLiteral("appearance")), std::optional(QStringLiteral("dark")));
        QCOMPARE(SettingsPreferences().boolValue(QStringLiteral("biometricEnabled")), std::optional(true));
    }

    void aGivenSettingsFileIsOwnerOnly()
    {
        QTemporaryDir other;
        // The "new" folder doesn't exist yet, so it has to be created on the way and its mode is
        // checked below along with the file's.
        const QString path = other.filePath(QStringLiteral("new/settings.ini"));
        SettingsPreferences preferences(path);
        preferences.setInteger(QStringLiteral("n"), 7);
        QCOMPARE(modeOf(QFileInfo(path).absolutePath()), 0700);
        QCOMPARE(modeOf(path), 0600);
    }
};

QTEST_GUILESS_MAIN(SettingsFiles)
#include "tst_settings_files.moc"
