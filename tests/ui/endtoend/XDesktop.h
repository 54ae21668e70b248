#pragma once

// Driving the application under test as a user does on the X server: xdotool finds windows by their titles and
// types into them. Everything waits with the event loop running, so the test's own windows keep answering.

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <memory>
#include <optional>

// Runs a program to its end; its standard output, or nothing when it failed or did not end in time.
inline std::optional<QString> run(const QString& program, const QStringList& args, int timeoutMs = 30000,
                                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

inline std::optional<QString> xdo(const QStringList& args, int timeoutMs = 30000)
{
    return run(QStringLiteral("xdotool"), args, timeoutMs);
}

// The first visible window whose title is exactly the text, waiting up to the time given.
inline QString window(const QString& title, int timeoutMs = 30000)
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

// True once no visible window has the title, waiting up to the time given.
inline bool gone(const QString& title, int timeoutMs = 20000)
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

inline QString activeWindow()
{
    return xdo({"getactivewindow"}).value_or(QString());
}

inline bool focus(const QString& window)
{
    return xdo({"windowfocus", "--sync", window}).has_value();
}

inline bool key(const QString& combination)
{
    return xdo({"key", "--clearmodifiers", combination}).has_value();
}

inline bool type(const QString& text)
{
    return xdo({"type", "--delay", "30", text}).has_value();
}

// Unlocks the vault by typing the password into the application's main window; the main window's id, or nothing.
// The settings command works only once the vault is open: its window appearing, within unlockMs, proves the unlock.
inline QString unlockInMainWindow(const QString& password, int unlockMs)
{
    const QString main = window(QStringLiteral("密码库"), 60000);
    if (main.isEmpty()) {
        qWarning("the main window did not appear");
        return {};
    }
    xdo({"windowactivate", "--sync", main});
    QTest::qWait(500);
    if (!type(password) || !key(QStringLiteral("Return"))) return {};
    QDeadlineTimer deadline(unlockMs);
    QString settings;
    while (settings.isEmpty() && !deadline.hasExpired()) {
        xdo({"windowactivate", "--sync", main});
        key(QStringLiteral("ctrl+comma"));
        settings = window(QStringLiteral("设置与备份"), 1500);
    }
    if (settings.isEmpty()) {
        qWarning("the vault did not unlock");
        return {};
    }
    xdo({"windowactivate", "--sync", settings});
    key(QStringLiteral("alt+F4"));
    if (!gone(QStringLiteral("设置与备份"))) return {};
    return main;
}

// Kills the application, if it still runs, when the test leaves the scope.
inline auto killOnExit(std::unique_ptr<QProcess>& app)
{
    return qScopeGuard([&app] {
        if (!app || app->state() == QProcess::NotRunning) return;
        app->kill();
        app->waitForFinished(20000);
    });
}
