// The signed-in cloud account: its settings file, the change notification and the password in the real keyring.
#include "AwaitTask.h"
#include "CouchServer.h"

#include "platform/CloudAccount.h"
#include "platform/CloudDatabase.h"
#include "platform/CloudError.h"
#include "platform/CloudPasswordSource.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// Truncates and rewrites the file under its own name, so a watcher sees a change in place and not
// a replacement. A short write counts as failure, and the QFile closes on return, so the bytes are
// there for the next reader.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray accountJson(const QUrl& server, const QString& user)
{
    return QJsonDocument(QJsonObject{{"server", server.toString()}, {"user", user}}).toJson();
}

// The keyring's own view of the item, through secret-tool, so the test does not only trust our reader.
QString secretToolLookup(const QUrl& server, const QString& user)
{
    // The item is found only if it was stored under the same two attributes, server and user, with
    // the same text. A missing item or a tool that cannot run gives an empty string, which fails
    // the comparison in the test.
    QProcess p;
    p.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"),
                                            server.toString(QUrl::FullyEncoded), QStringLiteral("user"), user});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// The temporary folder is shared by the tests, so each one that uses it works in a subfolder of
// its own: settings, watched or server. Tests about the file alone pass a FixedCloudPassword,
// which keeps the keyring out of their results.
class CloudAccountTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // Each row is the raw content of an account file and whether it must be accepted. The refused
    // rows break one thing at a time, so a failing row points at the check that is missing.
    void parse_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::newRow("https") << QByteArray("{\"server\":\"https://couch.example.org:6984\",\"user\":\"alice\"}")
                               << true;
        QTest::newRow("path prefix") << QByteArray("{\"server\":\"https://example.org/couch/\",\"user\":\"alice\"}")
                                     << true;
        // Plain http is accepted here, with a loopback address as the host.
        QTest::newRow("http to this machine")
            << QByteArray("{\"server\":\"http://127.0.0.1:5984\",\"user\":\"alice\"}") << true;
        // Unknown keys are ignored and do not make the file invalid.
        QTest::newRow("extra keys") << QByteArray("{\"server\":\"https://h\",\"user\":\"a\",\"note\":1}") << true;
        QTest::newRow("no user") << QByteArray("{\"server\":\"https://h\"}") << false;
        QTest::newRow("empty user") << QByteArray("{\"server\":\"https://h\",\"user\":\"\"}") << false;
        QTest::newRow("user not text") << QByteArray("{\"server\":\"https://h\",\"user\":7}") << false;
        QTest::newRow("no server") << QByteArray("{\"user\":\"alice\"}") << false;
        QTest::newRow("other scheme") << QByteArray("{\"server\":\"ftp://h\",\"user\":\"a\"}") << false;
        QTest::newRow("no host") << QByteArray("{\"server\":\"https://\",\"user\":\"a\"}") << false;
        // Refused even though the user in the address matches the user field: the address must not
        // carry a password.
        QTest::newRow("credentials in the address")
            << QByteArray("{\"server\":\"https://alice:secret@h\",\"user\":\"alice\"}") << false;
        QTest::newRow("not JSON") << QByteArray("server=https://h") << false;
        QTest::newRow("array") << QByteArray("[\"https://h\",\"alice\"]") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void parse()
    {
        // The expected user and server are read from the same JSON again, so rows need no extra
        // columns. For the path prefix row this means that the server must keep its path, /couch/
        // with the final slash.
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        const auto settings = CloudAccount::parse(json);
        QCOMPARE(settings.has_value(), valid);
        // Refused rows hold no settings, so the optional may only be dereferenced for valid ones.
        if (valid) {
            QCOMPARE(settings->user, QJsonDocument::fromJson(json).object().value("user").toString());
            QCOMPARE(settings->server, QUrl(QJsonDocument::fromJson(json).object().value("server").toString()));
        }
    }

    void settingsComeFromTheFile()
    {
        // Neither the file nor its folder exists when the account is created; that must read as no
        // account, without credentials, and not as a failure.
        const QString path = dir.filePath(QStringLiteral("settings/cloud-account.json"));
        CloudAccount account(path, std::make_shared<FixedCloudPassword>(QStringLiteral("pw")));
        QVERIFY(!account.settings());
        QVERIFY(!AwaitTask::wait(account.credentials()));

        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("settings"))));
        QVERIFY(writeFile(path, accountJson(QUrl(QStringLiteral("https://couch.example.org")), QStringLiteral("bob"))));
        // No event loop runs between the write and this call, so settings() has to notice the new
        // file by itself and cannot depend on a change notification having arrived.
        QCOMPARE(account.settings()->user, QStringLiteral("bob"));
        const auto credentials = AwaitTask::wait(account.credentials());
        QVERIFY(credentials);
        QCOMPARE(credentials->server, QUrl(QStringLiteral("https://couch.example.org")));
        QCOMPARE(credentials->user, QStringLiteral("bob"));
        QCOMPARE(credentials->password, QStringLiteral("pw"));

        // A file beyond the size cap is not read.
        QByteArray large = accountJson(QUrl(QStringLiteral("https://h")), QStringLiteral("bob"));
        // The spaces go in right after the opening brace, where JSON allows them. The content
        // stays valid and is longer than the cap by the length of the original text, so size is
        // the only reason left to refuse it.
        large.insert(1, QByteArray(CloudAccount::maximumFileBytes, ' '));
        QVERIFY(writeFile(path, large));
        QVERIFY(!account.settings());
    }

    // A pipe or a device at the file's place is no account; reading it must not wait for a writer.
    void aPipeInPlaceOfTheFileIsNotWaitedOn()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("cloud-account.json"));
        // Opening a pipe for reading normally blocks until someone opens it for writing, and
        // nobody does so here at first.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        std::atomic<bool> done = false;
        std::optional<CloudAccount::Settings> settings;
        // The read happens on a thread of its own, so a blocked open holds up that thread and not
        // the whole test program.
        std::thread reader([&] {
            CloudAccount account(path, std::make_shared<FixedCloudPassword>(QStringLiteral("pw")));
            settings = account.settings();
            done = true;
        });
        QTest::qWait(0);
        // Gives the reader up to 300 steps of 10 ms, about three seconds, to finish without help.
        for (int i = 0; i < 300 && !done; ++i)
            QThread::msleep(10);
        // Has to be recorded before the loop below, which makes done true in either case and would
        // hide a reader that was stuck.
        const bool finishedAlone = done;
        // Lets a reader that waits on the pipe go, so the test ends either way.
        while (!done) {
            // With O_NONBLOCK, opening for writing fails at once when no reader has the pipe open,
            // so this loop cannot block itself. When a reader is waiting, the open wakes it and
            // the close gives it end of file.
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            QThread::msleep(10);
        }
        // The join comes before the checks because a failing QVERIFY returns from the function,
        // and destroying a thread that is still joinable ends the program. It also makes the
        // settings written by the thread complete before they are read here.
        reader.join();
        QVERIFY(finishedAlone);
        QVERIFY(!settings);
    }

    void aFileOthersCanWriteIsRefused_data()
    {
        // What decides is a write bit for group or others, on the file or on its folder. Mode 0644
        // in a 0755 folder has none and is accepted; 0660 has the group's and is refused. The
        // folder counts because whoever may write to it can swap the file, whatever the file's own
        // mode is.
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("refused");
        QTest::newRow("owner only") << 0600 << 0700 << false;
        QTest::newRow("readable by others") << 0644 << 0755 << false;
        QTest::newRow("group may write the file") << 0660 << 0700 << true;
        QTest::newRow("anyone may write the file") << 0666 << 0700 << true;
        QTest::newRow("anyone may replace it in its folder") << 0600 << 0777 << true;
        QTest::newRow("group may replace it in its folder") << 0600 << 0770 << true;
    }

    void aFileOthersCanWriteIsRefused()
    {
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QFETCH(bool, refused);
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("cn.corvane.orvessa"));
        const QString path = folder + QStringLiteral("/cloud-account.json");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(path, accountJson(QUrl(QStringLiteral("https://couch.example.org")), QStringLiteral("eve"))));
        // The modes are set by chmod after creation, since the umask would otherwise clear some of
        // the bits a row asks for.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(fileMode)) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)) == 0);

        CloudAccount account(path, std::make_shared<FixedCloudPassword>(QStringLiteral("pw")));
        // Settings, credentials and refusal must agree: a refused file gives neither settings nor
        // credentials but a reason, and an accepted one gives no reason.
        QCOMPARE(account.settings().has_value(), !refused);
        QCOMPARE(AwaitTask::wait(account.credentials()).has_value(), !refused);
        QCOMPARE(account.refusal().has_value(), refused);
        if (refused) {
            // The refusal has to be of use to the user, so it must name the file and the command
            // that puts it right.
            QVERIFY(account.refusal()->contains(path));
            QVERIFY(account.refusal()->contains(QStringLiteral("chmod 600")));
        }

        // Put right, it is used again.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        // The same account object is asked again, so an earlier refusal must not be remembered
        // once the modes are fixed.
        QCOMPARE(account.settings()->user, QStringLiteral("eve"));
        QVERIFY(!account.refusal());
    }

    void changesOfTheFileAreAnnounced()
    {
        // Two levels of folders are missing when the account starts watching, so it cannot simply
        // watch the file or its direct parent.
        const QString folder = dir.filePath(QStringLiteral("watched/cn.corvane.orvessa"));
        const QString path = folder + QStringLiteral("/cloud-account.json");
        CloudAccount account(path, std::make_shared<FixedCloudPassword>(QStringLiteral("pw")));
        // The spy's count runs on through the whole test: 1 after signing in, 2 for bob, 3 for
        // carol, 4 after signing out. A change announced twice would therefore upset a later
        // count.
        QSignalSpy changed(&account, &CloudAccount::accountChanged);
        const QUrl server(QStringLiteral("https://couch.example.org"));

        // Signing in while the folder does not exist yet.
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(path, accountJson(server, QStringLiteral("alice"))));
        // Runs the event loop until the count is reached, which lets the notifications be
        // delivered. Creating the folder and writing the file must together give one announcement.
        QTRY_COMPARE(changed.size(), 1);

        // Another user, written in place.
        QVERIFY(writeFile(path, accountJson(server, QStringLiteral("bob"))));
        QTRY_COMPARE(changed.size(), 2);

        // Replaced by a rename, as editors and atomic writers do.
        QVERIFY(writeFile(folder + QStringLiteral("/.new"), accountJson(server, QStringLiteral("carol"))));
        // The system call is used because it replaces an existing target in one step, while
        // QFile::rename refuses to overwrite. The path then names a different file, so a watch on
        // the old file alone would miss it.
        QVERIFY(::rename(QFile::encodeName(folder + QStringLiteral("/.new")).constData(),
                         QFile::encodeName(path).constData()) == 0);
        QTRY_COMPARE(changed.size(), 3);

        // Other files of the folder, and the same bytes written again, are no change of the account.
        QVERIFY(writeFile(folder + QStringLiteral("/settings.ini"), "[General]\nx=1\n"));
        // A fixed wait is needed to show that nothing happens: QTRY_COMPARE would pass at once, as
        // the count is already 3.
        QTest::qWait(300);
        QCOMPARE(changed.size(), 3);
        // The file is written again but still names carol, so the account has to compare content
        // and not just react to the write.
        QVERIFY(writeFile(path, accountJson(server, QStringLiteral("carol"))));
        QTest::qWait(300);
        QCOMPARE(changed.size(), 3);

        // Signing out.
        QVERIFY(QFile::remove(path));
        QTRY_COMPARE(changed.size(), 4);
        QVERIFY(!account.settings());
    }

    void passwordLivesInTheKeyring()
    {
        const QUrl server(QStringLiteral("https://couch.example.org:6984"));
        // Makes sure that no item is left from elsewhere, which would make the checks below
        // meaningless.
        QVERIFY(!SecretServicePasswords::lookup(server, QStringLiteral("alice")));
        // The Chinese characters check that the password passes through the keyring as UTF-8
        // unharmed.
        QVERIFY(SecretServicePasswords::store(server, QStringLiteral("alice"), QStringLiteral("密码 alice-1")));
        QVERIFY(SecretServicePasswords::store(server, QStringLiteral("bob"), QStringLiteral("bob-1")));
        QCOMPARE(secretToolLookup(server, QStringLiteral("alice")), QStringLiteral("密码 alice-1"));

        SecretServicePasswords passwords;
        // The same items are now read through the awaitable password(), the one a CloudAccount
        // takes its password from, and no longer through the static lookup().
        QCOMPARE(AwaitTask::wait(passwords.password(server, QStringLiteral("alice"))), QStringLiteral("密码 alice-1"));
        QCOMPARE(AwaitTask::wait(passwords.password(server, QStringLiteral("bob"))), QStringLiteral("bob-1"));
        // The user name is known but the server is not, so an item must match on both.
        QVERIFY(!AwaitTask::wait(
            passwords.password(QUrl(QStringLiteral("https://other.example.org")), QStringLiteral("alice"))));

        // Storing again replaces; removing leaves the other user's item.
        QVERIFY(SecretServicePasswords::store(server, QStringLiteral("alice"), QStringLiteral("alice-2")));
        QCOMPARE(AwaitTask::wait(passwords.password(server, QStringLiteral("alice"))), QStringLiteral("alice-2"));
        QVERIFY(SecretServicePasswords::remove(server, QStringLiteral("alice")));
        QVERIFY(!AwaitTask::wait(passwords.password(server, QStringLiteral("alice"))));
        QCOMPARE(AwaitTask::wait(passwords.password(server, QStringLiteral("bob"))), QStringLiteral("bob-1"));
        QVERIFY(SecretServicePasswords::remove(server, QStringLiteral("bob")));

        // A password a user stored with secret-tool is found too.
        QProcess store;
        // With its input on a pipe, secret-tool reads the password from there, so the test can
        // supply it without a terminal.
        store.start(QStringLiteral("secret-tool"),
                    {QStringLiteral("store"), QStringLiteral("--label=Orvessa"), QStringLiteral("server"),
                     server.toString(), QStringLiteral("user"), QStringLiteral("erin")});
        QVERIFY(store.waitForStarted());
        store.write("erin-typed");
        // The end of input marks the end of the password; without it the tool would go on waiting
        // and the wait below would run out.
        store.closeWriteChannel();
        QVERIFY(store.waitForFinished(10000));
        // waitForFinished() only says that the process ended, so the exit code has to show that
        // the item was really stored.
        QCOMPARE(store.exitCode(), 0);
        QCOMPARE(AwaitTask::wait(passwords.password(server, QStringLiteral("erin"))), QStringLiteral("erin-typed"));
        // The account file may name the server with a trailing slash.
        QCOMPARE(
            AwaitTask::wait(passwords.password(QUrl(server.toString() + QLatin1Char('/')), QStringLiteral("erin"))),
            QStringLiteral("erin-typed"));
        // Also clears the way for the next part: with this item left behind, the lookup there
        // could be answered by erin-typed.
        QVERIFY(SecretServicePasswords::remove(server, QStringLiteral("erin")));

        // Stored with a trailing slash, as the file names it.
        QProcess slash;
        const QUrl withSlash(server.toString() + QLatin1Char('/'));
        slash.start(QStringLiteral("secret-tool"),
                    {QStringLiteral("store"), QStringLiteral("--label=Orvessa"), QStringLiteral("server"),
                     withSlash.toString(), QStringLiteral("user"), QStringLiteral("erin")});
        QVERIFY(slash.waitForStarted());
        slash.write("erin-slash");
        slash.closeWriteChannel();
        QVERIFY(slash.waitForFinished(10000));
        QCOMPARE(AwaitTask::wait(passwords.password(withSlash, QStringLiteral("erin"))), QStringLiteral("erin-slash"));
    }

    void keyringAccountSignsInToTheServer()
    {
        // A running server checks the password here, so file, keyring and sign-in are tested as
        // one chain.
        CouchServer couch;
        QVERIFY(couch.start());
        QVERIFY(couch.addUser(QStringLiteral("dora"), QStringLiteral("dora-pw")));
        const QString path = dir.filePath(QStringLiteral("server/cloud-account.json"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("server"))));
        QVERIFY(writeFile(path, accountJson(couch.url(), QStringLiteral("dora"))));
        // No password source is passed, unlike in the tests above; the account then takes the
        // password from the keyring.
        auto account = std::make_shared<CloudAccount>(path);
        CloudDatabase database(QStringLiteral("test.keyring"), account);

        // Signed in by file, but no password in the keyring yet.
        QCOMPARE(AwaitTask::wait(database.accountStatus()), CloudAccountStatus::noAccount);

        // The database and account objects stay the same, so the password must be looked up again
        // and the earlier noAccount must not stick.
        QVERIFY(SecretServicePasswords::store(couch.url(), QStringLiteral("dora"), QStringLiteral("dora-pw")));
        QCOMPARE(AwaitTask::wait(database.accountStatus()), CloudAccountStatus::available);
        QVERIFY(AwaitTask::wait(database.userRecordName()).endsWith(QStringLiteral("/dora")));

        // Replaces the right password by one the server does not know, while the file still names
        // a valid user.
        QVERIFY(SecretServicePasswords::store(couch.url(), QStringLiteral("dora"), QStringLiteral("stale")));
        try {
            // A rejected password must surface as a CloudError thrown out of the awaited task. Any
            // returned status, even noAccount, reaches the QFAIL below.
            AwaitTask::wait(database.accountStatus());
            QFAIL("a wrong password was accepted");
        } catch (const CloudError& e) {
            QCOMPARE(e.code(), int(CloudError::notAuthenticated));
        }
        QVERIFY(SecretServicePasswords::remove(couch.url(), QStringLiteral("dora")));
        couch.stop();
    }
};

// The account's signals and the awaited tasks need an event loop but no display, so a core
// application without a GUI is enough.
QTEST_GUILESS_MAIN(CloudAccountTest)
#include "tst_cloud_account.moc"
