// The real application under an X server with a window manager (openbox): the global shortcut opens the
// quick-access panel over another client, Return copies a password and gives the keyboard back, Esc and a click
// elsewhere close it, a sheet refuses it, and "orvessa --quick-access" toggles it.
#include "PrivateHome.h"
#include "WindowManager.h"
#include "XDesktop.h"

#include "vault/VaultCrypto.h"
#include "vault/VaultDisk.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kPassword = QStringLiteral("correct horse battery");
const QString kSecret = QStringLiteral("gh-Secret-4711");
const QString kPanel = QStringLiteral("Orvessa · 快速取用");
const QString kFeedback = QStringLiteral("已复制密码 · 30 秒后清除");

QString clipboard()
{
    return run(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"}, 5000).value_or(QString());
}

// A plain X client of another program, to stand for the application the user works in.
struct OtherClient {
    QProcess process;
    QString id;
    explicit OtherClient(const QString& title)
    {
        process.start(QStringLiteral("xmessage"), {"-title", title, "-geometry", "300x120+40+40", title});
        id = window(title, 20000);
        // Until the window manager has framed and placed it, it may still take the focus from whatever the test
        // activates next, as a new window does.
        if (!id.isEmpty()) WindowManager::waitUntilPlaced(id.toUInt());
    }
    ~OtherClient()
    {
        process.kill();
        process.waitForFinished();
    }
};

} // namespace

class QuickAccessEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    QProcessEnvironment env;
    std::optional<WindowManager> windowManager;
    std::unique_ptr<QProcess> app;
    QString main;

    // Writes a vault with one login under the password.
    void writeVault()
    {
        VaultContent content = VaultContent::empty();
        content.categories = {QStringLiteral("开发工具")};
        content.items.append(VaultItem(QUuid::createUuid(), QStringLiteral("GitHub"), QStringLiteral("octo"), kSecret,
                                       QStringLiteral("https://github.com"), QString(), QStringLiteral("开发工具"),
                                       QString(), ItemKind::login, std::nullopt));
        content.items.append(VaultItem(QUuid::createUuid(), QStringLiteral("邮箱"), QStringLiteral("me@example.org"),
                                       QStringLiteral("mail-pw"), QString(), QString(), QStringLiteral("开发工具"),
                                       QString(), ItemKind::login, std::nullopt));
        const QByteArray salt = VaultCrypto::randomBytes(32);
        const quint32 iterations = VaultCrypto::defaultIterations;
        const QByteArray key = VaultCrypto::deriveKey(kPassword, salt, iterations);
        const QByteArray bytes = VaultCrypto::seal(content, key, QUuid::createUuid(), iterations, salt);
        const QString path = home.filePath(QStringLiteral("data/cn.corvane.orvessa/vault.orvessavault"));
        VaultDisk(path).write(bytes, false);
        QVERIFY(QFile::exists(path));
    }

    // The panel over the other client by the global shortcut; true when it shows and has the keyboard.
    bool openPanel(const OtherClient& other)
    {
        xdo({"windowactivate", "--sync", other.id});
        if (activeWindow() != other.id) {
            qWarning("the other client did not become the active window");
            return false;
        }
        key(QStringLiteral("ctrl+alt+space"));
        const QString panel = window(kPanel, 30000);
        if (panel.isEmpty()) {
            qWarning("the panel did not appear");
            return false;
        }
        // A loaded machine may take seconds to hand the panel the keyboard.
        QDeadlineTimer deadline(20000);
        while (activeWindow() != panel && !deadline.hasExpired())
            QTest::qWait(50);
        if (activeWindow() == panel) return true;
        qWarning("the panel appeared but did not become the active window");
        return false;
    }

