#include "vault/VaultMerge.h"

#include "vault/JsonWriter.h"
#include "vault/VaultError.h"

#include <QSet>
#include <algorithm>
#include <cstring>
#include <openssl/evp.h>
#include <unordered_set>
#include <vector>

namespace {

using TextSet = std::unordered_set<QString, CanonicalTextHash, CanonicalTextEqual>;

// Maps a UTF-16 code unit so that comparing units compares code points (surrogates above the BMP's private range).
inline char16_t codePointRank(char16_t u) {
    if (u >= 0xD800 && u <= 0xDFFF) return char16_t(u + 0x2000);
    if (u >= 0xE000) return char16_t(u - 0x800);
    return u;
}

// Code-point order of two texts, which is the byte order of their UTF-8 forms.
int compareCodePoints(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* pa = reinterpret_cast<const char16_t*>(a.constData());
    const char16_t* pb = reinterpret_cast<const char16_t*>(b.constData());
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] == pb[i]) continue;
        return codePointRank(pa[i]) < codePointRank(pb[i]) ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameBits(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || sameBits(*a, *b));
}

// Equal in every code unit and bit, not only canonically equivalent.
bool identical(const VaultItem& a, const VaultItem& b) {
    return a.id == b.id && a.name == b.name && a.username == b.username && a.password == b.password &&
           a.website == b.website && a.notes == b.notes && a.category == b.category && a.tags == b.tags &&
           a.kind == b.kind && a.typeID == b.typeID && sameBits(a.deletedAt, b.deletedAt) &&
           sameBits(a.createdAt, b.createdAt) && sameBits(a.updatedAt, b.updatedAt);
}

bool identical(const ItemType& a, const ItemType& b) {
    return a.kind == b.kind && a.id == b.id && a.name == b.name;
}

bool sameVersion(const VaultItem* a, const VaultItem* b) {
    return (a && b) ? *a == *b : a == b;
}
bool sameVersion(const ItemType* a, const ItemType* b) {
    return (a && b) ? *a == *b : a == b;
}

const VaultItem* findItem(const VaultMerge::ItemMap& map, const QUuid& id) {
    const auto it = map.constFind(id);
    return it == map.cend() ? nullptr : &it.value();
}

const ItemType* findType(const VaultMerge::TypeMap& map, const QString& id) {
    const auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

// Of two canonically equal versions, both sides keep the same spelling: the one with the smaller bytes.
const VaultItem& spellingOf(const VaultItem& l, const VaultItem& r) {
    if (identical(l, r)) return l;
    return VaultMerge::canonicalJSON(r) < VaultMerge::canonicalJSON(l) ? r : l;
}

const ItemType& spellingOf(const ItemType& l, const ItemType& r) {
    if (identical(l, r)) return l;
    return VaultJson::encode(r) < VaultJson::encode(l) ? r : l;
}

VaultItem copyOf(const VaultItem& loser, const QByteArray& loserJSON) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(loserJSON.constData(), size_t(loserJSON.size()), digest, &length, EVP_sha256(), nullptr) != 1 ||
        length != 32)
        throw JsonWriteError("SHA-256 of the canonical item JSON failed");
    digest[6] = (digest[6] & 0x0F) | 0x50;
    digest[8] = (digest[8] & 0x3F) | 0x80;
    VaultItem copy = loser;
    copy.id = QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(digest), 16));
    copy.name += QStringLiteral("（冲突副本）");
    return copy;
}

void setConflictCopy(VaultMerge::ItemMap& merged, const VaultItem& loser, const QByteArray& loserJSON) {
    VaultItem copy = copyOf(loser, loserJSON);
    const QUuid id = copy.id;
    merged.insert(id, std::move(copy));
}

void decideItem(VaultMerge::ItemMap& merged, const QUuid& id, const VaultItem* b, const VaultItem* l,
                const VaultItem* r) {
    const auto set = [&](const VaultItem& v) { merged.insert(id, v); };
    if (sameVersion(l, r)) {
        if (!l)
            merged.remove(id);
        else
            set(spellingOf(*l, *r));
        return;
    }
    if (sameVersion(l, b)) {
        if (!r)
            merged.remove(id);
        else
            set(*r);
        return;
    }
    if (sameVersion(r, b)) {
        if (!l)
            merged.remove(id);
        else
            set(*l);
        return;
    }
    if (l && !r) {
        setConflictCopy(merged, *l, VaultMerge::canonicalJSON(*l));
        return;
    }
    if (!l && r) {
        setConflictCopy(merged, *r, VaultMerge::canonicalJSON(*r));
        return;
    }
    const QByteArray lj = VaultMerge::canonicalJSON(*l);
    const QByteArray rj = VaultMerge::canonicalJSON(*r);
    bool localWins;
    if (l->isDeleted() != r->isDeleted())
        localWins = l->isDeleted();
    else
        localWins = lj < rj;
    if (localWins) {
        set(*l);
        setConflictCopy(merged, *r, rj);
    } else {
        set(*r);
        setConflictCopy(merged, *l, lj);
    }
}

