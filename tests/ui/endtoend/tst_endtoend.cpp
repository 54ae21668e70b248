// Starts the real application under an X server, creates a vault by typing, quits, starts it again and
// unlocks the vault by typing the password.
#include "PrivateHome.h"
#include "XDesktop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

const QString kPassword = QStringLiteral("correct horse battery");

} // namespace

class EndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    QProcessEnvironment env;

    QString vaultFile() const { return home.filePath(QStringLiteral("data/cn.corvane.orvessa/vault.orvessavault")); }

    // The settings command works only while the vault is open: its window appearing proves the unlock.
    bool settingsOpen(const QString& main, int waitMs = 5000)
    {
        if (!focus(main)) return false;
        key(QStringLiteral("ctrl+comma"));
        const QString settings = window(QStringLiteral("设置与备份"), waitMs);
        return !settings.isEmpty();
    }

    bool quit(QProcess& p, const QString& main)
    {
        focus(main);
        QTest::qWait(300);
        key(QStringLiteral("ctrl+q"));
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(xdo({"version"}).has_value());
        const std::optional<QProcessEnvironment> prepared = applicationEnvironment(home);
        QVERIFY(prepared);
        env = *prepared;
    }

    void createQuitAndUnlockAgain()
    {
        // First start: no vault yet, the create screen has the focus in its password field.
        auto first = launchApplication(env);
        QVERIFY(first);
        QString main = window(QStringLiteral("密码库"), 60000);
        QVERIFY2(!main.isEmpty(), "the main window did not appear");
        QVERIFY(focus(main));
        QTest::qWait(500);
        QVERIFY(type(kPassword));
        QVERIFY(key("Return")); // on to the confirmation
        QVERIFY(type(kPassword));
        QVERIFY(key("Return")); // create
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
        main = window(QStringLiteral("密码库"), 60000);
        QVERIFY(!main.isEmpty());
        QVERIFY(focus(main));
        QTest::qWait(500);
        QVERIFY(type(QStringLiteral("not the password")));
        QVERIFY(key("Return"));
        const QString alert = window(QStringLiteral("操作未完成"), 180000);
        QVERIFY2(!alert.isEmpty(), "a wrong password showed no alert");
        QVERIFY(focus(alert));
        QVERIFY(key("Return")); // 知道了
        QVERIFY(gone(QStringLiteral("操作未完成")));
        QTest::qWait(500);
        QVERIFY(focus(main));
        QTest::qWait(500);
        QVERIFY(type(kPassword));
        QVERIFY(key("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(settingsOpen(main), 180000);
        QVERIFY(quit(*again, main));
    }
};

QTEST_GUILESS_MAIN(EndToEnd)
#include "tst_endtoend.moc"
