// The real application in a headless Wayland session, on sway and on GNOME's compositor (mutter): a vault is
// created and an item added by typing, "orvessa --quick-access" opens the panel over another client, Return copies
// the password to the Wayland clipboard and gives the keyboard back at once, so what the user types next reaches
// that client; the copy is confirmed by a desktop notification while no window takes the keyboard, and from the
// 30th second a paste gets nothing of the password.
#include "../endtoend/PrivateHome.h"
#include "NotificationServer.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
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

bool onMutter()
{
    return qEnvironmentVariable("ORVESSA_COMPOSITOR") == QLatin1String("mutter");
}

// Keyboard input as a user's keyboard sends it: under sway through its virtual keyboard (wtype), under mutter
// through one virtual keyboard of its remote desktop, kept for the whole run (when the last keyboard goes, no
// window is active at all).
class Keyboard {
public:
    bool start()
    {
        if (!onMutter()) return true;
        const QDBusMessage session =
            call(QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), QString(), QStringLiteral("CreateSession"), {});
        if (session.type() == QDBusMessage::ErrorMessage || session.arguments().isEmpty()) return false;
        m_session = qvariant_cast<QDBusObjectPath>(session.arguments().constFirst()).path();
        if (m_session.isEmpty() || !sessionCall(QStringLiteral("Start"), {})) return false;
        // The seat gets its keyboard with the first key event; a key sent before clients know it is lost.
        const bool plugged = send(shiftL, true) && send(shiftL, false);
        QTest::qWait(500);
        return plugged;
    }
    ~Keyboard()
    {
        if (!m_session.isEmpty()) sessionCall(QStringLiteral("Stop"), {});
    }

    bool type(const QString& text)
    {
        if (!onMutter()) return run(QStringLiteral("wtype"), {"-d", "20", text}).has_value();
        for (const QChar c : text) {
            const bool shifted = c.isUpper();
            if (shifted && !send(shiftL, true)) return false;
            if (!press(keysym(shifted ? c.toLower() : c))) return false;
            if (shifted && !send(shiftL, false)) return false;
        }
        return true;
    }
    bool key(const QString& name)
    {
        if (!onMutter()) return run(QStringLiteral("wtype"), {"-k", name}).has_value();
        return press(keysym(name));
    }
    bool ctrl(const QString& name)
    {
        if (!onMutter()) return run(QStringLiteral("wtype"), {"-M", "ctrl", "-k", name, "-m", "ctrl"}).has_value();
        return send(controlL, true) && press(keysym(name)) && send(controlL, false);
    }
    // Text and then a key from one virtual keyboard, as a user types on one: each wtype run brings a keyboard and
    // a keymap of its own, and one that ends right after its key can race the next on a loaded machine.
    bool typeThenKey(const QString& text, const QString& name)
    {
        if (!onMutter()) return run(QStringLiteral("wtype"), {"-d", "20", text, "-k", name}).has_value();
        return type(text) && key(name);
    }
    bool pasteThenType(const QString& text)
    {
        if (!onMutter())
            return run(QStringLiteral("wtype"), {"-M", "ctrl", "-k", "v", "-m", "ctrl", "-d", "20", text}).has_value();
        return ctrl(QStringLiteral("v")) && type(text);
    }

private:
    static constexpr quint32 controlL = 0xffe3;
    static constexpr quint32 shiftL = 0xffe1;
    static quint32 keysym(const QString& name)
    {
        if (name == QLatin1String("Return")) return 0xff0d;
        return keysym(name.at(0));
    }
    static quint32 keysym(QChar c)
    {
        if (c == QLatin1Char(' ') || (c.unicode() > 0x20 && c.unicode() < 0x7f)) return c.unicode();
        return 0x01000000 + c.unicode();
    }
    static QDBusMessage call(const QString& path, const QString& interfaceSuffix, const QString& method,
                             const QVariantList& arguments)
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), path,
                                           QStringLiteral("org.gnome.Mutter.RemoteDesktop") + interfaceSuffix, method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
    }
    bool sessionCall(const QString& method, const QVariantList& arguments)
    {
        return call(m_session, QStringLiteral(".Session"), method, arguments).type() != QDBusMessage::ErrorMessage;
    }
    bool send(quint32 sym, bool pressed) { return sessionCall(QStringLiteral("NotifyKeyboardKeysym"), {sym, pressed}); }
    bool press(quint32 sym)
    {
        const bool ok = send(sym, true) && send(sym, false);
        QTest::qWait(20);
        return ok;
    }

    QString m_session;
};

// Whether a window loses the keyboard, counted from when watching begins.
class ActivationWatch : public QObject {
public:
    explicit ActivationWatch(QWidget* window)
        : m_window(window)
    {
        window->installEventFilter(this);
    }
    int losses() const { return m_losses; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::WindowDeactivate) ++m_losses;
        return false;
    }

