/*
 * Merges two descendants of a common base vault into one. Items and types are decided id by id by
 * comparing each side with the base, and a losing item version lives on as a conflict copy. Later
 * steps restore types that items still need, align item kinds with their types, make type names
 * unique and rebuild the categories. Choices between the sides rest on content and fixed orders
 * rather than on hash order. Items are handled by pointer into the three inputs or into
 * MergedItems, so those must stay unchanged until the result is built.
 */
#include "vault/VaultMerge.h"

#include "vault/JsonWriter.h"
#include "vault/VaultError.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <openssl/evp.h>
#include <unordered_set>
#include <vector>

namespace {

using TextSet = std::unordered_set<QString, CanonicalTextHash, CanonicalTextEqual>;

// Maps a UTF-16 code unit so that comparing units compares code points (surrogates above the BMP's private range).
inline char16_t codePointRank(char16_t u) {
    // Surrogates move up to F800-FFFF and the units E000-FFFF down to D800-F7FF. For example
    // U+FF5E ranks as F75E, below U+1F600, whose first unit D83D ranks as F83D; the raw units
    // would compare the other way round.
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
    // One text is a prefix of the other here, and the shorter one comes first.
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Unlike ==, this tells 0.0 from -0.0 and finds a NaN equal to itself when the bits match.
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
    // A null pointer means the side has no such item. If one or both are null, the pointers
    // themselves are compared, so two absences count as the same version.
    return (a && b) ? *a == *b : a == b;
}
bool sameVersion(const ItemType* a, const ItemType* b) {
    return (a && b) ? *a == *b : a == b;
}

// Versions by id without copying them; the first item of an id wins.
using ItemRefs = QHash<QUuid, const VaultItem*>;

ItemRefs refsByID(const QList<VaultItem>& items) {
    ItemRefs refs;
    refs.reserve(items.size());
    for (const VaultItem& i : items) {
        // operator[] inserts a null pointer for a new id, so a filled slot marks a duplicate,
        // which is skipped. The pointers lead into the caller's list, which must not be changed
        // while they are in use.
        const VaultItem*& slot = refs[i.id];
        if (!slot) slot = &i;
    }
    return refs;
}

const VaultItem* findItem(const ItemRefs& map, const QUuid& id) {
    return map.value(id, nullptr);
}

// The merged items: unchanged versions by reference, conflict copies and changed items owned here.
struct MergedItems {
    ItemRefs refs;
    // A deque, because push_back leaves references to its existing elements valid; with a vector
    // the pointers in refs would dangle once it grew.
    std::deque<VaultItem> owned;

    // Stores only the address, so the version must live in an input or in owned, not in a
    // temporary.
    void set(const QUuid& id, const VaultItem& version) { refs.insert(id, &version); }
    void remove(const QUuid& id) { refs.remove(id); }
    VaultItem& own(VaultItem item) {
        owned.push_back(std::move(item));
        return owned.back();
    }
};

// Big-endian halves of a UUID: comparing them compares the 16 bytes in order.
std::pair<quint64, quint64> orderKey(const QUuid& id) {
    // Gives the same order as VaultMerge::idPrecedes, as two integers that are cheap to sort by.
    quint64 lo = 0;
    for (uchar b : id.data4)
        lo = (lo << 8) | b;
    return {(quint64(id.data1) << 32) | (quint64(id.data2) << 16) | id.data3, lo};
}

const ItemType* findType(const VaultMerge::TypeMap& map, const QString& id) {
    const auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

// Of two canonically equal versions, both sides keep the same spelling: the one with the smaller bytes.
const VaultItem& spellingOf(const VaultItem& l, const VaultItem& r) {
    // Exact equality is tested first to spare both JSON encodings in the usual case.
    if (identical(l, r)) return l;
    return VaultMerge::canonicalJSON(r) < VaultMerge::canonicalJSON(l) ? r : l;
}

const ItemType& spellingOf(const ItemType& l, const ItemType& r) {
    if (identical(l, r)) return l;
    return VaultJson::encode(r) < VaultJson::encode(l) ? r : l;
}

// Derives the copy's id from the loser's content, so both sides of a sync, and a repeated merge,
// produce the same copy instead of piling up new ones. The JSON must be that of the unchanged
// loser; it includes the old id, so equal contents under different ids get different copies.
VaultItem copyOf(const VaultItem& loser, const QByteArray& loserJSON) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(loserJSON.constData(), size_t(loserJSON.size()), digest, &length, EVP_sha256(), nullptr) != 1 ||
        length != 32)
        throw JsonWriteError("SHA-256 of the canonical item JSON failed");
    // Keeps the first 16 digest bytes and stamps the UUID version 5 and the RFC 4122 variant on
    // them: a byte 6 of C7 becomes 57, and a byte 8 of C7 becomes 87.
    digest[6] = (digest[6] & 0x0F) | 0x50;
    digest[8] = (digest[8] & 0x3F) | 0x80;
    VaultItem copy = loser;
    copy.id = QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(digest), 16));
    // Only the id and the name change; the dates and any deletedAt are kept from the loser.
    copy.name += QStringLiteral("（冲突副本）");
    return copy;
}

