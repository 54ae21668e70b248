#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <memory>
#include <optional>

// The environment of the application under test: a home and XDG folders of its own inside the temporary folder,
// the test's X display and no session bus. Nothing when a folder could not be made.
inline std::optional<QProcessEnvironment> privateHomeEnvironment(const QTemporaryDir& home)
{
    for (const char* dir : {"config", "data", "cache", "runtime"})
        if (!QDir(home.path()).mkpath(dir)) return std::nullopt;
    QFile::setPermissions(home.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("QT_QPA_PLATFORM", "xcb");
    // No session bus: an address where nothing listens (without one, libdbus would start a bus of the machine's
    // standard configuration through the X display).
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-session-bus"));
    return env;
}

// The private home's environment once the test has what the application needs: an X display and the application
// built (ORVESSA_BINARY). Nothing, with a warning saying what is missing, otherwise.
inline std::optional<QProcessEnvironment> applicationEnvironment(const QTemporaryDir& home)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qWarning("no X display (DISPLAY)");
        return std::nullopt;
    }
    if (!QFile::exists(qEnvironmentVariable("ORVESSA_BINARY"))) {
        qWarning("the application is not built (ORVESSA_BINARY)");
        return std::nullopt;
    }
    return privateHomeEnvironment(home);
}

// Starts the application under test (ORVESSA_BINARY) in that environment; nothing when it did not start.
inline std::unique_ptr<QProcess> launchApplication(const QProcessEnvironment& env, const QStringList& args = {})
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(qEnvironmentVariable("ORVESSA_BINARY"), args);
    if (!p->waitForStarted(20000)) return nullptr;
    return p;
}
