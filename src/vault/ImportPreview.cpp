/*
 * Appends an item unless its identity is already in the caller's set, which a new identity joins;
 * otherwise counts a duplicate.
 */
#include "vault/ImportPreview.h"

void ImportPreview::addUnlessDuplicate(VaultItem item, QSet<ImportIdentity>& seen) {
    const qsizetype before = seen.size();
    seen.insert(ImportIdentity::of(item));
    if (seen.size() == before) {
        ++duplicates;
        return;
    }
    items.append(std::move(item));
}
