#pragma once

#include "vault/Clock.h"
#include "vault/ImportPreview.h"
#include "vault/MigrationSource.h"
#include "vault/VaultItem.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// Reading exports of other password managers into an import preview. Reading never changes the vault.
namespace PasswordImport {

// The size limit of an export file (25 MiB); a file of exactly this size is read.
constexpr qsizetype maximumBytes = 26'214'400;
// The most records a CSV file may hold, header included.
constexpr qsizetype maximumRecords = 100'001;

// Reads an export of the chosen source. `existing` are the vault's items, trash included (only live items
// count for duplicates). Throws MigrationError, or for Bitwarden VaultError::invalidImport.
ImportPreview parse(const QByteArray& data, MigrationSource source, const QList<VaultItem>& existing,
                    const Clock& clock = SystemClock::shared());

// Decodes the file (byte-order mark, strict UTF-8/UTF-16) and splits it into records of fields.
// Throws MigrationError invalidFile, invalidCSV or tooLarge.
QList<QStringList> parseCSV(const QByteArray& data);

} // namespace PasswordImport
