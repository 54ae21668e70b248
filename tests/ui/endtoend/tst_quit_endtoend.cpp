// The real application under an X server with a window manager (openbox): quitting with Ctrl+Q while the item
// editor holds unsaved changes asks first; keeping on editing leaves the editor as it was, discarding quits.
#include "PrivateHome.h"
#include "WindowManager.h"
#include "XDesktop.h"

#include "vault/VaultCrypto.h"
#include "vault/VaultDisk.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kPassword = QStringLiteral("correct horse battery");
// The question and the editor are found by these window titles, so they must match the
// application's texts exactly.
const QString kQuestion = QStringLiteral("放弃未保存的更改？");
const QString kEditor = QStringLiteral("新建项目");

} // namespace

// Both tests share one home directory and so one vault file: what the first saves, the second
// finds. Each test starts and ends a process of its own, while the window manager runs through
// both.
class QuitEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    QProcessEnvironment env;
    std::optional<WindowManager> windowManager;
    // Salt and iteration count are kept for the whole run because contentOnDisk() must derive the
    // same key that initTestCase() sealed the vault with.
    QByteArray salt = VaultCrypto::randomBytes(32);
    quint32 iterations = VaultCrypto::defaultIterations;

    QString vaultPath() const { return home.filePath(QStringLiteral("data/cn.corvane.orvessa/vault.orvessavault")); }

    // Decrypts the file itself instead of asking the application, so it shows what was really
    // saved. The key is derived anew on each call.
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
        return unlockInMainWindow(kPassword, 120000);
    }

    // Ctrl+N and a name and password typed into the new item's editor.
    bool typeNewItem(const QString& main, const QString& name, const QString& password)
    {
        // Keys go to whichever window has the focus, so the main window must be active before
        // Ctrl+N.
        xdo({"windowactivate", "--sync", main});
        QTest::qWait(300);
        key(QStringLiteral("ctrl+n"));
        const QString editor = window(kEditor, 20000);
        if (editor.isEmpty()) return false;
        QTest::qWait(500);
        // Two Returns take the focus from the name to the password field. The chain stops at the
        // first key that fails.
        return type(name) && key(QStringLiteral("Return")) && key(QStringLiteral("Return")) && type(password);
    }

private slots:
    void initTestCase()
    {
        const std::optional<QProcessEnvironment> prepared = applicationEnvironment(home);
        QVERIFY(prepared);
        env = *prepared;
        const QByteArray key = VaultCrypto::deriveKey(kPassword, salt, iterations);
        // The vault must exist before the application starts, so that it comes up asking for the
        // password instead of offering to create a vault.
        VaultDisk(vaultPath())
            .write(VaultCrypto::seal(VaultContent::empty(), key, QUuid::createUuid(), iterations, salt), false);
        windowManager.emplace();
        QVERIFY(windowManager->running());
    }

    void cleanupTestCase() { windowManager.reset(); }

    void keepEditingLeavesTheEditorAsItWas()
    {
        std::unique_ptr<QProcess> app;
        // Set up while the pointer is still empty, so a QVERIFY that fails and returns early still
        // runs the guard. Declared after app, it is destroyed before it.
        const auto stop = killOnExit(app);
        const QString main = startUnlocked(app);
        QVERIFY2(!main.isEmpty(), "the vault did not open");
        QVERIFY(typeNewItem(main, QStringLiteral("Router admin"), QStringLiteral("kept-pw-42")));

        QVERIFY(key(QStringLiteral("ctrl+q")));
        const QString question = window(kQuestion, 20000);
        QVERIFY2(!question.isEmpty(), "Ctrl+Q with unsaved changes did not ask");
        QTest::qWait(500);
        // The question alone is not enough: the process must still run half a second later, not
        // quit behind it.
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
        // Polls until the item is in the file. The count is 1 because the vault began empty and Qt
        // Test runs the slots in order of declaration.
        QTRY_COMPARE_WITH_TIMEOUT(contentOnDisk().items.size(), 1, 30000);
        const VaultItem saved = contentOnDisk().items.first();
        QCOMPARE(saved.name, QStringLiteral("Router admin"));
        QCOMPARE(saved.password, QStringLiteral("kept-pw-42"));

        // Nothing unsaved any more: Ctrl+Q quits at once.
        xdo({"windowactivate", "--sync", main});
        QTest::qWait(300);
        QVERIFY(key(QStringLiteral("ctrl+q")));
        // No key answers a question here, so if one appeared, this wait would time out.
        QVERIFY(app->waitForFinished(30000));
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(app->exitCode(), 0);
    }

    void discardingQuits()
    {
        std::unique_ptr<QProcess> app;
        const auto stop = killOnExit(app);
        const QString main = startUnlocked(app);
        QVERIFY2(!main.isEmpty(), "the vault did not open");
        // Counted, not assumed: 1 after the test above has saved its item, 0 when this test is run
        // alone.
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
        // Read after the process has ended, so no late write can still add the dropped item.
        QCOMPARE(contentOnDisk().items.size(), before);
    }
};

// The test shows no window of its own, so an application object without GUI is enough.
QTEST_GUILESS_MAIN(QuitEndToEnd)
#include "tst_quit_endtoend.moc"