void setConflictCopy(MergedItems& merged, const VaultItem& loser, const QByteArray& loserJSON) {
    // The copy moves into owned first, because the map keeps just its address.
    const VaultItem& copy = merged.own(copyOf(loser, loserJSON));
    merged.set(copy.id, copy);
}

// Three-way decision for one id, where null means absent. Equal sides are taken as they are, and
// if only one side differs from the base, that side's change or removal is taken. What is left
// after these tests is a real conflict, in which both sides differ from the base and from each
// other.
void decideItem(MergedItems& merged, const QUuid& id, const VaultItem* b, const VaultItem* l, const VaultItem* r) {
    const auto set = [&](const VaultItem& v) { merged.set(id, v); };
    if (sameVersion(l, r)) {
        if (!l)
            merged.remove(id);
        else
            set(spellingOf(*l, *r));
        return;
    }
    // Local is unchanged since the base, so remote's state stands, including a removal.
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
    // Edited here, removed there: the removal stands for the original id, and the edit survives
    // under the copy's new id.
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
    // If just one version is marked deleted, it keeps the id and the live one becomes the copy.
    // Otherwise the smaller JSON wins. Neither test favours a side, so swapping local and remote
    // picks the same winner.
    if (l->isDeleted() != r->isDeleted())
        localWins = l->isDeleted();
    else
        localWins = lj < rj;
    if (localWins) {
        set(*l);
        // Reuses the JSON made for the comparison, which is also what the copy's id is derived
        // from.
        setConflictCopy(merged, *r, rj);
    } else {
        set(*r);
        setConflictCopy(merged, *l, lj);
    }
}

// Follows the same steps as decideItem but makes no conflict copies: an edited type beats its
// removal, and of two edited versions the one whose name comes first in text order is kept.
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
    // Exact repeats are dropped first, so that each spelling is normalised just once however many
    // items share it.
    QSet<QString> spellings;
    spellings.reserve(qsizetype(texts.size()));
    for (const QString& t : texts)
        spellings.insert(t);
    QHash<QString, QString> byNfc;
    byNfc.reserve(spellings.size());
    for (const QString& s : spellings) {
        // Example: U+00E9 and "e" followed by U+0301 share the key U+00E9. The second spelling is
        // kept, since "e" is the smaller first unit.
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
                             const QList<VaultItem>& items) {
    const TextSet b(base.categories.cbegin(), base.categories.cend());
    const TextSet l(local.categories.cbegin(), local.categories.cend());
    const TextSet r(remote.categories.cbegin(), remote.categories.cend());
    // A base category missing from either side counts as deleted. With base A, B, local A and
    // remote A, B, C, B is dropped and A and C stay.
    TextSet deleted;
    for (const QString& c : b)
        if (!l.count(c) || !r.count(c)) deleted.insert(c);
    std::vector<QString> result;
    for (const QStringList* side : {&local.categories, &remote.categories})
        for (const QString& c : *side)
            if (!deleted.count(c)) result.push_back(c);
    // Categories of the merged items are added after the deletions, so a deleted category comes
    // back while an item still uses it.
    for (const VaultItem& i : items)
        result.push_back(i.category);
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
    // try_emplace leaves an existing entry alone, so the first type of an id wins, as with items.
    for (const ItemType& t : types)
        map.try_emplace(t.id, t);
    return map;
}

