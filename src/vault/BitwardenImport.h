#pragma once

#include "vault/Clock.h"
#include "vault/ImportPreview.h"
#include "vault/VaultItem.h"

#include <QByteArray>
#include <QList>

// Reads an unencrypted Bitwarden JSON export: logins and secure notes, the folder as category.
namespace BitwardenImport {

// Deepest nesting of arrays and objects a file may use (an export uses fewer than ten levels).
constexpr int maximumDepth = 512;

// Throws VaultError::invalidImport for anything that is not a readable, unencrypted export object.
ImportPreview parse(const QByteArray& data, const QList<VaultItem>& existing,
                    const Clock& clock = SystemClock::shared());

} // namespace BitwardenImport
