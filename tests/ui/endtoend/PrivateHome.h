#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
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
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    return env;
}
