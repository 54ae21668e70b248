#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The application's information dictionary: fixed values compiled in by the build, or injected by tests.
class InfoDictionary {
public:
    static constexpr const char* cloudContainerKey = "OrvessaCloudContainer";
    static constexpr const char* shortVersionKey = "CFBundleShortVersionString";
    static constexpr const char* versionKey = "CFBundleVersion";

    InfoDictionary() = default;
    explicit InfoDictionary(QVariantMap values)
        : m_values(std::move(values))
    {
    }

    // The values this build was made with.
    static const InfoDictionary& main();

    // An invalid QVariant when the key is missing.
    QVariant value(const QString& key) const { return m_values.value(key); }
    // The value when it is a text, else nothing.
    std::optional<QString> text(const QString& key) const;

    const QVariantMap& values() const { return m_values; }

private:
    QVariantMap m_values;
};
