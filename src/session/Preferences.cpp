#include "session/Preferences.h"

#include <QSettings>

// QSettings keeps no type in its INI files: a bool or a number comes back as text. So a bool reads
// from a real bool or the exact texts "true"/"false", a number from a number or a text of digits,
// and a string from text (or a bool or number, which is text on disk); anything else is missing.

SettingsPreferences::SettingsPreferences()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("cn.corvane.orvessa"), QStringLiteral("orvessa"))) {}

SettingsPreferences::SettingsPreferences(const QString& iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

SettingsPreferences::~SettingsPreferences() = default;

std::optional<bool> SettingsPreferences::boolValue(const QString& key) const {
    const QVariant v = m_settings->value(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        if (s == QLatin1String("true")) return true;
        if (s == QLatin1String("false")) return false;
    }
    return std::nullopt;
}

std::optional<QString> SettingsPreferences::stringValue(const QString& key) const {
    const QVariant v = m_settings->value(key);
    switch (v.typeId()) {
    case QMetaType::QString:
    // The settings file keeps these as text, so they read back as text after a restart anyway.
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return v.toString();
    default:
        return std::nullopt;
    }
}

std::optional<qint64> SettingsPreferences::integerValue(const QString& key) const {
    const QVariant v = m_settings->value(key);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return v.toLongLong();
    case QMetaType::QString: {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok) return n;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

void SettingsPreferences::setBool(const QString& key, bool value) {
    m_settings->setValue(key, value);
    m_settings->sync();
}

void SettingsPreferences::setString(const QString& key, const QString& value) {
    m_settings->setValue(key, value);
    m_settings->sync();
}

void SettingsPreferences::setInteger(const QString& key, qint64 value) {
    m_settings->setValue(key, value);
    m_settings->sync();
}

void SettingsPreferences::remove(const QString& key) {
    m_settings->remove(key);
    m_settings->sync();
}
