#pragma once

#include "vault/ItemKind.h"

#include <QList>
#include <QString>

struct ItemType {
    QString id;
    QString name;
    ItemKind kind = ItemKind::login;

    // The four built-in types, one per kind in kind order; a new list on every call.
    static QList<ItemType> defaults();

    bool operator==(const ItemType& other) const;
    bool operator!=(const ItemType& other) const { return !(*this == other); }
};

size_t qHash(const ItemType& type, size_t seed = 0);
