#pragma once

#include "vault/ImportPreview.h"
#include "vault/MigrationSource.h"
#include "vault/VaultItem.h"

#include <QList>
#include <QString>
#include <optional>

// The outcome of reading an export of another password manager: a preview, or the failure's message.
struct ImportLoad {
    std::optional<ImportPreview> preview;
    std::optional<QString> error;
};

namespace ImportFileLoader {
// Checks the file's size before anything is read (a file over PasswordImport::maximumBytes is refused with
// MigrationError::tooLarge), reads it (only a regular file: a pipe or a device gives MigrationError::invalidFile's
// message without being waited on) and parses it against the existing items. Safe on any thread; never throws.
ImportLoad load(const QString& path, MigrationSource source, const QList<VaultItem>& existing);
} // namespace ImportFileLoader
