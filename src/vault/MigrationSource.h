#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// The password managers whose exports the vault can import, in the order the settings form lists them.
enum class MigrationSource { bitwarden, onePassword, applePasswords, chrome };

namespace MigrationSources {
// The case name, e.g. "onePassword"; also the source's identity.
QString rawValue(MigrationSource source);
// Exactly one of the four case names; nothing for any other text.
std::optional<MigrationSource> fromRawValue(const QString& raw);
QList<MigrationSource> allCases();

QString title(MigrationSource source);
// "JSON" for Bitwarden, "CSV" for the others.
QString fileFormat(MigrationSource source);
inline QString formatName(MigrationSource source)
{
    return fileFormat(source);
}
QString instructions(MigrationSource source);
// The vendor's page that explains the export.
QUrl helpURL(MigrationSource source);
} // namespace MigrationSources

inline size_t qHash(MigrationSource source, size_t seed = 0)
{
    return qHash(MigrationSources::rawValue(source), seed);
}
