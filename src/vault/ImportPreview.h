#pragma once

#include "vault/VaultItem.h"

#include <QList>

// The result of reading an export of another password manager.
struct ImportPreview {
    QList<VaultItem> items; // the entries that will be added, in file order
    int duplicates = 0;     // entries left out as duplicates of a live vault item or an earlier entry
    int unsupported = 0;    // entries left out because they cannot be taken over faithfully
};
