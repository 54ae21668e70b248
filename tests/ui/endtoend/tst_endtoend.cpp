// Starts the real application under an X server, creates a vault by typing, quits, starts it again and
// unlocks the vault by typing the password.
#include "PrivateHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

const QString kPassword = QStringLiteral("correct horse battery");

struct Xdo {
    // Runs xdotool and returns its standard output, or nothing when it failed.
    static std::optional<QString> run(const QStringList& args, int timeoutMs = 30000)
    {
        QProcess p;
        p.start(QStringLiteral("xdotool"), args);
        if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            p.kill();
            p.waitForFinished();
            return std::nullopt;
        }
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // The first window whose title is exactly the text, waiting for it to appear.
    static QString window(const QString& title, int timeoutMs = 60000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const auto found = run({"search", "--onlyvisible", "--name", "^" + title + "$"}, 5000);
            if (found && !found->isEmpty()) return found->split('\n').first();
            QTest::qWait(200);
        }
        return {};
    }
    static bool gone(const QString& title, int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const auto found = run({"search", "--onlyvisible", "--name", "^" + title + "$"}, 5000);
            if (!found || found->isEmpty()) return true;
            QTest::qWait(200);
        }
        return false;
    }
    static bool focus(const QString& window) { return run({"windowfocus", "--sync", window}).has_value(); }
    static bool type(const QString& text) { return run({"type", "--delay", "30", text}).has_value(); }
    static bool key(const QString& key) { return run({"key", "--clearmodifiers", key}).has_value(); }
};

} // namespace

class EndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    QProcessEnvironment env;

    QString vaultFile() const
    {
        return home.filePath(QStringLiteral("data/cn.corvane.orvessa/vault.orvessavault"));
    }

    // The settings command works only while the vault is open: its window appearing proves the unlock.
    bool settingsOpen(const QString& main, int waitMs = 5000)
    {
        if (!Xdo::focus(main)) return false;
        Xdo::key(QStringLiteral("ctrl+comma"));
        const QString settings = Xdo::window(QStringLiteral("设置与备份"), waitMs);
        return !settings.isEmpty();
    }

    bool quit(QProcess& p, const QString& main)
    {
        Xdo::focus(main);
        QTest::qWait(300);
        Xdo::key(QStringLiteral("ctrl+q"));
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
        QVERIFY(QFile::exists(qEnvironmentVariable("ORVESSA_BINARY")));
        QVERIFY(Xdo::run({"version"}).has_value());
        const std::optional<QProcessEnvironment> prepared = privateHomeEnvironment(home);
        QVERIFY(prepared);
        env = *prepared;
    }

    void createQuitAndUnlockAgain()
    {
        // First start: no vault yet, the create screen has the focus in its password field.
        auto first = launchApplication(env);
        QVERIFY(first);
        QString main = Xdo::window(QStringLiteral("密码库"));
        QVERIFY2(!main.isEmpty(), "the main window did not appear");
        QVERIFY(Xdo::focus(main));
        QTest::qWait(500);
        QVERIFY(Xdo::type(kPassword));
        QVERIFY(Xdo::key("Return")); // on to the confirmation
        QVERIFY(Xdo::type(kPassword));
        QVERIFY(Xdo::key("Return")); // create
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(vaultFile()), 180000);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(vaultFile()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QVERIFY(settingsOpen(main));

        // A second launch does not open the vault twice: it hands over to the running instance and ends.
        auto second = launchApplication(env);
        QVERIFY(second);
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(first->state() == QProcess::Running);

        QVERIFY(quit(*first, main));

        // Second start: the unlock screen. A wrong password shows the alert first.
        auto again = launchApplication(env);
        QVERIFY(again);
        main = Xdo::window(QStringLiteral("密码库"));
        QVERIFY(!main.isEmpty());
        QVERIFY(Xdo::focus(main));
        QTest::qWait(500);
        QVERIFY(Xdo::type(QStringLiteral("not the password")));
        QVERIFY(Xdo::key("Return"));
        const QString alert = Xdo::window(QStringLiteral("操作未完成"), 180000);
        QVERIFY2(!alert.isEmpty(), "a wrong password showed no alert");
        QVERIFY(Xdo::focus(alert));
        QVERIFY(Xdo::key("Return")); // 知道了
        QVERIFY(Xdo::gone(QStringLiteral("操作未完成")));
        QTest::qWait(500);
        QVERIFY(Xdo::focus(main));
        QTest::qWait(500);
        QVERIFY(Xdo::type(kPassword));
        QVERIFY(Xdo::key("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(settingsOpen(main), 180000);
        QVERIFY(quit(*again, main));
    }
};

QTEST_GUILESS_MAIN(EndToEnd)
#include "tst_endtoend.moc"
