/*
 * Builds the built-in types and compares and hashes ItemType values; both operations pass id and
 * name through VaultText.
 */
#include "vault/ItemType.h"

#include "vault/VaultText.h"

QList<ItemType> ItemType::defaults()
{
    QList<ItemType> list;
    for (ItemKind k : ItemKinds::allCases())
        list.append(ItemType{ItemKinds::rawValue(k), ItemKinds::rawValue(k), k});
    return list;
}

bool ItemType::operator==(const ItemType& other) const
{
    return kind == other.kind && VaultText::equal(id, other.id) && VaultText::equal(name, other.name);
}

// May not take in anything operator== ignores, or equal types could get different hashes.
size_t qHash(const ItemType& type, size_t seed)
{
    seed = VaultText::hash(type.id, seed);
    seed = VaultText::hash(type.name, seed);
    return qHash(type.kind, seed);
}
