/*
 * Creates vault items, compares and hashes them, and converts their ids to and from text. Equality
 * and hashing cover the same fields and take texts through VaultText, so canonically equivalent
 * spellings count as equal in both.
 */
#include "vault/VaultItem.h"

#include "vault/VaultText.h"

VaultItem::VaultItem(QUuid id_, QString name_, QString username_, QString password_, QString website_,
                     QString notes_, QString category_, QString tags_, ItemKind kind_,
                     std::optional<QString> typeID_, const Clock& clock)
    : id(id_)
    , name(std::move(name_))
    , username(std::move(username_))
    , password(std::move(password_))
    , website(std::move(website_))
    , notes(std::move(notes_))
    , category(std::move(category_))
    , tags(std::move(tags_))
    , kind(kind_)
    , typeID(std::move(typeID_))
    , createdAt(clock.now())
    , updatedAt(clock.now())
{
}

bool VaultItem::showsCredentialFields() const
{
    // A note that has text in one of these fields still shows them, so the text is not hidden.
    return !(kind == ItemKind::note && username.isEmpty() && password.isEmpty() && website.isEmpty());
}

bool VaultItem::operator==(const VaultItem& o) const
{
    using VaultText::equal;
    // Presence is compared first: an absent type id differs from one that is present but empty.
    auto optEqual = [](const std::optional<QString>& a, const std::optional<QString>& b) {
        return a.has_value() == b.has_value() && (!a || VaultText::equal(*a, *b));
    };
    return id == o.id && equal(name, o.name) && equal(username, o.username) && equal(password, o.password)
        && equal(website, o.website) && equal(notes, o.notes) && equal(category, o.category)
        && equal(tags, o.tags) && kind == o.kind && optEqual(typeID, o.typeID)
        && deletedAt.has_value() == o.deletedAt.has_value() && (!deletedAt || *deletedAt == *o.deletedAt)
        && createdAt == o.createdAt && updatedAt == o.updatedAt;
}

// Must stay in step with operator==: a field hashed here but not compared there would give equal
// items different hashes and break lookups.
size_t qHash(const VaultItem& item, size_t seed)
{
    seed = qHash(item.id, seed);
    for (const QString* s : {&item.name, &item.username, &item.password, &item.website, &item.notes, &item.category,
                             &item.tags})
        seed = VaultText::hash(*s, seed);
    seed = qHash(item.kind, seed);
    seed = qHash(int(item.typeID.has_value()), seed);
    if (item.typeID) seed = VaultText::hash(*item.typeID, seed);
    seed = qHash(int(item.deletedAt.has_value()), seed);
    if (item.deletedAt) seed = qHash(*item.deletedAt, seed);
    seed = qHash(item.createdAt, seed);
    return qHash(item.updatedAt, seed);
}

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> parseUuidText(const QString& text)
{
    // QUuid::fromString also takes other forms, such as one in braces, so the exact shape is
    // checked before it is called.
    if (text.size() != 36) return std::nullopt;
    for (int i = 0; i < 36; ++i) {
        const char16_t c = text.at(i).unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-') return std::nullopt;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return std::nullopt;
        }
    }
    const QUuid id = QUuid::fromString(text);
    // A failed parse gives the null UUID, which is also the proper value of the all-zero text, so
    // only that text may yield it.
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000")) return std::nullopt;
    return id;
}
