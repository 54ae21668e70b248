#pragma once

// Small builders shared by the vault tests (header-only: every .cpp here is linked into each test).

#include "vault/VaultContent.h"
#include "vault/VaultCrypto.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

namespace VaultFixtures {

// A fixed key, salt and vault id, so tests need no slow key derivation.
inline QByteArray fixedKey()
{
    QByteArray key(32, Qt::Uninitialized);
    for (int i = 0; i < 32; ++i)
        key[i] = char(0x40 + i);
    return key;
}

inline QByteArray fixedSalt()
{
    QByteArray salt(32, Qt::Uninitialized);
    for (int i = 0; i < 32; ++i)
        salt[i] = char(0xA0 + i);
    return salt;
}

inline QUuid fixedVaultID()
{
    return QUuid::fromString(QStringLiteral("6B1F0C6E-3D2A-4E8B-9A51-0F2C7D9E4B13"));
}

// An item with fixed timestamps, so two builds of it are identical.
inline VaultItem item(const QString& uuid, const QString& name, ItemKind kind = ItemKind::login,
                      std::optional<QString> typeID = std::nullopt)
{
    VaultItem i;
    i.id = QUuid::fromString(uuid);
    i.name = name;
    i.username = QStringLiteral("user@example.com");
    i.password = QStringLiteral("p/ss\"wörd");
    i.website = QStringLiteral("https://example.com/login");
    i.notes = QStringLiteral("第一行\n第二行");
    i.category = QStringLiteral("工作办公");
    i.tags = QStringLiteral("a b");
    i.kind = kind;
    i.typeID = std::move(typeID);
    i.createdAt = 787654321.125;
    i.updatedAt = 787654399.0000001;
    return i;
}

inline VaultContent sampleContent()
{
    VaultContent c = VaultContent::empty();
    c.categories = {QStringLiteral("个人生活"), QStringLiteral("工作办公"), QStringLiteral("开发工具")};
    c.items.append(item(QStringLiteral("0E5B7C1A-9F4D-4B2E-8C3A-1D2E3F4A5B6C"), QStringLiteral("邮箱")));
    VaultItem note =
        item(QStringLiteral("1F6C8D2B-A05E-4C3F-9D4B-2E3F4A5B6C7D"), QStringLiteral("便签"), ItemKind::note);
    note.username.clear();
    note.password.clear();
    note.website.clear();
    note.deletedAt = 787654400.5;
    c.items.append(note);
    return c;
}

inline QByteArray sealFixed(const VaultContent& content, quint32 iterations = VaultCrypto::defaultIterations)
{
    return VaultCrypto::seal(content, fixedKey(), fixedVaultID(), iterations, fixedSalt());
}

} // namespace VaultFixtures
