// The real application in a headless Wayland session (sway): a vault is created and an item added by typing,
// "orvessa --quick-access" opens the panel over another client, Return copies the password to the Wayland
// clipboard and gives the keyboard back at once, so what the user types next reaches that client, and the copy
// is cleared from the clipboard after its time.
#include "../endtoend/PrivateHome.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kPassword = QStringLiteral("correct horse battery");
const QString kSecret = QStringLiteral("gh-Secret-4711");
const QString kMain = QStringLiteral("密码库");
const QString kEditor = QStringLiteral("新建项目");
const QString kPanel = QStringLiteral("Orvessa · 快速取用");
const QString kOther = QStringLiteral("Other");

std::optional<QString> run(const QString& program, const QStringList& args, int timeoutMs = 30000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

struct Window {
    qint64 id = 0;
    QString title;
    bool focused = false;
};

void collect(const QJsonObject& node, QList<Window>& out)
{
    if (node.contains(QStringLiteral("pid")))
        out.append({node.value(QStringLiteral("id")).toInteger(), node.value(QStringLiteral("name")).toString(),
                    node.value(QStringLiteral("focused")).toBool()});
    for (const char* key : {"nodes", "floating_nodes"})
        for (const QJsonValue child : node.value(QLatin1String(key)).toArray())
            collect(child.toObject(), out);
}

// The mapped windows of the session as sway sees them.
QList<Window> windows()
{
    QList<Window> found;
    if (const auto tree = run(QStringLiteral("swaymsg"), {"-r", "-t", "get_tree"}, 10000))
        collect(QJsonDocument::fromJson(tree->toUtf8()).object(), found);
    return found;
}

std::optional<Window> find(const QString& title)
{
    for (const Window& w : windows())
        if (w.title == title) return w;
    return std::nullopt;
}

bool appears(const QString& title, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!find(title)) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(100);
    }
    return true;
}

bool gone(const QString& title, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (find(title)) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(20);
    }
    return true;
}

QString focused()
{
    for (const Window& w : windows())
        if (w.focused) return w.title;
    return {};
}

// Gives the window the keyboard and waits until sway reports it focused.
bool focus(const QString& title, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        if (const auto w = find(title))
            run(QStringLiteral("swaymsg"), {QStringLiteral("[con_id=%1] focus").arg(w->id)});
        if (focused() == title) return true;
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return false;
}

// Keyboard input through sway's virtual keyboard, as a user's keyboard would send it.
bool type(const QString& text)
{
    return run(QStringLiteral("wtype"), {"-d", "20", text}).has_value();
}
bool key(const QString& name)
{
    return run(QStringLiteral("wtype"), {"-k", name}).has_value();
}
bool ctrl(const QString& name)
{
    return run(QStringLiteral("wtype"), {"-M", "ctrl", "-k", name, "-m", "ctrl"}).has_value();
}
// Text and then a key from one virtual keyboard, as a user types on one: each wtype run brings a keyboard and a
// keymap of its own, and one that ends right after its key can race the next on a loaded machine.
bool typeThenKey(const QString& text, const QString& name)
{
    return run(QStringLiteral("wtype"), {"-d", "20", text, "-k", name}).has_value();
}
bool pasteThenType(const QString& text)
{
    return run(QStringLiteral("wtype"), {"-M", "ctrl", "-k", "v", "-m", "ctrl", "-d", "20", text}).has_value();
}

// sway's window events ("new", "focus", "close", ...) from its start on, with the window's title.
struct WindowEvents {
    QProcess process;
    QList<std::pair<QString, QString>> seen;

    WindowEvents() { process.start(QStringLiteral("swaymsg"), {"-r", "-m", "-t", "subscribe", R"(["window"])"}); }
    ~WindowEvents()
    {
        process.kill();
        process.waitForFinished();
    }
    const QList<std::pair<QString, QString>>& read()
    {
        while (process.canReadLine()) {
            const QJsonObject event = QJsonDocument::fromJson(process.readLine()).object();
            if (event.isEmpty()) continue;
            seen.append({event.value(QStringLiteral("change")).toString(),
                         event.value(QStringLiteral("container")).toObject().value(QStringLiteral("name")).toString()});
        }
        return seen;
    }
    bool contains(const QString& change, const QString& title) { return read().contains(std::pair(change, title)); }
};

QString clipboard()
{
    return run(QStringLiteral("wl-paste"), {"--no-newline"}, 10000).value_or(QString());
}

} // namespace

