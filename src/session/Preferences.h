#pragma once

#include <QString>
#include <memory>
#include <optional>

class QSettings;

// Typed user defaults. A stored value that cannot be the asked type reads as missing.
class Preferences {
public:
    virtual ~Preferences() = default;
    virtual std::optional<bool> boolValue(const QString& key) const = 0;
    virtual std::optional<QString> stringValue(const QString& key) const = 0;
    virtual std::optional<qint64> integerValue(const QString& key) const = 0;
    virtual void setBool(const QString& key, bool value) = 0;
    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setInteger(const QString& key, qint64 value) = 0;
    virtual void remove(const QString& key) = 0;
};

// Preferences over QSettings: the user's settings of the application, or a given file (tests).
class SettingsPreferences final : public Preferences {
public:
    // ~/.config/cn.corvane.orvessa/orvessa.conf
    SettingsPreferences();
    // An INI file at the given path. A pipe, a device or a folder there is never read: nothing is stored then.
    explicit SettingsPreferences(const QString& iniPath);
    ~SettingsPreferences() override;

    std::optional<bool> boolValue(const QString& key) const override;
    std::optional<QString> stringValue(const QString& key) const override;
    std::optional<qint64> integerValue(const QString& key) const override;
    void setBool(const QString& key, bool value) override;
    void setString(const QString& key, const QString& value) override;
    void setInteger(const QString& key, qint64 value) override;
    void remove(const QString& key) override;

    // Before QSettings writes a settings file of ours: the file exists 0600 and its folder 0700, whatever the
    // umask (an own folder left open by an earlier version is narrowed; a caller's folder is only created).
    // False when something other than a regular file is at the path: QSettings would wait for ever on a pipe.
    static bool protectFile(const QString& iniPath, bool ownFolder);

private:
    SettingsPreferences(const QString& iniPath, bool ownFolder);

    std::unique_ptr<QSettings> m_settings; // none when the file is no regular file
};
