#pragma once

#include "vault/ItemKind.h"
#include "vault/VaultItem.h"

#include <QList>
#include <QSet>
#include <QString>

// The key by which an imported entry counts as a duplicate: name, account, website and kind as stored,
// the texts compared by canonical equivalence (no trimming, no case folding).
struct ImportIdentity {
    QString name;
    QString username;
    QString website;
    ItemKind kind = ItemKind::login;

    static ImportIdentity of(const VaultItem& item);

    bool operator==(const ImportIdentity& other) const;
    bool operator!=(const ImportIdentity& other) const { return !(*this == other); }
};

size_t qHash(const ImportIdentity& identity, size_t seed = 0);

// The identities of the items that are not in the trash.
QSet<ImportIdentity> liveIdentities(const QList<VaultItem>& items);
