// Three contents built from the input, each valid on its own: their merge must succeed, be valid, and not depend on
// which side is local unless both sides gave one type the same name with different kinds.
#include "vault/VaultError.h"
#include "vault/VaultMerge.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>

namespace {

const QStringList& typeIDs() {
    static const QStringList ids = {
        QStringLiteral("T1"),         QStringLiteral("T2"),       QStringLiteral("t\u00e9"), QStringLiteral("te\u0301"),
        QStringLiteral("\U0001F600"), QStringLiteral("安全笔记"), QStringLiteral("登录账号")};
    return ids;
}

const QStringList& texts() {
    static const QStringList t = {QString(),
                                  QStringLiteral("工作"),
                                  QStringLiteral("工作（2）"),
                                  QStringLiteral("caf\u00e9"),
                                  QStringLiteral("cafe\u0301"),
                                  QStringLiteral("\uFF01"),
                                  QStringLiteral("Wi-Fi"),
                                  QStringLiteral("登录账号")};
    return t;
}

// Equal indexes give equal ids, so separately built contents share items for the merge to
// reconcile. Index 0 starts with 0x10000000, index 1 with 0x11000193.
QUuid idAt(int index) {
    return QUuid(uint(0x10000000 + index * 0x01000193), 0, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, uchar(index));
}

// The range 0 to 3 relies on allCases having at least four entries.
ItemKind kindFrom(FuzzedDataProvider& in) {
    return ItemKinds::allCases().at(in.ConsumeIntegralInRange(0, 3));
}

// Returns a reference into list, which must outlive it and must not be empty; the callers pass the
// static lists above.
const QString& pick(FuzzedDataProvider& in, const QStringList& list) {
    return list.at(in.ConsumeIntegralInRange<int>(0, int(list.size()) - 1));
}

// Once the input runs out, the provider returns the minimum of a range and false, so the loops
// below end even on empty input.
VaultContent contentFrom(FuzzedDataProvider& in) {
    VaultContent c;
    c.types = ItemType::defaults();
    for (ItemType& t : c.types)
        if (in.ConsumeIntegralInRange(0, 7) == 0) t.kind = kindFrom(in);
    for (int i = 0, n = in.ConsumeIntegralInRange(0, 4); i < n; ++i) {
        // Removal needs more than one type, so the item loop always has a type to pick.
        if (in.ConsumeBool() && c.types.size() > 1) {
            c.types.removeAt(in.ConsumeIntegralInRange<int>(0, int(c.types.size()) - 1));
            continue;
        }
        const QString& id = pick(in, typeIDs());
        const QString& name = pick(in, texts());
        const bool clash = std::any_of(c.types.cbegin(), c.types.cend(), [&](const ItemType& t) {
            return VaultText::equal(t.id, id) || VaultText::equal(t.name, name);
        });
        if (!clash && !VaultText::trimmed(name).isEmpty()) c.types.append(ItemType{id, name, kindFrom(in)});
    }
    for (int i = 0, n = in.ConsumeIntegralInRange(0, 8); i < n; ++i) {
        VaultItem item;
        item.id = idAt(in.ConsumeIntegralInRange(0, 11));
        item.name = pick(in, texts());
        item.password = pick(in, texts());
        item.category = pick(in, texts());
        const ItemType& type = c.types.at(in.ConsumeIntegralInRange<int>(0, int(c.types.size()) - 1));
        item.kind = type.kind;
        // The type id may be left out only when it equals the raw value of the kind, since the
        // kind alone then still identifies the type.
        if (type.id != ItemKinds::rawValue(type.kind) || in.ConsumeBool()) item.typeID = type.id;
        item.createdAt = in.ConsumeIntegralInRange(0, 3);
        // Times stay between 0 and 6 and updatedAt is never before createdAt. So small a range
        // makes equal times on both sides frequent.
        item.updatedAt = item.createdAt + in.ConsumeIntegralInRange(0, 3);
        if (in.ConsumeBool()) item.deletedAt = item.updatedAt;
        c.items.append(item);
    }
    for (int i = 0, n = in.ConsumeIntegralInRange(0, 3); i < n; ++i)
        c.categories.append(pick(in, texts()));
    return c;
}

bool valid(const VaultContent& c) {
    try {
        c.checkIntegrity();
        return true;
    } catch (const VaultError&) {
        return false;
    }
}

// Finds a type where swapping local and remote may change the result: both sides have it under
// equal names but differ, and base settles nothing. With base kind A, local B and remote C it is a
// tie; with remote A only local changed, so it is not.
bool kindTie(const VaultContent& base, const VaultContent& local, const VaultContent& remote) {
    const VaultMerge::TypeMap b = VaultMerge::typesByID(base.types);
    const VaultMerge::TypeMap r = VaultMerge::typesByID(remote.types);
    for (const auto& [id, l] : VaultMerge::typesByID(local.types)) {
        const auto ri = r.find(id);
        if (ri == r.end() || ri->second == l || !VaultText::equal(ri->second.name, l.name)) continue;
        const auto bi = b.find(id);
        if (bi == b.end() || (bi->second != l && bi->second != ri->second)) return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One provider feeds all three contents in turn, so adding or reordering a draw changes what
    // saved inputs build.
    FuzzedDataProvider in(data, size);
    const VaultContent base = contentFrom(in);
    const VaultContent local = contentFrom(in);
    const VaultContent remote = contentFrom(in);
    if (!valid(base) || !valid(local) || !valid(remote)) return 0;
    const QByteArray forward = VaultJson::encode(VaultMerge::merge(base, local, remote));
    if (VaultJson::encode(VaultJson::decodeContent(forward)) != forward) std::abort();
    // The swapped merge runs only without a tie and must give the same bytes.
    if (!kindTie(base, local, remote) && VaultJson::encode(VaultMerge::merge(base, remote, local)) != forward)
        std::abort();
    return 0;
}