// Writes the keys in alphabetical order and leaves out an absent deletedAt or typeID. Conflict
// winners and the ids of conflict copies depend on these bytes, so a change to the keys, their
// order or the formatting changes both.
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

// Gives the same copy that merge() would add for this item if it lost a conflict.
VaultItem conflictCopy(const VaultItem& item) {
    return copyOf(item, canonicalJSON(item));
}

// Compares the fields as unsigned integers and then the last eight bytes, which equals the byte
// order of the UUID's text.
bool idPrecedes(const QUuid& a, const QUuid& b) {
    if (a.data1 != b.data1) return a.data1 < b.data1;
    if (a.data2 != b.data2) return a.data2 < b.data2;
    if (a.data3 != b.data3) return a.data3 < b.data3;
    return std::memcmp(a.data4, b.data4, sizeof a.data4) < 0;
}

bool textPrecedes(const QString& a, const QString& b) {
    // Both texts are normalised first, so canonically equivalent spellings rank the same.
    return compareCodePoints(VaultText::nfc(a), VaultText::nfc(b)) < 0;
}

bool precedes(const QString& a, const QString& b, const QStringList& preferred) {
    const auto position = [&](const QString& id) {
        for (qsizetype i = 0; i < preferred.size(); ++i)
            if (VaultText::equal(preferred[i], id)) return i;
        // An unlisted id gets the position after the last one: with three preferred ids the listed
        // ones get 0 to 2 and the others 3. Those with equal positions fall back to text order.
        return preferred.size();
    };
    const qsizetype pa = position(a);
    const qsizetype pb = position(b);
    if (pa != pb) return pa < pb;
    return textPrecedes(a, b);
}

QStringList categories(const ItemMap& items) {
    // One entry for each item, repeats included, in the map's own order.
    QStringList out;
    out.reserve(items.size());
    for (const VaultItem& i : items)
        out.append(i.category);
    return out;
}

