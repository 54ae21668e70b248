#pragma once

#include "vault/Clock.h"
#include "vault/ImportPreview.h"
#include "vault/VaultItem.h"

#include <QFile>
#include <QSet>
#include <QStringList>

// Shared by the import tests: a fixed clock, fixture files and a readable form of preview items.
namespace ImportTestSupport {

inline constexpr double readingTime = 756'000'000.25;

class FixedClock final : public Clock {
public:
    double now() const override { return readingTime; }
};

inline const Clock& fixedClock()
{
    static const FixedClock clock;
    return clock;
}

inline QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(ORVESSA_FIXTURES "/import/") + name);
    if (!file.open(QIODevice::ReadOnly)) qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

inline VaultItem item(const QString& name, const QString& username, const QString& website,
                      ItemKind kind = ItemKind::login, bool trashed = false)
{
    VaultItem i(QUuid::createUuid(), name, username, QStringLiteral("existing-password"), website, QString(),
                QStringLiteral("个人生活"), QString(), kind, std::nullopt);
    if (trashed) i.deletedAt = i.createdAt;
    return i;
}

// The fields a preview fixes, one line per item: name, username, password, website, notes, category, tags, kind.
inline QString describe(const VaultItem& i)
{
    return QStringList{i.name,  i.username, i.password, i.website,
                       i.notes, i.category, i.tags,     ItemKinds::rawValue(i.kind)}
        .join(QStringLiteral(" | "));
}

inline QStringList describe(const QList<VaultItem>& items)
{
    QStringList lines;
    for (const VaultItem& i : items) lines.append(describe(i));
    return lines;
}

inline QString line(const QString& name, const QString& username, const QString& password, const QString& website,
                    const QString& notes, const QString& category, const QString& tags, ItemKind kind)
{
    return QStringList{name, username, password, website, notes, category, tags, ItemKinds::rawValue(kind)}.join(
        QStringLiteral(" | "));
}

// What every new item of a preview shares: a fresh distinct random (version 4) id, no type, not trashed, both dates the
// reading time.
inline bool newItemsAreFresh(const ImportPreview& preview)
{
    QSet<QUuid> ids;
    for (const VaultItem& i : preview.items) {
        if (i.id.isNull() || ids.contains(i.id)) return false;
        if (i.id.version() != QUuid::Random || i.id.variant() != QUuid::DCE) return false;
        ids.insert(i.id);
        if (i.typeID || i.deletedAt || i.createdAt != readingTime || i.updatedAt != readingTime) return false;
    }
    return true;
}

} // namespace ImportTestSupport