private:
    QWidget* m_window;
    int m_losses = 0;
};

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

} // namespace

class QuickAccessWayland : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    QProcessEnvironment env;
    Keyboard keyboard;
    std::unique_ptr<NotificationServer> notifications;
    std::unique_ptr<QProcess> app;
    QLineEdit other;
    QElapsedTimer sinceCopy;

    QString vaultFile() const { return home.filePath(QStringLiteral("data/cn.corvane.orvessa/vault.orvessavault")); }
    QByteArray vaultBytes() const
    {
        QFile f(vaultFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Gives the other client the keyboard: sway is told to; mutter gives it to a window that is shown anew.
    bool focusOther()
    {
        if (!onMutter() && focus(kOther) && QTest::qWaitFor([&] { return other.isActiveWindow(); }, 20000))
            return true;
        // A window shown again gets the keyboard, also where the compositor did not hand it over on request.
        for (int attempt = 0; attempt < 3 && !other.isActiveWindow(); ++attempt) {
            other.hide();
            QTest::qWait(300);
            other.show();
            QTest::qWaitFor([&] { return other.isActiveWindow(); }, 10000);
        }
        return other.isActiveWindow();
    }
    // A window of the application has the keyboard: sway names it; under mutter the other client lost it.
    bool applicationFocused(const QString& title)
    {
        if (!onMutter()) return appears(title) && focus(title);
        return QTest::qWaitFor([&] { return !other.isActiveWindow(); }, 60000);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        QVERIFY(onMutter() || !qEnvironmentVariableIsEmpty("SWAYSOCK"));
        QVERIFY(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
        QVERIFY(QFile::exists(qEnvironmentVariable("ORVESSA_BINARY")));
        QVERIFY2(keyboard.start(), "no virtual keyboard");
        notifications = std::make_unique<NotificationServer>();
        QVERIFY(notifications->started());
        const std::optional<QProcessEnvironment> prepared = privateHomeEnvironment(home);
        QVERIFY(prepared);
        env = *prepared;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));

        // The application the user works in: a text field of another client.
        other.setWindowTitle(kOther);
        other.resize(400, 60);
        other.show();
        if (!onMutter()) QVERIFY(appears(kOther));
        QVERIFY(QTest::qWaitForWindowExposed(&other, 30000));
        if (onMutter()) {
            // The remote desktop's keyboard reaches the focused client.
            QVERIFY(focusOther());
            QVERIFY(keyboard.type(QStringLiteral("Ab-1")));
            QTRY_COMPARE_WITH_TIMEOUT(other.text(), QStringLiteral("Ab-1"), 20000);
            other.clear();
        }
    }

    void cleanupTestCase()
    {
        if (app) {
            app->terminate();
            if (!app->waitForFinished(20000)) app->kill();
        }
        notifications.reset();
    }

    void createVaultAndAddItem()
    {
        if (onMutter()) QVERIFY(focusOther()); // so that the main window is seen taking the keyboard
        app = launchApplication(env);
        QVERIFY(app);
        QVERIFY2(applicationFocused(kMain), "the main window did not take the keyboard");
        QTest::qWait(onMutter() ? 1500 : 500);
        QVERIFY(keyboard.type(kPassword));
        QVERIFY(keyboard.key(QStringLiteral("Return"))); // on to the confirmation
        QVERIFY(keyboard.type(kPassword));
        QVERIFY(keyboard.key(QStringLiteral("Return"))); // create
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(vaultFile()), 60000);

        // The new-item command works once the vault is open.
        if (onMutter()) {
            // No window list here: the main window keeps the keyboard, and the editor takes it when it opens.
            QTest::qWait(2000);
            QVERIFY(keyboard.ctrl(QStringLiteral("n")));
            QTest::qWait(3000);
        } else {
            QDeadlineTimer deadline(60000);
            bool editor = false;
            while (!editor && !deadline.hasExpired()) {
                focus(kMain);
                keyboard.ctrl(QStringLiteral("n"));
                editor = appears(kEditor, 2000);
            }
            QVERIFY2(editor, "the item editor did not open");
            QVERIFY(focus(kEditor));
            QTest::qWait(500);
        }
        const QByteArray before = vaultBytes();
        QVERIFY(keyboard.type(QStringLiteral("GitHub")));
        QVERIFY(keyboard.key(QStringLiteral("Return"))); // on to the account
        QVERIFY(keyboard.type(QStringLiteral("octo")));
        QVERIFY(keyboard.key(QStringLiteral("Return"))); // on to the password
        QVERIFY(keyboard.type(kSecret));
        QVERIFY(keyboard.ctrl(QStringLiteral("s")));
        if (!onMutter()) QVERIFY2(gone(kEditor), "the item was not saved");
        QTRY_VERIFY_WITH_TIMEOUT(vaultBytes() != before, 30000);
    }

    void copyGivesTheKeyboardBackAtOnce()
    {
        QVERIFY(focusOther());
        QTRY_VERIFY_WITH_TIMEOUT(other.hasFocus() && other.isActiveWindow(), 20000);
        other.clear();
        std::unique_ptr<WindowEvents> events;
        if (!onMutter()) {
            events = std::make_unique<WindowEvents>();
            QVERIFY(events->process.waitForStarted(10000));
        }
        const qsizetype notifiedBefore = notifications->calls().size();

        auto toggle = launchApplication(env, {QStringLiteral("--quick-access")});
        QVERIFY(toggle && toggle->waitForFinished(30000));
        QCOMPARE(toggle->exitCode(), 0);
        if (onMutter()) {
            QVERIFY2(applicationFocused(kPanel), "orvessa --quick-access showed no panel");
        } else {
            QVERIFY2(appears(kPanel, 30000), "orvessa --quick-access showed no panel");
            QTRY_COMPARE_WITH_TIMEOUT(focused(), kPanel, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(events->contains(QStringLiteral("focus"), kPanel), 20000);
        }
        QTest::qWait(300);
        if (!onMutter()) {
            QStringList seen;
            for (const auto& [change, title] : events->read())
                seen << change + QLatin1Char(' ') + title;
            QVERIFY2(focused() == kPanel, qPrintable(seen.join(QStringLiteral(", "))));
        }
        QVERIFY(!other.isActiveWindow());
        QVERIFY(keyboard.typeThenKey(QStringLiteral("github"), QStringLiteral("Return")));
        sinceCopy.start();
        if (!onMutter()) QVERIFY(gone(kPanel, 20000));
        QTRY_VERIFY_WITH_TIMEOUT(other.isActiveWindow(), 20000);
        ActivationWatch watch(&other);

        // Straight away, as a user pastes into the application they came from.
        QVERIFY(keyboard.pasteThenType(QStringLiteral(" ok")));
        QTRY_COMPARE_WITH_TIMEOUT(other.text(), kSecret + QStringLiteral(" ok"), 20000);

        // The copy is confirmed by a notification that goes after its time; meanwhile nothing took the keyboard.
        QTRY_VERIFY_WITH_TIMEOUT(notifications->calls().size() >= notifiedBefore + 2, 20000);
        const QList<NotificationServer::Call> calls = notifications->calls().mid(notifiedBefore);
        QCOMPARE(calls.at(0).member, QStringLiteral("Notify"));
        QCOMPARE(calls.at(0).arguments.at(3).toString(), QStringLiteral("已复制密码 · 30 秒后清除"));
        QCOMPARE(qdbus_cast<QVariantMap>(calls.at(0).arguments.at(6)).value(QStringLiteral("transient")),
                 QVariant(true));
        QCOMPARE(calls.at(1).member, QStringLiteral("CloseNotification"));
        QTest::qWait(500);
        QCOMPARE(watch.losses(), 0);
        QVERIFY(other.isActiveWindow());

        // After the panel closed no window of its own appeared, and only the other client had the keyboard.
        if (!onMutter()) {
            QTRY_VERIFY_WITH_TIMEOUT(events->contains(QStringLiteral("close"), kPanel), 20000);
            const auto& seen = events->read();
            const qsizetype closed = seen.indexOf(std::pair(QStringLiteral("close"), kPanel));
            for (qsizetype i = closed + 1; i < seen.size(); ++i) {
                QVERIFY2(seen[i].first != QLatin1String("new"), qPrintable(seen[i].second));
                if (seen[i].first == QLatin1String("focus")) QCOMPARE(seen[i].second, kOther);
            }
        }
    }

    void nothingOfThePasswordIsPastedFromTheThirtiethSecond()
    {
        QVERIFY(sinceCopy.isValid());
        ActivationWatch watch(&other);
        // A paste just after the 30th second; the copy was made a little after the key that asked for it.
        while (sinceCopy.elapsed() < 31000)
            QTest::qWait(200);
        QVERIFY(other.isActiveWindow());
        other.clear();
        QVERIFY(keyboard.pasteThenType(QStringLiteral(" ok")));
        QTRY_COMPARE_WITH_TIMEOUT(other.text(), QStringLiteral(" ok"), 20000);
        QVERIFY(!other.text().contains(kSecret));
        QCOMPARE(watch.losses(), 0);
        QVERIFY(app->state() == QProcess::Running);
    }
};

QTEST_MAIN(QuickAccessWayland)
#include "tst_quickaccess_wayland.moc"