class QuickAccessWayland : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    QProcessEnvironment env;
    std::unique_ptr<QProcess> app;
    QLineEdit other;

    QString vaultFile() const { return home.filePath(QStringLiteral("data/cn.corvane.orvessa/vault.orvessavault")); }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        QVERIFY(!qEnvironmentVariableIsEmpty("SWAYSOCK"));
        QVERIFY(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
        QVERIFY(QFile::exists(qEnvironmentVariable("ORVESSA_BINARY")));
        const std::optional<QProcessEnvironment> prepared = privateHomeEnvironment(home);
        QVERIFY(prepared);
        env = *prepared;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));

        // The application the user works in: a text field of another client.
        other.setWindowTitle(kOther);
        other.resize(400, 60);
        other.show();
        QVERIFY(appears(kOther));
    }

    void cleanupTestCase()
    {
        if (app) {
            app->terminate();
            if (!app->waitForFinished(20000)) app->kill();
        }
    }

    void createVaultAndAddItem()
    {
        app = launchApplication(env);
        QVERIFY(app);
        QVERIFY2(appears(kMain), "the main window did not appear");
        QVERIFY(focus(kMain));
        QTest::qWait(500);
        QVERIFY(type(kPassword));
        QVERIFY(key(QStringLiteral("Return"))); // on to the confirmation
        QVERIFY(type(kPassword));
        QVERIFY(key(QStringLiteral("Return"))); // create
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(vaultFile()), 60000);

        // The new-item command works once the vault is open.
        QDeadlineTimer deadline(60000);
        bool editor = false;
        while (!editor && !deadline.hasExpired()) {
            focus(kMain);
            ctrl(QStringLiteral("n"));
            editor = appears(kEditor, 2000);
        }
        QVERIFY2(editor, "the item editor did not open");
        QVERIFY(focus(kEditor));
        QTest::qWait(500);
        const QByteArray before = [&] {
            QFile f(vaultFile());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(type(QStringLiteral("GitHub")));
        QVERIFY(key(QStringLiteral("Return"))); // on to the account
        QVERIFY(type(QStringLiteral("octo")));
        QVERIFY(key(QStringLiteral("Return"))); // on to the password
        QVERIFY(type(kSecret));
        QVERIFY(ctrl(QStringLiteral("s")));
        QVERIFY2(gone(kEditor), "the item was not saved");
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile f(vaultFile());
                return f.open(QIODevice::ReadOnly) && f.readAll() != before;
            }(),
            30000);
    }

    void copyGivesTheKeyboardBackAtOnce()
    {
        QVERIFY(focus(kOther));
        QTRY_VERIFY_WITH_TIMEOUT(other.hasFocus() && other.isActiveWindow(), 20000);
        other.clear();
        WindowEvents events;
        QVERIFY(events.process.waitForStarted(10000));

        auto toggle = launchApplication(env, {QStringLiteral("--quick-access")});
        QVERIFY(toggle && toggle->waitForFinished(30000));
        QCOMPARE(toggle->exitCode(), 0);
        QVERIFY2(appears(kPanel, 30000), "orvessa --quick-access showed no panel");
        QTRY_COMPARE_WITH_TIMEOUT(focused(), kPanel, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("focus"), kPanel), 20000);
        QTest::qWait(300);
        QVERIFY(typeThenKey(QStringLiteral("github"), QStringLiteral("Return")));
        QVERIFY(gone(kPanel, 20000));

        // Straight away, as a user pastes into the application they came from.
        QVERIFY(pasteThenType(QStringLiteral(" ok")));
        QTRY_COMPARE_WITH_TIMEOUT(other.text(), kSecret + QStringLiteral(" ok"), 20000);
        QCOMPARE(focused(), kOther);
        QCOMPARE(clipboard(), kSecret);

        // After the panel closed no window of its own appeared, and only the other client had the keyboard.
        QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("close"), kPanel), 20000);
        const auto& seen = events.read();
        const qsizetype closed = seen.indexOf(std::pair(QStringLiteral("close"), kPanel));
        for (qsizetype i = closed + 1; i < seen.size(); ++i) {
            QVERIFY2(seen[i].first != QLatin1String("new"), qPrintable(seen[i].second));
            if (seen[i].first == QLatin1String("focus")) QCOMPARE(seen[i].second, kOther);
        }
    }

    void copyIsClearedAfterItsTime()
    {
        QCOMPARE(clipboard(), kSecret);
        // 30 seconds after the copy; generous for a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(clipboard() != kSecret, 120000);
        QVERIFY(app->state() == QProcess::Running);
    }
};

QTEST_MAIN(QuickAccessWayland)
#include "tst_quickaccess_wayland.moc"
