// The real application under an X server with a window manager (openbox): quitting with Ctrl+Q while the item
// editor holds unsaved changes asks first; keeping on editing leaves the editor as it was, discarding quits.
#include "PrivateHome.h"
#include "WindowManager.h"

#include "vault/VaultCrypto.h"
#include "vault/VaultDisk.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kPassword = QStringLiteral("correct horse battery");
const QString kQuestion = QStringLiteral("放弃未保存的更改？");
const QString kEditor = QStringLiteral("新建项目");

std::optional<QString> xdo(const QStringList& args, int timeoutMs = 30000)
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

QString window(const QString& title, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        const auto found =
            xdo({"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"}, 5000);
        if (found && !found->isEmpty()) return found->split('\n').first();
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return {};
}

bool gone(const QString& title, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        const auto found =
            xdo({"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"}, 5000);
        if (!found || found->isEmpty()) return true;
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return false;
}

bool key(const QString& combination)
{
    return xdo({"key", "--clearmodifiers", combination}).has_value();
}
bool type(const QString& text)
{
    return xdo({"type", "--delay", "30", text}).has_value();
}

} // namespace

class QuitEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    QProcessEnvironment env;
    QProcess windowManager;
    QByteArray salt = VaultCrypto::randomBytes(32);
    quint32 iterations = VaultCrypto::defaultIterations;

    QString vaultPath() const { return home.filePath(QStringLiteral("data/cn.corvane.orvessa/vault.orvessavault")); }

    VaultContent contentOnDisk() const
    {
        const QByteArray bytes = VaultDisk(vaultPath()).read();
        return VaultCrypto::open(bytes, VaultCrypto::deriveKey(kPassword, salt, iterations));
    }

    // Starts the application and unlocks the vault in its main window; the main window's id, or nothing.
    QString startUnlocked(std::unique_ptr<QProcess>& app)
    {
        app = launchApplication(env);
        if (!app) return {};
        const QString main = window(QStringLiteral("密码库"), 60000);
        if (main.isEmpty()) return {};
        xdo({"windowactivate", "--sync", main});
        QTest::qWait(500);
        type(kPassword);
        key(QStringLiteral("Return"));
        // The settings command works only once the vault is open.
        QDeadlineTimer deadline(120000);
        QString settings;
        while (settings.isEmpty() && !deadline.hasExpired()) {
            xdo({"windowactivate", "--sync", main});
            key(QStringLiteral("ctrl+comma"));
            settings = window(QStringLiteral("设置与备份"), 1500);
        }
        if (settings.isEmpty()) return {};
        xdo({"windowactivate", "--sync", settings});
        key(QStringLiteral("alt+F4"));
        if (!gone(QStringLiteral("设置与备份"))) return {};
        return main;
    }

    // Ctrl+N and a name and password typed into the new item's editor.
    bool typeNewItem(const QString& main, const QString& name, const QString& password)
    {
        xdo({"windowactivate", "--sync", main});
        QTest::qWait(300);
        key(QStringLiteral("ctrl+n"));
        const QString editor = window(kEditor, 20000);
        if (editor.isEmpty()) return false;
        QTest::qWait(500);
        return type(name) && key(QStringLiteral("Return")) && key(QStringLiteral("Return")) && type(password);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
        QVERIFY(QFile::exists(qEnvironmentVariable("ORVESSA_BINARY")));
        const std::optional<QProcessEnvironment> prepared = privateHomeEnvironment(home);
        QVERIFY(prepared);
        env = *prepared;
        const QByteArray key = VaultCrypto::deriveKey(kPassword, salt, iterations);
        VaultDisk(vaultPath())
            .write(VaultCrypto::seal(VaultContent::empty(), key, QUuid::createUuid(), iterations, salt), false);
        windowManager.setProcessEnvironment(env);
        windowManager.start(QStringLiteral("openbox"), {"--sm-disable"});
        QVERIFY(windowManager.waitForStarted(10000));
        QVERIFY(WindowManager::waitUntilManaging());
    }

    void cleanupTestCase()
    {
        windowManager.terminate();
        windowManager.waitForFinished(5000);
    }

    void keepEditingLeavesTheEditorAsItWas()
    {
        std::unique_ptr<QProcess> app;
        const QString main = startUnlocked(app);
        QVERIFY2(!main.isEmpty(), "the vault did not open");
        const auto stop = qScopeGuard([&app] {
            if (app->state() == QProcess::NotRunning) return;
            app->kill();
            app->waitForFinished(20000);
        });
        QVERIFY(typeNewItem(main, QStringLiteral("Router admin"), QStringLiteral("kept-pw-42")));

        QVERIFY(key(QStringLiteral("ctrl+q")));
        const QString question = window(kQuestion, 20000);
        QVERIFY2(!question.isEmpty(), "Ctrl+Q with unsaved changes did not ask");
        QTest::qWait(500);
        QCOMPARE(app->state(), QProcess::Running);
        QVERIFY(key(QStringLiteral("Return"))); // 继续编辑, the default
        QVERIFY(gone(kQuestion));
        QTest::qWait(500);
        QCOMPARE(app->state(), QProcess::Running);
        const QString editor = window(kEditor, 5000);
        QVERIFY2(!editor.isEmpty(), "the editor closed");

        // What was typed is still there: saving stores it.
        xdo({"windowactivate", "--sync", editor});
        QVERIFY(key(QStringLiteral("ctrl+s")));
        QVERIFY(gone(kEditor, 60000));
        QTRY_COMPARE_WITH_TIMEOUT(contentOnDisk().items.size(), 1, 30000);
        const VaultItem saved = contentOnDisk().items.first();
        QCOMPARE(saved.name, QStringLiteral("Router admin"));
        QCOMPARE(saved.password, QStringLiteral("kept-pw-42"));

        // Nothing unsaved any more: Ctrl+Q quits at once.
        xdo({"windowactivate", "--sync", main});
        QTest::qWait(300);
        QVERIFY(key(QStringLiteral("ctrl+q")));
        QVERIFY(app->waitForFinished(30000));
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(app->exitCode(), 0);
    }

    void discardingQuits()
    {
        std::unique_ptr<QProcess> app;
        const QString main = startUnlocked(app);
        QVERIFY2(!main.isEmpty(), "the vault did not open");
        const auto stop = qScopeGuard([&app] {
            if (app->state() == QProcess::NotRunning) return;
            app->kill();
            app->waitForFinished(20000);
        });
        const int before = contentOnDisk().items.size();
        QVERIFY(typeNewItem(main, QStringLiteral("Dropped item"), QStringLiteral("dropped-pw")));
        QVERIFY(key(QStringLiteral("ctrl+q")));
        const QString question = window(kQuestion, 20000);
        QVERIFY2(!question.isEmpty(), "Ctrl+Q with unsaved changes did not ask");
        QTest::qWait(500);
        QCOMPARE(app->state(), QProcess::Running);
        xdo({"windowactivate", "--sync", question});
        QVERIFY(key(QStringLiteral("shift+Tab"))); // from 继续编辑 to 放弃更改
        QVERIFY(key(QStringLiteral("space")));
        QVERIFY2(app->waitForFinished(30000), "discarding did not quit");
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(app->exitCode(), 0);
        QCOMPARE(contentOnDisk().items.size(), before);
    }
};

QTEST_GUILESS_MAIN(QuitEndToEnd)
#include "tst_quit_endtoend.moc"