void decideType(VaultMerge::TypeMap& merged, const QString& id, const ItemType* b, const ItemType* l,
                const ItemType* r) {
    const auto set = [&](const ItemType& v) { merged.insert_or_assign(id, v); };
    if (sameVersion(l, r)) {
        if (!l)
            merged.erase(id);
        else
            set(spellingOf(*l, *r));
    } else if (sameVersion(l, b)) {
        if (!r)
            merged.erase(id);
        else
            set(*r);
    } else if (sameVersion(r, b)) {
        if (!l)
            merged.erase(id);
        else
            set(*l);
    } else if (!l) {
        set(*r);
    } else if (!r) {
        set(*l);
    } else {
        set(VaultMerge::textPrecedes(l->name, r->name) ? *l : *r);
    }
}

// Every distinct text of the given lists, once per canonical class, in text order. Of several spellings of one
// class the smallest in code-unit order stands for it, so the choice does not depend on which side had which.
QStringList distinctSorted(const std::vector<QString>& texts) {
    QSet<QString> spellings;
    spellings.reserve(qsizetype(texts.size()));
    for (const QString& t : texts)
        spellings.insert(t);
    QHash<QString, QString> byNfc;
    byNfc.reserve(spellings.size());
    for (const QString& s : spellings) {
        const QString key = VaultText::nfc(s);
        auto it = byNfc.find(key);
        if (it == byNfc.end())
            byNfc.insert(key, s);
        else if (s < it.value())
            it.value() = s;
    }
    std::vector<std::pair<QString, QString>> sorted; // (nfc, spelling)
    sorted.reserve(size_t(byNfc.size()));
    for (auto it = byNfc.cbegin(); it != byNfc.cend(); ++it)
        sorted.emplace_back(it.key(), it.value());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return compareCodePoints(a.first, b.first) < 0; });
    QStringList out;
    out.reserve(qsizetype(sorted.size()));
    for (auto& p : sorted)
        out.append(std::move(p.second));
    return out;
}

QStringList mergedCategories(const VaultContent& base, const VaultContent& local, const VaultContent& remote,
                             const VaultMerge::ItemMap& items) {
    const TextSet b(base.categories.cbegin(), base.categories.cend());
    const TextSet l(local.categories.cbegin(), local.categories.cend());
    const TextSet r(remote.categories.cbegin(), remote.categories.cend());
    TextSet deleted;
    for (const QString& c : b)
        if (!l.count(c) || !r.count(c)) deleted.insert(c);
    std::vector<QString> result;
    for (const QStringList* side : {&local.categories, &remote.categories})
        for (const QString& c : *side)
            if (!deleted.count(c)) result.push_back(c);
    for (const QString& c : VaultMerge::categories(items))
        result.push_back(c);
    return distinctSorted(result);
}

} // namespace

