#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Update archives: uncompressed POSIX ustar files with regular files, folders and relative symbolic links.
namespace UpdateArchive {
// Extracts into an existing empty folder. Nothing on success, else what went wrong. Refuses absolute paths,
// "..", links that leave the folder, paths through links, duplicate files and every other kind of entry.
std::optional<QString> extract(const QByteArray& archive, const QString& folder);
} // namespace UpdateArchive