private slots:
    void initTestCase()
    {
        const std::optional<QProcessEnvironment> prepared = applicationEnvironment(home);
        QVERIFY(prepared);
        env = *prepared;
        writeVault();

        windowManager.emplace();
        QVERIFY(windowManager->running());

        // Start the application and unlock it in its main window.
        app = launchApplication(env);
        QVERIFY(app);
        main = unlockInMainWindow(kPassword, 60000);
        QVERIFY2(!main.isEmpty(), "the vault did not open");
    }

    void cleanupTestCase()
    {
        if (app) {
            app->terminate();
            if (!app->waitForFinished(20000)) app->kill();
        }
        windowManager.reset();
    }

    // A test that failed half-way leaves no panel open for the next.
    void cleanup()
    {
        const QString panel = window(kPanel, 0);
        if (panel.isEmpty()) return;
        xdo({"windowactivate", "--sync", panel});
        key(QStringLiteral("Escape"));
        gone(kPanel, 20000);
    }

    void shortcutCopiesAndGivesTheKeyboardBack()
    {
        OtherClient other(QStringLiteral("Other"));
        QVERIFY(!other.id.isEmpty());
        QVERIFY(openPanel(other));
        // Centred on the screen, 60 px above the middle.
        const QString geometry = xdo({"getwindowgeometry", window(kPanel)}).value_or(QString());
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(geometry);
        const QRegularExpressionMatch at =
            QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(geometry);
        QVERIFY2(size.hasMatch() && at.hasMatch(), qPrintable(geometry));
        const int centreX = at.captured(1).toInt() + size.captured(1).toInt() / 2;
        const int centreY = at.captured(2).toInt() + size.captured(2).toInt() / 2;
        QVERIFY2(qAbs(centreX - 720) <= 2, qPrintable(geometry));
        QVERIFY2(qAbs(centreY - (450 - 60)) <= 2, qPrintable(geometry));

        QVERIFY(type(QStringLiteral("github")));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY(gone(kPanel, 20000));
        QTRY_COMPARE_WITH_TIMEOUT(clipboard(), kSecret, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), other.id, 5000);
        QVERIFY2(!window(kFeedback, 1000).isEmpty(), "no copy feedback");
        QVERIFY(gone(kFeedback, 20000));
        QCOMPARE(activeWindow(), other.id);
    }

    // A query kept from the last opening is selected: typing replaces it instead of adding to it.
    void typingReplacesTheKeptQuery()
    {
        OtherClient other(QStringLiteral("Other"));
        QVERIFY(openPanel(other));
        QVERIFY(type(QStringLiteral("zzq")));
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(gone(kPanel, 20000));
        QVERIFY(openPanel(other));
        QVERIFY(key(QStringLiteral("Down"))); // moves through the results, keeps the query selected
        QVERIFY(type(QStringLiteral("github")));
        // Only a search for "github" alone finds the item, whose password Return copies and closes the panel with.
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY2(gone(kPanel, 20000), "the typed text did not replace the kept query");
        QTRY_COMPARE_WITH_TIMEOUT(clipboard(), kSecret, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), other.id, 5000);
    }

    void escClosesAndReturnsTheKeyboard()
    {
        OtherClient other(QStringLiteral("Other"));
        QVERIFY(openPanel(other));
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(gone(kPanel, 20000));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), other.id, 5000);
    }

    void clickElsewhereClosesWithoutReturningTheKeyboard()
    {
        OtherClient first(QStringLiteral("First"));
        OtherClient second(QStringLiteral("Second"));
        xdo({"windowmove", "--sync", second.id, "1000", "700"});
        QVERIFY(openPanel(first));
        QVERIFY(xdo({"mousemove", "--window", second.id, "40", "30"}).has_value());
        QVERIFY(xdo({"click", "1"}).has_value());
        QVERIFY(gone(kPanel, 20000));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), second.id, 20000);
        // Nothing hands the keyboard back to the first window afterwards.
        QTest::qWait(500);
        QCOMPARE(activeWindow(), second.id);
    }

    void shortcutWorksWhileOurOwnWindowIsActive()
    {
        xdo({"windowactivate", "--sync", main});
        QCOMPARE(activeWindow(), main);
        QVERIFY(key(QStringLiteral("ctrl+alt+space")));
        const QString panel = window(kPanel, 30000);
        QVERIFY2(!panel.isEmpty(), "the panel did not open over the main window");
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), panel, 5000);
        QVERIFY(key(QStringLiteral("ctrl+alt+space"))); // and closes again
        QVERIFY(gone(kPanel, 20000));
    }

    void aSheetRefusesThePanel()
    {
        OtherClient other(QStringLiteral("Other"));
        xdo({"windowactivate", "--sync", main});
        QVERIFY(key(QStringLiteral("ctrl+n")));
        QVERIFY2(!window(QStringLiteral("新建项目"), 10000).isEmpty(), "the item editor did not open");
        QTest::qWait(300);
        xdo({"windowactivate", "--sync", other.id});
        QVERIFY(key(QStringLiteral("ctrl+alt+space")));
        QTest::qWait(1500);
        QVERIFY(window(kPanel, 500).isEmpty());
        // Close the editor again.
        xdo({"windowactivate", "--sync", window(QStringLiteral("新建项目"))});
        key(QStringLiteral("Escape"));
        QVERIFY(gone(QStringLiteral("新建项目")));
    }

    // Two monitors side by side on a second X server: the panel opens centred on the one under the pointer.
    void panelOpensOnTheScreenUnderThePointer()
    {
        QProcess server;
        server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "2048x768x24", "-nolisten", "tcp",
                                              "-nolisten", "unix_abstract", "-noreset"});
        QVERIFY(server.waitForStarted(10000));
        QVERIFY(server.waitForReadyRead(20000));
        const QString display = QStringLiteral(":") + QString::fromLatin1(server.readLine()).trimmed();
        QTemporaryDir otherHome;
        for (const char* dir : {"config", "data", "cache", "runtime"})
            QVERIFY(QDir(otherHome.path()).mkpath(dir));
        QFile::setPermissions(otherHome.filePath("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment e = env;
        e.insert("DISPLAY", display);
        e.insert("HOME", otherHome.path());
        e.insert("XDG_CONFIG_HOME", otherHome.filePath("config"));
        e.insert("XDG_DATA_HOME", otherHome.filePath("data"));
        e.insert("XDG_CACHE_HOME", otherHome.filePath("cache"));
        e.insert("XDG_RUNTIME_DIR", otherHome.filePath("runtime"));
        QVERIFY(run("xrandr", {"--setmonitor", "left", "1024/270x768/200+0+0", "screen"}, 10000, e));
        QVERIFY(run("xrandr", {"--setmonitor", "right", "1024/270x768/200+1024+0", "none"}, 10000, e));
        QProcess wm;
        wm.setProcessEnvironment(e);
        wm.start(QStringLiteral("openbox"), {"--sm-disable"});
        QVERIFY(wm.waitForStarted(10000));
        QProcess orvessa;
        orvessa.setProcessEnvironment(e);
        orvessa.setProcessChannelMode(QProcess::ForwardedChannels);
        orvessa.start(qEnvironmentVariable("ORVESSA_BINARY"), {});
        QVERIFY(orvessa.waitForStarted(20000));
        auto on = [&e](const QStringList& args) { return run("xdotool", args, 10000, e); };
        auto panelCentre = [&]() -> QPoint {
            QDeadlineTimer deadline(15000);
            while (!deadline.hasExpired()) {
                const auto found = on({"search", "--onlyvisible", "--name", "^" + kPanel + "$"});
                if (found && !found->isEmpty()) {
                    const QString geometry = on({"getwindowgeometry", found->split('\n').first()}).value_or(QString());
                    const auto size = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(geometry);
                    const auto at = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(geometry);
                    if (size.hasMatch() && at.hasMatch()) {
                        return QPoint(at.captured(1).toInt() + size.captured(1).toInt() / 2,
                                      at.captured(2).toInt() + size.captured(2).toInt() / 2);
                    }
                }
                QTest::qWait(100);
            }
            return {};
        };
        QDeadlineTimer started(60000);
        while (!started.hasExpired() && on({"search", "--onlyvisible", "--name", "^密码库$"}).value_or("").isEmpty())
            QTest::qWait(200);

        QVERIFY(on({"mousemove", "1500", "300"}));
        QVERIFY(on({"key", "--clearmodifiers", "ctrl+alt+space"}));
        QPoint centre = panelCentre();
        if (centre.isNull()) {
            // On a brand-new server a press in its first moments is now and then lost; the second must open the
            // panel.
            QVERIFY(on({"key", "--clearmodifiers", "ctrl+alt+space"}));
            centre = panelCentre();
        }
        QCOMPARE(centre, QPoint(1024 + 512, 384 - 60));
        QVERIFY(on({"key", "--clearmodifiers", "Escape"}));
        QTest::qWait(300);
        QVERIFY(on({"mousemove", "200", "600"}));
        QVERIFY(on({"key", "--clearmodifiers", "ctrl+alt+space"}));
        QCOMPARE(panelCentre(), QPoint(512, 384 - 60));

        orvessa.terminate();
        if (!orvessa.waitForFinished(20000)) orvessa.kill();
        wm.terminate();
        wm.waitForFinished(5000);
        server.terminate();
        server.waitForFinished(5000);
    }

    void commandLineToggles()
    {
        OtherClient other(QStringLiteral("Other"));
        xdo({"windowactivate", "--sync", other.id});
        auto first = launchApplication(env, {QStringLiteral("--quick-access")});
        QVERIFY(first && first->waitForFinished(20000));
        QCOMPARE(first->exitCode(), 0);
        QVERIFY(!window(kPanel, 10000).isEmpty());
        auto second = launchApplication(env, {QStringLiteral("--quick-access")});
        QVERIFY(second && second->waitForFinished(20000));
        QVERIFY(gone(kPanel, 20000));
        QVERIFY(app->state() == QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(QuickAccessEndToEnd)
#include "tst_quickaccess_endtoend.moc"