namespace VaultMerge {

ItemMap itemsByID(const QList<VaultItem>& items) {
    ItemMap map;
    map.reserve(items.size());
    for (const VaultItem& i : items)
        if (!map.contains(i.id)) map.insert(i.id, i);
    return map;
}

TypeMap typesByID(const QList<ItemType>& types) {
    TypeMap map;
    map.reserve(size_t(types.size()));
    for (const ItemType& t : types)
        map.try_emplace(t.id, t);
    return map;
}

QByteArray canonicalJSON(const VaultItem& i) {
    JsonWriter w;
    w.beginObject();
    w.key("category");
    w.string(i.category);
    w.key("createdAt");
    w.number(i.createdAt);
    if (i.deletedAt) {
        w.key("deletedAt");
        w.number(*i.deletedAt);
    }
    w.key("id");
    w.string(uuidText(i.id));
    w.key("kind");
    w.string(ItemKinds::rawValue(i.kind));
    w.key("name");
    w.string(i.name);
    w.key("notes");
    w.string(i.notes);
    w.key("password");
    w.string(i.password);
    w.key("tags");
    w.string(i.tags);
    if (i.typeID) {
        w.key("typeID");
        w.string(*i.typeID);
    }
    w.key("updatedAt");
    w.number(i.updatedAt);
    w.key("username");
    w.string(i.username);
    w.key("website");
    w.string(i.website);
    w.endObject();
    return w.take();
}

VaultItem conflictCopy(const VaultItem& item) {
    return copyOf(item, canonicalJSON(item));
}

bool idPrecedes(const QUuid& a, const QUuid& b) {
    if (a.data1 != b.data1) return a.data1 < b.data1;
    if (a.data2 != b.data2) return a.data2 < b.data2;
    if (a.data3 != b.data3) return a.data3 < b.data3;
    return std::memcmp(a.data4, b.data4, sizeof a.data4) < 0;
}

bool textPrecedes(const QString& a, const QString& b) {
    return compareCodePoints(VaultText::nfc(a), VaultText::nfc(b)) < 0;
}

bool precedes(const QString& a, const QString& b, const QStringList& preferred) {
    const auto position = [&](const QString& id) {
        for (qsizetype i = 0; i < preferred.size(); ++i)
            if (VaultText::equal(preferred[i], id)) return i;
        return preferred.size();
    };
    const qsizetype pa = position(a);
    const qsizetype pb = position(b);
    if (pa != pb) return pa < pb;
    return textPrecedes(a, b);
}

QStringList categories(const ItemMap& items) {
    QStringList out;
    out.reserve(items.size());
    for (const VaultItem& i : items)
        out.append(i.category);
    return out;
}

VaultContent merge(const VaultContent& base, const VaultContent& local, const VaultContent& remote) {
    // 1-2. Items, decided id by id in ascending order.
    const ItemMap baseItems = itemsByID(base.items);
    const ItemMap localItems = itemsByID(local.items);
    const ItemMap remoteItems = itemsByID(remote.items);
    std::vector<QUuid> ids;
    ids.reserve(size_t(baseItems.size() + localItems.size() + remoteItems.size()));
    for (const ItemMap* m : {&baseItems, &localItems, &remoteItems})
        for (auto it = m->keyBegin(); it != m->keyEnd(); ++it)
            ids.push_back(*it);
    std::sort(ids.begin(), ids.end(), idPrecedes);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

    ItemMap merged;
    merged.reserve(qsizetype(ids.size()));
    for (const QUuid& id : ids)
        decideItem(merged, id, findItem(baseItems, id), findItem(localItems, id), findItem(remoteItems, id));

    // 3-4. Types, decided id by id in text order.
    const TypeMap baseTypes = typesByID(base.types);
    const TypeMap localTypes = typesByID(local.types);
    const TypeMap remoteTypes = typesByID(remote.types);
    std::vector<QString> typeIDs;
    {
        TextSet seen;
        for (const TypeMap* m : {&baseTypes, &localTypes, &remoteTypes})
            for (const auto& [id, type] : *m)
                if (seen.insert(id).second) typeIDs.push_back(id);
        std::sort(typeIDs.begin(), typeIDs.end(),
                  [](const QString& a, const QString& b) { return textPrecedes(a, b); });
    }
    TypeMap types;
    for (const QString& id : typeIDs)
        decideType(types, id, findType(baseTypes, id), findType(localTypes, id), findType(remoteTypes, id));

    // 5. Every item's type is present; items are visited in ascending id order.
    std::vector<QUuid> resultIDs;
    resultIDs.reserve(size_t(merged.size()));
    for (auto it = merged.keyBegin(); it != merged.keyEnd(); ++it)
        resultIDs.push_back(*it);
    std::sort(resultIDs.begin(), resultIDs.end(), idPrecedes);
    for (const QUuid& id : resultIDs) {
        const VaultItem& item = merged[id];
        const QString typeID = item.effectiveTypeID();
        if (types.count(typeID)) continue;
        const ItemType* found = findType(localTypes, typeID);
        if (!found) found = findType(remoteTypes, typeID);
        if (!found) found = findType(baseTypes, typeID);
        types.emplace(typeID, found ? *found : ItemType{typeID, ItemKinds::rawValue(item.kind), item.kind});
    }

    // 6. Defaults, kinds, type order.
    if (types.empty())
        for (const ItemType& t : ItemType::defaults())
            types.emplace(t.id, t);
    for (const QUuid& id : resultIDs) {
        VaultItem& item = merged[id];
        const ItemType* type = findType(types, item.effectiveTypeID());
        if (!type || type->kind == item.kind) continue;
        if (!item.typeID) {
            // Without a type id the item's type follows its kind. Taking the type's kind moves it to that kind's
            // own type; where that type is missing or of another kind, it keeps the type it has instead.
            const ItemType* kindType = findType(types, ItemKinds::rawValue(type->kind));
            if (!kindType || kindType->kind != type->kind) item.typeID = item.effectiveTypeID();
        }
        item.kind = type->kind;
    }
    QStringList builtInOrder;
    for (const ItemType& t : ItemType::defaults())
        builtInOrder.append(t.id);
    std::vector<ItemType> orderedTypes;
    orderedTypes.reserve(types.size());
    for (auto& [id, type] : types)
        orderedTypes.push_back(type);
    std::sort(orderedTypes.begin(), orderedTypes.end(),
              [&](const ItemType& a, const ItemType& b) { return precedes(a.id, b.id, builtInOrder); });

    // 7. Unique type names: later types get "（n）".
    TextSet usedNames;
    for (ItemType& t : orderedTypes) {
        if (usedNames.count(t.name)) {
            for (int n = 2;; ++n) {
                QString candidate = t.name + QStringLiteral("（") + QString::number(n) + QStringLiteral("）");
                if (!usedNames.count(candidate)) {
                    t.name = std::move(candidate);
                    break;
                }
            }
        }
        usedNames.insert(t.name);
    }

    // 8-9. Categories, result, final check.
    VaultContent result;
    result.categories = mergedCategories(base, local, remote, merged);
    result.items.reserve(qsizetype(resultIDs.size()));
    for (const QUuid& id : resultIDs)
        result.items.append(merged.value(id));
    result.types = QList<ItemType>(orderedTypes.begin(), orderedTypes.end());
    return VaultJson::decodeContent(VaultJson::encode(result));
}

} // namespace VaultMerge