VaultContent merge(const VaultContent& base, const VaultContent& local, const VaultContent& remote) {
    // 1-2. Items, decided id by id in ascending order.
    const ItemRefs baseItems = refsByID(base.items);
    const ItemRefs localItems = refsByID(local.items);
    const ItemRefs remoteItems = refsByID(remote.items);
    // Carries the sort key beside the id, so it is computed once and not at each comparison.
    std::vector<std::pair<std::pair<quint64, quint64>, QUuid>> ids;
    ids.reserve(size_t(baseItems.size() + localItems.size() + remoteItems.size()));
    for (const ItemRefs* m : {&baseItems, &localItems, &remoteItems})
        for (auto it = m->keyBegin(); it != m->keyEnd(); ++it)
            ids.emplace_back(orderKey(*it), *it);
    std::sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // std::unique drops only neighbours, so it needs the sort above. An id present in all three
    // versions occurs three times and is decided once.
    ids.erase(std::unique(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              ids.end());

    // A conflict copy's id may already be in use, for instance by the same copy from an earlier
    // merge. Whichever is set last stays, so the ascending order makes that outcome repeatable.
    MergedItems merged;
    merged.refs.reserve(qsizetype(ids.size()));
    for (const auto& [key, id] : ids)
        decideItem(merged, id, findItem(baseItems, id), findItem(localItems, id), findItem(remoteItems, id));

    // 3-4. Types, decided id by id in text order.
    const TypeMap baseTypes = typesByID(base.types);
    const TypeMap localTypes = typesByID(local.types);
    const TypeMap remoteTypes = typesByID(remote.types);
    std::vector<QString> typeIDs;
    {
        // Ids are gathered once per canonical class, so two spellings of one type id are not
        // decided twice.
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
    std::vector<std::pair<std::pair<quint64, quint64>, const VaultItem*>> resultItems;
    // Sorted afresh, because the map has no useful order and now also holds conflict copies, whose
    // ids fall anywhere.
    resultItems.reserve(size_t(merged.refs.size()));
    for (auto it = merged.refs.cbegin(); it != merged.refs.cend(); ++it)
        resultItems.emplace_back(orderKey(it.key()), it.value());
    std::sort(resultItems.begin(), resultItems.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QSet<QString> present; // exact spellings already found, to spare normalising them for every item
    for (const auto& [key, item] : resultItems) {
        const QString typeID = item->effectiveTypeID();
        if (present.contains(typeID)) continue;
        if (types.count(typeID)) {
            present.insert(typeID);
            continue;
        }
        // A merged item still uses a type that was removed or was never listed. A type that both
        // sides have is kept by decideType, so at most one side can supply it here and trying
        // local first favours neither.
        const ItemType* found = findType(localTypes, typeID);
        if (!found) found = findType(remoteTypes, typeID);
        if (!found) found = findType(baseTypes, typeID);
        // With no version to restore, a type is made from the item's type id and kind. When
        // several items share that id, the one with the lowest id sets the kind.
        types.emplace(typeID, found ? *found : ItemType{typeID, ItemKinds::rawValue(item->kind), item->kind});
    }

    // 6. Defaults, kinds, type order.
    if (types.empty())
        for (const ItemType& t : ItemType::defaults())
            types.emplace(t.id, t);
    // Caches one lookup per exact spelling. The pointers lead into types, so no type may be
    // removed from here until the loop ends.
    QHash<QString, const ItemType*> typeOf;
    for (auto& [key, item] : resultItems) {
        const QString typeID = item->effectiveTypeID();
        auto cached = typeOf.constFind(typeID);
        if (cached == typeOf.cend()) cached = typeOf.insert(typeID, findType(types, typeID));
        const ItemType* type = cached.value();
        if (!type || type->kind == item->kind) continue;
        // The item may belong to an input, so a copy is changed and the input stays as it was.
        VaultItem& changed = merged.own(*item);
        if (!changed.typeID) {
            // Without a type id the item's type follows its kind. Taking the type's kind moves it to that kind's
            // own type; where that type is missing or of another kind, it keeps the type it has instead.
            const ItemType* kindType = findType(types, ItemKinds::rawValue(type->kind));
            // Has to run before the kind is assigned below, because effectiveTypeID() follows the
            // kind while there is no type id.
            if (!kindType || kindType->kind != type->kind) changed.typeID = changed.effectiveTypeID();
        }
        changed.kind = type->kind;
        // Points the result list at the changed copy; merged.refs still refers to the old version
        // and is not read again.
        item = &changed;
    }
    QStringList builtInOrder;
    for (const ItemType& t : ItemType::defaults())
        builtInOrder.append(t.id);
    std::vector<ItemType> orderedTypes;
    orderedTypes.reserve(types.size());
    for (auto& [id, type] : types)
        orderedTypes.push_back(type);
    // Built-in types come first in their default order, the others after them in text order. The
    // renaming below relies on this: the earlier of two equal names keeps it.
    std::sort(orderedTypes.begin(), orderedTypes.end(),
              [&](const ItemType& a, const ItemType& b) { return precedes(a.id, b.id, builtInOrder); });

    // 7. Unique type names: later types get "（n）".
    TextSet usedNames;
    // Three types named "Card" become "Card", "Card（2）" and "Card（3）": for the third, n = 2 is
    // taken and n = 3 is free. A later type already called "Card（2）" then becomes "Card（2）（2）".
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
        // Adds the final name, so later types are also checked against names made here.
        usedNames.insert(t.name);
    }

    // 8-9. Categories, result, final check.
    VaultContent result;
    result.items.reserve(qsizetype(resultItems.size()));
    for (const auto& [key, item] : resultItems)
        result.items.append(*item);
    // Needs the finished item list, since it adds the category of each merged item.
    result.categories = mergedCategories(base, local, remote, result.items);
    result.types = QList<ItemType>(orderedTypes.begin(), orderedTypes.end());
    // The encoder fails only on a number JSON cannot hold, and decoding what it wrote gives the same content back,
    // so checking both on the content itself spares a full encode and parse of the vault.
    for (const VaultItem& i : result.items)
        if (!std::isfinite(i.createdAt) || !std::isfinite(i.updatedAt) || (i.deletedAt && !std::isfinite(*i.deletedAt)))
            throw JsonWriteError("JSON writer: non-finite number");
    // Comes last, so that it checks the items, categories and types exactly as they are returned.
    result.checkIntegrity();
    return result;
}

} // namespace VaultMerge
