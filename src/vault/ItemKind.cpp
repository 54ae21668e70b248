/*
 * Gives each item kind its stored text and symbol name, and finds the kind for a stored text. The
 * way back walks allCases() and compares with rawValue(), so a kind left out of that list could be
 * written but not read back.
 */
#include "vault/ItemKind.h"

namespace ItemKinds {

QString rawValue(ItemKind kind)
{
    switch (kind) {
    case ItemKind::login:
        return QStringLiteral("登录账号");
    case ItemKind::note:
        return QStringLiteral("安全笔记");
    case ItemKind::wifi:
        return QStringLiteral("Wi-Fi");
    case ItemKind::api:
        return QStringLiteral("API 密钥");
    }
    // Reached only by a value outside the four enumerators.
    return {};
}

QString symbolName(ItemKind kind)
{
    switch (kind) {
    case ItemKind::login:
        return QStringLiteral("key.horizontal");
    case ItemKind::note:
        return QStringLiteral("note.text");
    case ItemKind::wifi:
        return QStringLiteral("wifi");
    case ItemKind::api:
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    }
    return {};
}

std::optional<ItemKind> fromRawValue(const QString& raw)
{
    for (ItemKind k : allCases())
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

QList<ItemKind> allCases() { return {ItemKind::login, ItemKind::note, ItemKind::wifi, ItemKind::api}; }

} // namespace ItemKinds
