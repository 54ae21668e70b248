#pragma once

#include <QList>
#include <QString>
#include <optional>

enum class ItemKind { login, note, wifi, api };

namespace ItemKinds {
// The raw value: stored form, display title and id and name of the kind's built-in type.
QString rawValue(ItemKind kind);
inline QString title(ItemKind kind) { return rawValue(kind); }
QString symbolName(ItemKind kind);
// Exactly one of the four raw values, compared case-sensitively.
std::optional<ItemKind> fromRawValue(const QString& raw);
QList<ItemKind> allCases();
} // namespace ItemKinds

inline size_t qHash(ItemKind kind, size_t seed = 0) { return qHash(ItemKinds::rawValue(kind), seed); }
