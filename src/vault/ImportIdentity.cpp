/*
 * Builds the key that decides whether two items are duplicates, with equality and hash made to
 * match so that it works in a QSet. Password, notes and category play no part, so entries
 * differing only there count as the same.
 */
#include "vault/ImportIdentity.h"

#include "vault/VaultText.h"

ImportIdentity ImportIdentity::of(const VaultItem& item)
{
    return ImportIdentity{item.name, item.username, item.website, item.kind};
}

bool ImportIdentity::operator==(const ImportIdentity& o) const
{
    return kind == o.kind && VaultText::equal(name, o.name) && VaultText::equal(username, o.username)
           && VaultText::equal(website, o.website);
}

// Equal identities must hash alike: QString's own hash would tell canonically equivalent spellings
// apart, so the texts go through VaultText::hash.
size_t qHash(const ImportIdentity& identity, size_t seed)
{
    seed = VaultText::hash(identity.name, seed);
    seed = VaultText::hash(identity.username, seed);
    seed = VaultText::hash(identity.website, seed);
    return qHash(identity.kind, seed);
}

QSet<ImportIdentity> liveIdentities(const QList<VaultItem>& items)
{
    QSet<ImportIdentity> set;
    set.reserve(items.size());
    for (const VaultItem& item : items)
        if (!item.deletedAt) set.insert(ImportIdentity::of(item));
    return set;
}
