/*
 * Checks VaultMerge, which joins two edited versions of a vault content with the base they came
 * from, along with its ordering and conflict-copy helpers. Hand-written rows go from compact JSON
 * through contentFrom to a VaultContent, are merged, and are compared with the expected content as
 * encoded bytes. The property tests draw triples from a seeded Generator instead: base() makes a
 * content, two mutate() calls derive the sides, and the merged result must obey rules such as
 * symmetry and no lost edits. The tests share no data, and the fixed seed gives the same triples
 * on each run.
 */
#include "vault/VaultError.h"
#include "vault/VaultMerge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <algorithm>
#include <limits>
#include <random>

// Makes VaultItem known to Qt's meta type system, so it can be a column type in the data tables
// and come back through QFETCH.
Q_DECLARE_METATYPE(VaultItem)

namespace {

// Contents written compactly: missing item fields take defaults, a short item id is the UUID's last group, and
// "extraTypes" lists types after the four built-in ones. No integrity check, so faulty inputs can be written too.
QUuid idFrom(const QString& text) {
    // The parsed value is dereferenced without a check, so fixtures must hold well-formed ids.
    if (text.size() == 36) return *parseUuidText(text);
    // Zeros fill the last group from the left: "A1" becomes 00000000-0000-0000-0000-0000000000A1.
    // Text longer than 12 characters is not cut, so it would not form a UUID.
    return *parseUuidText(QStringLiteral("00000000-0000-0000-0000-") + text.rightJustified(12, u'0'));
}

// Completes the JSON object and sends it through VaultJson::decodeItem, so fixture items are built
// by the same decoder as real ones. The optional typeID and deletedAt get no default and stay
// absent unless a fixture writes them.
VaultItem itemFrom(QJsonObject o) {
    const QString id = uuidText(idFrom(o.value(QLatin1String("id")).toString()));
    o.insert(QLatin1String("id"), id);
    for (const char* key : {"name", "username", "password", "website", "notes", "tags"})
        if (!o.contains(QLatin1String(key))) o.insert(QLatin1String(key), QString());
    // This default is why most golden rows expect "个人生活" among the categories even when no input
    // lists it: a surviving item brings its category into the result.
    if (!o.contains(QLatin1String("category"))) o.insert(QLatin1String("category"), QStringLiteral("个人生活"));
    if (!o.contains(QLatin1String("kind"))) o.insert(QLatin1String("kind"), QStringLiteral("登录账号"));
    // Both timestamps default to the same constant, so two fixture versions of one item differ
    // only in the fields a row writes out. A clock value here would turn identical items into
    // conflicts.
    if (!o.contains(QLatin1String("createdAt"))) o.insert(QLatin1String("createdAt"), 1);
    if (!o.contains(QLatin1String("updatedAt"))) o.insert(QLatin1String("updatedAt"), 1);
    return VaultJson::decodeItem(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Only the kind has a default. Id and name reach the decoder as written, even when blank, which
// the tests for rejected contents depend on.
ItemType typeFrom(QJsonObject o) {
    if (!o.contains(QLatin1String("kind"))) o.insert(QLatin1String("kind"), QStringLiteral("登录账号"));
    return VaultJson::decodeType(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

VaultContent contentFrom(const char* json) {
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray(json), &error).object();
    // A failed parse yields an empty object and so an empty content, which could let a row pass
    // for the wrong reason. Stopping the whole run makes a typo in a fixture visible.
    if (error.error != QJsonParseError::NoError) qFatal("bad fixture JSON: %s", json);
    VaultContent c;
    // Order and repeated ids are kept as written, so rows can test what the merge does with
    // duplicates.
    for (const QJsonValue& v : o.value(QLatin1String("items")).toArray())
        c.items.append(itemFrom(v.toObject()));
    for (const QJsonValue& v : o.value(QLatin1String("categories")).toArray())
        c.categories.append(v.toString());
    // A "types" array replaces the whole list, which lets a row drop, reorder or alter built-in
    // types. An empty array means no types at all, unlike a missing key, which gives the built-in
    // ones.
    if (o.contains(QLatin1String("types"))) {
        for (const QJsonValue& v : o.value(QLatin1String("types")).toArray())
            c.types.append(typeFrom(v.toObject()));
    } else {
        c.types = ItemType::defaults();
        for (const QJsonValue& v : o.value(QLatin1String("extraTypes")).toArray())
            c.types.append(typeFrom(v.toObject()));
    }
    return c;
}

// Merged items come out in the order of their id text, while generated contents hold them in order
// of creation. Sorting a copy makes the two comparable.
QList<VaultItem> sortedByID(QList<VaultItem> items) {
    std::sort(items.begin(), items.end(),
              [](const VaultItem& a, const VaultItem& b) { return uuidText(a.id) < uuidText(b.id); });
    return items;
}

// Holds the characters that JSON must escape (slash, quote, line break), fractional timestamps
// that a double stores exactly, and neither typeID nor deletedAt. The expected JSON and copy id in
// the tables are computed from these values, so a change to any field here invalidates both.
VaultItem sampleItem() {
    VaultItem i;
    i.id = *parseUuidText(QStringLiteral("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9"));
    i.name = QStringLiteral("邮箱");
    i.username = QStringLiteral("me@example.com");
    i.password = QStringLiteral("p/ss\"w");
    i.website = QStringLiteral("https://mail.example.com");
    i.notes = QStringLiteral("第一行\n第二行");
    i.category = QStringLiteral("工作办公");
    i.kind = ItemKind::login;
    i.createdAt = 1000.5;
    i.updatedAt = 2000.25;
    return i;
}

// The counterpart of sampleItem: typeID and deletedAt are set, several texts stay empty and the
// timestamps are whole numbers. Its fields are pinned by the same two tables.
VaultItem trashedApiItem() {
    VaultItem i;
    // Written in lower case on purpose, since the expected canonical JSON has the id in upper
    // case.
    i.id = *parseUuidText(QStringLiteral("c0ffee00-0000-4000-8000-000000000001"));
    i.name = QStringLiteral("令牌");
    i.password = QStringLiteral("sk-1");
    i.category = QStringLiteral("开发工具");
    i.tags = QStringLiteral("ci");
    i.kind = ItemKind::api;
    i.typeID = QStringLiteral("T-api");
    i.deletedAt = 3000;
    i.createdAt = 1;
    i.updatedAt = 2;
    return i;
}

// ---- Random valid contents for the properties ----

class Generator {
public:
    // Fills a pool of 24 ids that items are drawn from. The pool is small, so two sides that add
    // items separately sometimes pick the same id and meet as an add/add conflict.
    explicit Generator(quint32 seed)
        : m_rng(seed) {
        for (int i = 0; i < 24; ++i) {
            QByteArray bytes(16, '\0');
            for (char& b : bytes)
                b = char(m_rng() & 0xFF);
            // Sets the version to 4 and, on the next line, the variant bits to 10: 0xE7 becomes
            // 0x47 and 0x2F becomes 0xAF. Conflict copies carry version 5, so a pool id can never
            // equal the id of a copy.
            bytes[6] = char((bytes[6] & 0x0F) | 0x40);
            bytes[8] = char((bytes[8] & 0x3F) | 0x80);
            m_ids.append(QUuid::fromRfc4122(bytes));
        }
    }

    // Takes the raw engine output modulo n, so n must be above zero. The C++ standard fixes the
    // sequence of mt19937 but not that of the library distributions, which could draw other
    // contents on another platform.
    int below(int n) { return int(m_rng() % quint32(n)); }
    bool chance(int percent) { return below(100) < percent; }
    // Returns a reference into the list, which must not be empty. When a pool is passed as a
    // temporary, the reference dies at the end of that statement, so callers copy the value at
    // once.
    template <typename T> const T& oneOf(const QList<T>& list) { return list.at(below(int(list.size()))); }

    // Types come first because addItem picks each item's type from c.types. The counts are upper
    // limits, up to 3 custom types and 8 items, as a draw that collides may add nothing.
    VaultContent base() {
        VaultContent c;
        c.types = ItemType::defaults();
        // Gives the first built-in type a foreign kind in about one base out of ten, so items
        // without a type id also meet a type that no longer matches its kind.
        if (chance(10)) c.types[0].kind = ItemKind::note;
        const int customs = below(4);
        for (int i = 0; i < customs; ++i)
            addType(c);
        const int items = below(9);
        for (int i = 0; i < items; ++i)
            addItem(c);
        // Categories are drawn without regard to the items, so an item may use one that the list
        // lacks.
        for (const QString& cat : categoryPool())
            if (chance(40)) c.categories.append(cat);
        return c;
    }

    // Takes the content by value, so both sides of a triple start from the same untouched base.
    // The steps are ordered: types change first, items are then fitted to them, and only after
    // that are items edited, removed or added.
    VaultContent mutate(VaultContent c) {
        // Runs from the end so that a removal does not shift the entries still to visit, and stops
        // at index 4 to leave the built-in types in place. The chances apply one after another:
        // 10% are removed, 15% of the remaining 90% (13.5%) go to rename, and 10% of what is left
        // (7.65%) draw a new kind.
        for (qsizetype t = c.types.size() - 1; t >= 4; --t) {
            if (chance(10))
                c.types.removeAt(t);
            else if (chance(15))
                rename(c, t);
            else if (chance(10))
                c.types[t].kind = randomKind();
        }
        // The index is in range because the loop above never removes one of the first four types.
        if (chance(5)) c.types[below(4)].kind = randomKind();
        if (chance(20)) addType(c);
        // An item whose type was just removed or given another kind would make the content
        // invalid. The repair leaves updatedAt alone, as it stands for a change of type and not
        // for an edit of the item.
        for (VaultItem& item : c.items)
            fitToTypes(c, item);
        for (qsizetype i = c.items.size() - 1; i >= 0; --i) {
            VaultItem& item = c.items[i];
            if (chance(10)) {
                c.items.removeAt(i);
                // The removal leaves the reference item dangling, so the rest of the loop body
                // must not run.
                continue;
            }
            if (chance(25)) {
                edit(item);
                // The stamp grows even if edit() drew the value already there, so the version
                // differs from the base in either case.
                item.updatedAt += 1;
            }
            if (chance(10)) {
                // Switches between trashed and live. The deletion time is the stamp before the
                // increment on the next line.
                item.deletedAt = item.deletedAt ? std::nullopt : std::optional<double>(item.updatedAt);
                item.updatedAt += 1;
            }
            if (chance(5)) {
                assignType(c, item);
                item.updatedAt += 1;
            }
        }
        if (chance(30)) addItem(c);
        if (!c.categories.isEmpty() && chance(20)) c.categories.removeAt(below(int(c.categories.size())));
        // Nothing checks whether the category is already listed, so contents with repeated
        // categories occur among the inputs.
        if (chance(20)) c.categories.append(oneOf(categoryPool()));
        return c;
    }

private:
    // Holds "café" in composed and decomposed form, which are canonically equal but differ in code
    // units, and an empty name.
    static QStringList namePool() {
        return {QStringLiteral("Alpha"),     QStringLiteral("Beta"),       QStringLiteral("邮箱"),
                QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301"), QString(),
                QStringLiteral("工作")};
    }
    // The emoji lies outside the Basic Multilingual Plane, where UTF-8 and UTF-16 order can
    // disagree, so category sorting meets that case too.
    static QStringList categoryPool() {
        return {QStringLiteral("个人生活"),  QStringLiteral("工作办公"),   QStringLiteral("旅行"),
                QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301"), QStringLiteral("\U0001F600")};
    }
    // "工作（2）" looks like a name the merge has already numbered, which provokes clashes with its
    // own numbering. The last entry is the name of a built-in type, so addType and rename turn it
    // down while that type is present.
    static QStringList typeNamePool() {
        return {QStringLiteral("工作"),      QStringLiteral("工作（2）"),  QStringLiteral("Home"),
                QStringLiteral("h\u00f4me"), QStringLiteral("ho\u0302me"), QStringLiteral("登录账号")};
    }
    static QStringList typeIDPool() {
        return {QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("\uFF34"), QStringLiteral("t\u00e9"),
                QStringLiteral("te\u0301")};
    }

    ItemKind randomKind() { return ItemKinds::allCases().at(below(4)); }

    // Compares canonically, so "té" in composed and decomposed form counts as one id and cannot be
    // added twice.
    static bool hasTypeID(const VaultContent& c, const QString& id) {
        return std::any_of(c.types.cbegin(), c.types.cend(),
                           [&](const ItemType& t) { return VaultText::equal(t.id, id); });
    }
    // The index in except is left out of the search, so that rename does not trip over the type's
    // own name. The default -1 matches no index.
    static bool hasTypeName(const VaultContent& c, const QString& name, qsizetype except = -1) {
        for (qsizetype i = 0; i < c.types.size(); ++i)
            if (i != except && VaultText::equal(c.types[i].name, name)) return true;
        return false;
    }

    void addType(VaultContent& c) {
        const QString id = oneOf(typeIDPool());
        const QString name = oneOf(typeNamePool());
        // A clash of id or name leaves the content as it was, with no second try.
        if (hasTypeID(c, id) || hasTypeName(c, name)) return;
        c.types.append(ItemType{id, name, randomKind()});
    }

    void rename(VaultContent& c, qsizetype t) {
        const QString name = oneOf(typeNamePool());
        // Since the type's own name is exempt, a rename may also just swap "hôme" for its other
        // canonical spelling.
        if (!hasTypeName(c, name, t)) c.types[t].name = name;
    }

    // Points the item at a random type it can belong to, as the session does.
    void assignType(const VaultContent& c, VaultItem& item) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            const ItemType& t = oneOf(c.types);
            // True for a built-in type that still has its original kind, as its id is then the raw
            // value of that kind.
            const bool ownKindType = t.id == ItemKinds::rawValue(t.kind);
            // Custom types, and built-in ones with a changed kind, are passed over in about 30% of
            // the draws, which leaves more items on the plain built-in types.
            if (!ownKindType && !chance(70)) continue;
            item.kind = t.kind;
            // Leaving the type id out is possible only here: such an item finds its type through
            // its kind, and that leads back to t only when t's id is the raw value of that kind.
            item.typeID = (ownKindType && chance(50)) ? std::nullopt : std::optional<QString>(t.id);
            return;
        }
        // Reached only after eight refusals in a row, at most 0.3^8 or about 0.007% of the calls.
        // Setting the type id outright keeps the item valid whatever kind the first type has.
        const ItemType& t = c.types.first();
        item.kind = t.kind;
        item.typeID = t.id;
    }

    // Brings an item back in line after its type changed. A matching type of the same kind leaves
    // it alone, a matching type of another kind hands over its kind, and a missing type leads to a
    // new random one.
    void fitToTypes(const VaultContent& c, VaultItem& item) {
        const QString typeID = item.effectiveTypeID();
        for (const ItemType& t : c.types) {
            if (!VaultText::equal(t.id, typeID)) continue;
            if (t.kind == item.kind) return;
            // Only an item with an explicit type id may simply take the new kind. Without one, a
            // new kind would point it at a different type, so it goes on to assignType.
            if (item.typeID) {
                item.kind = t.kind;
                return;
            }
        }
        assignType(c, item);
    }

    // Changes one field and leaves updatedAt to the caller. Each field draws from a handful of
    // values, so both sides sometimes make the same edit or fall back on the base value.
    void edit(VaultItem& item) {
        switch (below(5)) {
        case 0:
            item.name = oneOf(namePool());
            break;
        case 1:
            item.password = QString::number(below(4));
            break;
        case 2:
            item.category = oneOf(categoryPool());
            break;
        case 3:
            item.notes = oneOf(namePool());
            break;
        default:
            item.username = oneOf(namePool());
            break;
        }
    }

    void addItem(VaultContent& c) {
        // Gives up after four ids that are already in use, so the content may stay as it was. With
        // 8 of the 24 ids taken, that happens in (1/3)^4 or about 1.2% of the calls.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const QUuid id = oneOf(m_ids);
            if (std::any_of(c.items.cbegin(), c.items.cend(), [&](const VaultItem& i) { return i.id == id; })) continue;
            VaultItem item;
            item.id = id;
            item.name = oneOf(namePool());
            item.category = oneOf(categoryPool());
            item.createdAt = 1 + below(3);
            // Never earlier than createdAt. The narrow range, 1 to 3 plus at most 2, makes equal
            // timestamps on both sides common.
            item.updatedAt = item.createdAt + below(3);
            if (chance(15)) item.deletedAt = item.updatedAt;
            assignType(c, item);
            c.items.append(item);
            return;
        }
    }

    // Each draw advances this engine, so adding, removing or reordering a draw anywhere in the
    // class changes all contents generated after it.
    std::mt19937 m_rng;
    QList<QUuid> m_ids;
};

struct Triple {
    VaultContent base, local, remote;
};

// One generator serves all triples, so randomTriples(200) returns the first 200 of
// randomTriples(300), and a failing triple comes back on the next run.
QList<Triple> randomTriples(int count) {
    Generator gen(20261217);
    QList<Triple> out;
    for (int i = 0; i < count; ++i) {
        Triple t;
        t.base = gen.base();
        // The separate statements fix the order of the draws. As arguments of one call, the two
        // sides could be evaluated in either order.
        t.local = gen.mutate(t.base);
        t.remote = gen.mutate(t.base);
        out.append(t);
    }
    return out;
}

// Ignores kind and typeID, because the merge may adapt both to the merged types without losing any
// of the user's edit. The second item is a copy, so it can be overwritten before the comparison.
bool sameApartFromKind(const VaultItem& a, VaultItem b) {
    b.kind = a.kind;
    b.typeID = a.typeID;
    return a == b;
}

// The pointer leads into the list, so it holds only while that list lives and stays unchanged.
const VaultItem* findByID(const QList<VaultItem>& items, const QUuid& id) {
    for (const VaultItem& i : items)
        if (i.id == id) return &i;
    return nullptr;
}

const ItemType* findType(const QList<ItemType>& types, const QString& id) {
    for (const ItemType& t : types)
        if (VaultText::equal(t.id, id)) return &t;
    return nullptr;
}

// Both sides changed one type to canonically equal names but different kinds: the remote one wins by rule,
// so swapping the sides legitimately changes the result.
bool hasKindTie(const Triple& t) {
    for (const ItemType& l : t.local.types) {
        const ItemType* r = findType(t.remote.types, l.id);
        const ItemType* b = findType(t.base.types, l.id);
        // Skips types the remote side lacks, types equal on both sides, and types where one side
        // still matches the base, as then only one side changed. A type missing from the base but
        // added on both sides counts as changed on both.
        if (!r || l == *r || (b && (l == *b || *r == *b))) continue;
        if (VaultText::equal(l.name, r->name)) return true;
    }
    return false;
}

} // namespace

// Qt Test runs the private slots in turn. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once for each row.
class VaultMergeTest : public QObject {
    Q_OBJECT
private slots:
    void canonicalJsonSortsKeys_data() {
        QTest::addColumn<VaultItem>("item");
        QTest::addColumn<QByteArray>("expected");
        // Pins the exact bytes: keys in sorted order, slashes escaped as \/, Chinese text left as
        // plain UTF-8. An unset typeID or deletedAt leaves out its key, while an empty tags text
        // is written as "".
        QTest::newRow("live login without type id")
            << sampleItem()
            << QByteArray(R"({"category":"工作办公","createdAt":1000.5,"id":"0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9",)"
                          "\"kind\":\"登录账号\",\"name\":\"邮箱\",\"notes\":\"第一行\\n第二行\",\"password\":\"p\\/"
                          "ss\\\"w\",\"tags\":\"\","
                          R"("updatedAt":2000.25,"username":"me@example.com","website":"https:\/\/mail.example.com"})");
        QTest::newRow("trashed item with type id")
            << trashedApiItem()
            << QByteArray(
                   R"({"category":"开发工具","createdAt":1,"deletedAt":3000,)"
                   R"("id":"C0FFEE00-0000-4000-8000-000000000001","kind":"API 密钥","name":"令牌","notes":"",)"
                   R"("password":"sk-1","tags":"ci","typeID":"T-api","updatedAt":2,"username":"","website":""})");
    }
    void canonicalJsonSortsKeys() {
        QFETCH(VaultItem, item);
        QFETCH(QByteArray, expected);
        QCOMPARE(VaultMerge::canonicalJSON(item), expected);
    }

    void conflictCopyIdComesFromTheLosersContent_data() {
        QTest::addColumn<VaultItem>("item");
        QTest::addColumn<QString>("expectedID");
        // The ids are fixed because a copy's id follows from the item's content alone, so
        // repeating a merge yields the same copy and not a new one. Any change to the bytes it is
        // derived from shows up here.
        QTest::newRow("live login") << sampleItem() << QStringLiteral("26BA606C-A90B-507C-8E99-A1063E0E8D0B");
        QTest::newRow("trashed api key") << trashedApiItem() << QStringLiteral("FBD1C6FD-FADB-5C34-BFB8-E51C49CB49B0");
    }
    void conflictCopyIdComesFromTheLosersContent() {
        QFETCH(VaultItem, item);
        QFETCH(QString, expectedID);
        const VaultItem copy = VaultMerge::conflictCopy(item);
        QCOMPARE(uuidText(copy.id), expectedID);
        QCOMPARE(copy.name, item.name + QStringLiteral("（冲突副本）"));
        // With id and name put back, the copy must equal the original, which shows that the
        // timestamps and the remaining fields are taken over unchanged.
        VaultItem rest = copy;
        rest.id = item.id;
        rest.name = item.name;
        QVERIFY(rest == item);
        QCOMPARE(copy.deletedAt, item.deletedAt);
    }

    void conflictCopyIdsCarryVersionAndVariantBits() {
        VaultItem item = sampleItem();
        QSet<QUuid> seen;
        for (int i = 0; i < 200; ++i) {
            // Steps of 0.125 are exact in a double, so the stamps from 2000 to 2024.875 are 200
            // distinct values. Nothing else changes, so distinct ids prove that updatedAt feeds
            // into the id.
            item.updatedAt = 2000 + i * 0.125;
            const QByteArray bytes = VaultMerge::conflictCopy(item).id.toRfc4122();
            // The upper half of byte 6 holds the UUID version, 5, and the top two bits of byte 8
            // hold the variant, binary 10. In 26BA606C-A90B-507C-8E99-… these bytes are 0x50 and
            // 0x8E.
            QCOMPARE(quint8(bytes[6]) & 0xF0, 0x50);
            QCOMPARE(quint8(bytes[8]) & 0xC0, 0x80);
            seen.insert(VaultMerge::conflictCopy(item).id);
        }
        QCOMPARE(seen.size(), 200);
    }

    void idOrderIsTheUppercaseTextOrder() {
        // The ids differ in different groups and have high digits such as F, 8 and E, so a
        // comparison that reads a field as signed or swaps its bytes would disagree with the text
        // order.
        const QStringList texts = {QStringLiteral("FFFFFFFF-0000-4000-8000-000000000000"),
                                   QStringLiteral("00000000-FFFF-4000-8000-000000000000"),
                                   QStringLiteral("00000000-0000-4000-C000-000000000000"),
                                   QStringLiteral("00000000-0000-4000-8000-000000000001"),
                                   QStringLiteral("00000000-0000-E000-8000-000000000000"),
                                   QStringLiteral("80000000-0000-4000-8000-000000000000")};
        // Covers all 36 ordered pairs. An id paired with itself must give false on both sides, so
        // the order has to be strict.
        for (const QString& a : texts)
            for (const QString& b : texts)
                QCOMPARE(VaultMerge::idPrecedes(*parseUuidText(a), *parseUuidText(b)), a < b);
    }

    void textOrder_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        // Two flags tell equality from order: both are false when neither text comes before the
        // other.
        QTest::addColumn<bool>("aFirst");
        QTest::addColumn<bool>("bFirst");
        QTest::newRow("ascii") << QStringLiteral("Apple") << QStringLiteral("apple") << true << false;
        QTest::newRow("prefix first") << QStringLiteral("工作") << QStringLiteral("工作（2）") << true << false;
        QTest::newRow("canonically equal")
            << QStringLiteral("caf\u00e9") << QStringLiteral("cafe\u0301") << false << false;
        // UTF-8 order: U+FF01 (EF BC 81) before U+1F600 (F0 9F 98 80), unlike UTF-16 code units.
        QTest::newRow("astral after fullwidth")
            << QStringLiteral("\uFF01") << QStringLiteral("\U0001F600") << true << false;
        // "e" with a combining accent composes to U+00E9, which is C3 A9 in UTF-8 and follows "f"
        // (66). Compared without composing, the plain "e" (65) would come first.
        QTest::newRow("composed form decides") << QStringLiteral("e\u0301") << QStringLiteral("f") << false << true;
    }
    void textOrder() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, aFirst);
        QFETCH(bool, bFirst);
        QCOMPARE(VaultMerge::textPrecedes(a, b), aFirst);
        QCOMPARE(VaultMerge::textPrecedes(b, a), bFirst);
    }

    void typeOrderPrefersTheBuiltInList() {
        // The position in this list decides first. "安全笔记" precedes "Wi-Fi" here although plain
        // text order would put the Latin name first.
        const QStringList preferred = {QStringLiteral("登录账号"), QStringLiteral("安全笔记"), QStringLiteral("Wi-Fi"),
                                       QStringLiteral("API 密钥")};
        QVERIFY(VaultMerge::precedes(QStringLiteral("安全笔记"), QStringLiteral("Wi-Fi"), preferred));
        QVERIFY(!VaultMerge::precedes(QStringLiteral("Wi-Fi"), QStringLiteral("安全笔记"), preferred));
        // A listed name precedes any unlisted one, even "A", which is a prefix of it and would win
        // in text order. The next two checks show that unlisted names fall back to text order.
        QVERIFY(VaultMerge::precedes(QStringLiteral("API 密钥"), QStringLiteral("A"), preferred));
        QVERIFY(VaultMerge::precedes(QStringLiteral("Z"), QStringLiteral("乙"), preferred));
        QVERIFY(!VaultMerge::precedes(QStringLiteral("乙"), QStringLiteral("Z"), preferred));
        QVERIFY(!VaultMerge::precedes(QStringLiteral("X"), QStringLiteral("X"), preferred));
    }

    void mapsKeepTheFirstOfAnID() {
        const VaultContent c = contentFrom(R"({"items":[{"id":"1","name":"First"},{"id":"2","name":"Other"},
            {"id":"1","name":"Second"}],"categories":[],"extraTypes":[{"id":"caf\u00e9","name":"一"},
            {"id":"cafe\u0301","name":"二"}]})");
        const VaultMerge::ItemMap items = VaultMerge::itemsByID(c.items);
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.value(idFrom(QStringLiteral("1"))).name, QStringLiteral("First"));
        const VaultMerge::TypeMap types = VaultMerge::typesByID(c.types);
        // Four built-in types plus one: the second spelling of "café" counts as the same id and is
        // dropped, and a lookup with that spelling finds the first entry.
        QCOMPARE(types.size(), size_t(5));
        QCOMPARE(types.at(QStringLiteral("cafe\u0301")).name, QStringLiteral("一"));
        // Gives one category per item without removing repeats, hence the same name twice. Sorting
        // keeps the check independent of the order in which the map yields its items.
        QStringList cats = VaultMerge::categories(items);
        cats.sort();
        QCOMPARE(cats, QStringList({QStringLiteral("个人生活"), QStringLiteral("个人生活")}));
    }

    void golden_data() {
        QTest::addColumn<QByteArray>("base");
        QTest::addColumn<QByteArray>("local");
        QTest::addColumn<QByteArray>("remote");
        QTest::addColumn<QByteArray>("expected");
        // When true, golden() also merges with the sides swapped and expects the same bytes.
        QTest::addColumn<bool>("symmetric");

        // The canonical forms agree in category, createdAt, id and kind, so the name decides:
        // "Alpha" sorts before "Beta" and keeps id 1.
        QTest::newRow("edited on both: smaller canonical JSON keeps the id, the other becomes a copy")
            << QByteArray(R"({"items":[{"id":"1","name":"邮箱"}],"categories":["个人生活"]})")
            << QByteArray(R"({"items":[{"id":"1","name":"Alpha","updatedAt":2}],"categories":["个人生活"]})")
            << QByteArray(R"({"items":[{"id":"1","name":"Beta","updatedAt":2}],"categories":["个人生活"]})")
            << QByteArray(R"({"items":[{"id":"1","name":"Alpha","updatedAt":2},
                {"id":"DB59CDD0-BDCB-5117-A34C-A5C2703D5A52","name":"Beta（冲突副本）","updatedAt":2}],
                "categories":["个人生活"]})")
            << true;
        // By bytes alone the edit would win, since its category "A工作" sorts before "个人生活". The row
        // shows that being trashed is looked at first. The category of the copy also joins the
        // merged list.
        QTest::newRow("trashed on one side beats an edit with smaller bytes; the edit becomes a live copy")
            << QByteArray(R"({"items":[{"id":"2","name":"Git"}],"categories":["个人生活"]})")
            << QByteArray(
                   R"({"items":[{"id":"2","name":"Git","deletedAt":5,"updatedAt":5}],"categories":["个人生活"]})")
            << QByteArray(R"({"items":[{"id":"2","name":"GitHub","category":"A工作","updatedAt":3}],
                "categories":["个人生活"]})")
            << QByteArray(R"({"items":[{"id":"2","name":"Git","deletedAt":5,"updatedAt":5},
                {"id":"DFE65880-AE39-5AED-B898-D59A066F6AB9","name":"GitHub（冲突副本）","category":"A工作","updatedAt":3}],
                "categories":["A工作","个人生活"]})")
            << true;
        QTest::newRow("deleted for good against an edit: only a copy of the edit survives")
            << QByteArray(R"({"items":[{"id":"3","name":"Home"}],"categories":["个人生活"]})")
            << QByteArray(R"({"items":[],"categories":["个人生活"]})")
            << QByteArray(R"({"items":[{"id":"3","name":"Home2","updatedAt":4}],"categories":["个人生活"]})")
            << QByteArray(R"({"items":[{"id":"FC474F79-C118-5893-886B-9F7553BA7EA7","name":"Home2（冲突副本）",
                "updatedAt":4}],"categories":["个人生活"]})")
            << true;
        // The copy of the losing "Beta" gets the id DB59CDD0-…, which sorts after item 1 and was deleted for good
        // on the remote side: deciding that id afterwards removes the copy made moments before.
        QTest::newRow("a conflict copy whose id comes up later in the order is decided again")
            << QByteArray(R"({"items":[{"id":"1","name":"邮箱"},
                {"id":"DB59CDD0-BDCB-5117-A34C-A5C2703D5A52","name":"Beta（冲突副本）","updatedAt":2}],
                "categories":["个人生活"]})")
            << QByteArray(R"({"items":[{"id":"1","name":"Alpha","updatedAt":2},
                {"id":"DB59CDD0-BDCB-5117-A34C-A5C2703D5A52","name":"Beta（冲突副本）","updatedAt":2}],
                "categories":["个人生活"]})")
            << QByteArray(R"({"items":[{"id":"1","name":"Beta","updatedAt":2}],"categories":["个人生活"]})")
            << QByteArray(R"({"items":[{"id":"1","name":"Alpha","updatedAt":2}],"categories":["个人生活"]})")
            << true;
        // Item 4 equals its base version on the remote side, so the local deletion stands. Item 5
        // is unknown to the base, so its absence on the local side is no deletion.
        QTest::newRow("deleted against unchanged is gone; added on one side is kept")
            << QByteArray(R"({"items":[{"id":"4","name":"Old"}],"categories":["个人生活"]})")
            << QByteArray(R"({"items":[],"categories":["个人生活"]})")
            << QByteArray(R"({"items":[{"id":"4","name":"Old"},{"id":"5","name":"New"}],"categories":["个人生活"]})")
            << QByteArray(R"({"items":[{"id":"5","name":"New"}],"categories":["个人生活"]})") << true;
        // With nothing in the base, an item missing from one side can only be an addition on the
        // other. The two versions of D first differ in the password, so "x" keeps the id and "y"
        // goes into the copy.
        QTest::newRow("empty base: one-sided items kept, identical once, differing ones conflict")
            << QByteArray(R"({"items":[],"categories":[]})")
            << QByteArray(R"({"items":[{"id":"A","name":"OnlyLocal"},{"id":"C","name":"Same"},
                {"id":"D","name":"D","password":"x"}],"categories":["个人生活"]})")
            << QByteArray(R"({"items":[{"id":"D","name":"D","password":"y"},{"id":"C","name":"Same"},
                {"id":"B","name":"OnlyRemote"}],"categories":["工作办公"]})")
            << QByteArray(R"({"items":[{"id":"A","name":"OnlyLocal"},{"id":"B","name":"OnlyRemote"},
                {"id":"C","name":"Same"},{"id":"D","name":"D","password":"x"},
                {"id":"6A685AD7-BF6A-5F93-90F1-05739F76A0BB","name":"D（冲突副本）","password":"y"}],
                "categories":["个人生活","工作办公"]})")
            << true;
        QTest::newRow("of two local items with one id only the first takes part")
            << QByteArray(R"({"items":[],"categories":[]})")
            << QByteArray(R"({"items":[{"id":"7","name":"First"},{"id":"7","name":"Second"}],"categories":[]})")
            << QByteArray(R"({"items":[],"categories":[]})")
            << QByteArray(R"({"items":[{"id":"7","name":"First"}],"categories":["个人生活"]})") << true;
        // The base name "工作" is a prefix of both new names and would sort first, but it takes no
        // part once both sides have changed it.
        QTest::newRow("type renamed on both sides: the name first in text order wins")
            << QByteArray(R"({"items":[],"categories":[],"extraTypes":[{"id":"T1","name":"工作"}]})")
            << QByteArray(R"({"items":[],"categories":[],"extraTypes":[{"id":"T1","name":"工作B"}]})")
            << QByteArray(R"({"items":[],"categories":[],"extraTypes":[{"id":"T1","name":"工作A"}]})")
            << QByteArray(R"({"items":[],"categories":[],"extraTypes":[{"id":"T1","name":"工作A"}]})") << true;
        // The only row that is not symmetric: with the sides swapped, the type without an explicit
        // kind would be the remote one and win.
        QTest::newRow("type with the same new name but different kinds: remote wins")
            << QByteArray(R"({"items":[],"categories":[],"extraTypes":[{"id":"T1","name":"工作"}]})")
            << QByteArray(R"({"items":[],"categories":[],"extraTypes":[{"id":"T1","name":"项目"}]})")
            << QByteArray(R"({"items":[],"categories":[],"extraTypes":[{"id":"T1","name":"项目","kind":"API 密钥"}]})")
            << QByteArray(R"({"items":[],"categories":[],"extraTypes":[{"id":"T1","name":"项目","kind":"API 密钥"}]})")
            << false;
        QTest::newRow("type deleted on one side comes back for the other side's item")
            << QByteArray(R"({"items":[],"categories":[],"extraTypes":[{"id":"T1","name":"项目","kind":"API 密钥"}]})")
            << QByteArray(R"({"items":[],"categories":[]})")
            << QByteArray(R"({"items":[{"id":"8","name":"Key","kind":"API 密钥","typeID":"T1"}],"categories":[],
                "extraTypes":[{"id":"T1","name":"项目","kind":"API 密钥"}]})")
            << QByteArray(R"({"items":[{"id":"8","name":"Key","kind":"API 密钥","typeID":"T1"}],
                "categories":["个人生活"],"extraTypes":[{"id":"T1","name":"项目","kind":"API 密钥"}]})")
            << true;
        // Neither side has the type any more, so the base is the only place that still knows the
        // name and kind for item 9.
        QTest::newRow("type deleted on both sides comes back from the base")
            << QByteArray(R"({"items":[],"categories":[],"extraTypes":[{"id":"T1","name":"项目","kind":"API 密钥"}]})")
            << QByteArray(R"({"items":[{"id":"9","name":"Key","kind":"API 密钥","typeID":"T1"}],"categories":[]})")
            << QByteArray(R"({"items":[],"categories":[]})")
            << QByteArray(R"({"items":[{"id":"9","name":"Key","kind":"API 密钥","typeID":"T1"}],
                "categories":["个人生活"],"extraTypes":[{"id":"T1","name":"项目","kind":"API 密钥"}]})")
            << true;
        // The type comes back as the local side spells its id, while item 10 keeps its own
        // spelling. The two still belong together because ids are compared canonically.
        QTest::newRow("type restored from the local side keeps the local spelling")
            << QByteArray(R"({"items":[],"categories":[],"extraTypes":[{"id":"caf\u00e9","name":"咖啡"}]})")
            << QByteArray(R"({"items":[],"categories":[],"extraTypes":[{"id":"cafe\u0301","name":"咖啡"}]})")
            << QByteArray(R"({"items":[{"id":"10","name":"Bar","typeID":"caf\u00e9"}],"categories":[]})")
            << QByteArray(R"({"items":[{"id":"10","name":"Bar","typeID":"caf\u00e9"}],"categories":["个人生活"],
                "extraTypes":[{"id":"cafe\u0301","name":"咖啡"}]})")
            << true;
        // The new type is named after the item's kind. "Wi-Fi" belongs to the built-in type and
        // "Wi-Fi（2）" to A-type, so the first free name is "Wi-Fi（3）".
        QTest::newRow("type id known on no side is created with the kind's name, numbered")
            << QByteArray(R"({"items":[],"categories":[]})")
            << QByteArray(R"({"items":[{"id":"A1","name":"路由器","kind":"Wi-Fi","typeID":"X-custom"}],
                "categories":[],"extraTypes":[{"id":"A-type","name":"Wi-Fi（2）","kind":"安全笔记"}]})")
            << QByteArray(R"({"items":[],"categories":[]})")
            << QByteArray(R"({"items":[{"id":"A1","name":"路由器","kind":"Wi-Fi","typeID":"X-custom"}],
                "categories":["个人生活"],"extraTypes":[{"id":"A-type","name":"Wi-Fi（2）","kind":"安全笔记"},
                {"id":"X-custom","name":"Wi-Fi（3）","kind":"Wi-Fi"}]})")
            << true;
        // In the order T-a, T-b, T-c, T-d the first keeps "工作" and the next two become （2） and
        // （3）. T-d was called "工作（2）" from the start, but T-b has taken that name by then, so it
        // gets a number of its own.
        QTest::newRow("types of one name are numbered in type order")
            << QByteArray(R"({"items":[],"categories":[]})")
            << QByteArray(
                   R"({"items":[],"categories":[],"extraTypes":[{"id":"T-d","name":"工作（2）","kind":"API 密钥"},
                {"id":"T-a","name":"工作"}]})")
            << QByteArray(R"({"items":[],"categories":[],"extraTypes":[{"id":"T-c","name":"工作","kind":"安全笔记"},
                {"id":"T-b","name":"工作"}]})")
            << QByteArray(R"({"items":[],"categories":[],"extraTypes":[{"id":"T-a","name":"工作"},
                {"id":"T-b","name":"工作（2）"},{"id":"T-c","name":"工作（3）","kind":"安全笔记"},
                {"id":"T-d","name":"工作（2）（2）","kind":"API 密钥"}]})")
            << true;
        // Item 12 exists only on the remote side, with the old kind, and still ends up with the
        // new one. Its updatedAt stays at 1, so adapting the kind does not count as an edit.
        QTest::newRow("type kind changed on the winning side: its items take the new kind")
            << QByteArray(R"({"items":[{"id":"11","name":"Key","typeID":"T1"}],"categories":[],
                "extraTypes":[{"id":"T1","name":"项目"}]})")
            << QByteArray(R"({"items":[{"id":"11","name":"Key","kind":"API 密钥","typeID":"T1"}],"categories":[],
                "extraTypes":[{"id":"T1","name":"项目","kind":"API 密钥"}]})")
            << QByteArray(R"({"items":[{"id":"11","name":"Key","typeID":"T1"},{"id":"12","name":"Key2","typeID":"T1"}],
                "categories":[],"extraTypes":[{"id":"T1","name":"项目"}]})")
            << QByteArray(R"({"items":[{"id":"11","name":"Key","kind":"API 密钥","typeID":"T1"},
                {"id":"12","name":"Key2","kind":"API 密钥","typeID":"T1"}],"categories":["个人生活"],
                "extraTypes":[{"id":"T1","name":"项目","kind":"API 密钥"}]})")
            << true;
        // The expected content has no "types" key and therefore the built-in list, so the merge
        // must supply those types even when no input has them.
        QTest::newRow("all three empty, no types at all") << QByteArray(R"({"items":[],"categories":[],"types":[]})")
                                                          << QByteArray(R"({"items":[],"categories":[],"types":[]})")
                                                          << QByteArray(R"({"items":[],"categories":[],"types":[]})")
                                                          << QByteArray(R"({"items":[],"categories":[]})") << true;
        QTest::newRow("all three empty, built-in types scrambled")
            << QByteArray(R"({"items":[],"categories":[]})")
            << QByteArray(R"({"items":[],"categories":[],"types":[{"id":"API 密钥","name":"API 密钥","kind":"API 密钥"},
                {"id":"Wi-Fi","name":"Wi-Fi","kind":"Wi-Fi"},{"id":"安全笔记","name":"安全笔记","kind":"安全笔记"},
                {"id":"登录账号","name":"登录账号"}]})")
            << QByteArray(R"({"items":[],"categories":[]})") << QByteArray(R"({"items":[],"categories":[]})") << true;
        // Both "工作办公" and "旅行" were removed locally. Item 13 still uses the first, so it stays,
        // while the unused "旅行" goes.
        QTest::newRow("category deleted on one side stays while an item uses it")
            << QByteArray(R"({"items":[],"categories":["个人生活","工作办公","旅行"]})")
            << QByteArray(R"({"items":[],"categories":["个人生活"]})")
            << QByteArray(R"({"items":[{"id":"13","name":"VPN","category":"工作办公"}],
                "categories":["个人生活","工作办公","旅行"]})")
            << QByteArray(
                   R"({"items":[{"id":"13","name":"VPN","category":"工作办公"}],"categories":["个人生活","工作办公"]})")
            << true;
        QTest::newRow("category added on both sides appears once, canonical spellings too")
            << QByteArray(R"({"items":[],"categories":["个人生活"]})")
            << QByteArray(R"({"items":[],"categories":["个人生活","旅行","caf\u00e9"]})")
            << QByteArray(R"({"items":[],"categories":["旅行","cafe\u0301","个人生活","旅行"]})")
            << QByteArray(R"({"items":[],"categories":["cafe\u0301","个人生活","旅行"]})") << true;
        // The login type now has the kind "安全笔记", which item E1 takes over. Having no type id, E1
        // then belongs to the type named by that kind, which exists and has the matching kind.
        QTest::newRow("built-in type with another kind: item without type id moves to its new kind's type")
            << QByteArray(R"({"items":[],"categories":[]})")
            << QByteArray(R"({"items":[],"categories":[],"types":[{"id":"登录账号","name":"登录账号","kind":"安全笔记"},
                {"id":"安全笔记","name":"安全笔记","kind":"安全笔记"},{"id":"Wi-Fi","name":"Wi-Fi","kind":"Wi-Fi"},
                {"id":"API 密钥","name":"API 密钥","kind":"API 密钥"}]})")
            << QByteArray(R"({"items":[{"id":"E1","name":"Mail"}],"categories":[]})")
            << QByteArray(R"({"items":[{"id":"E1","name":"Mail","kind":"安全笔记"}],"categories":["个人生活"],
                "types":[{"id":"登录账号","name":"登录账号","kind":"安全笔记"},
                {"id":"安全笔记","name":"安全笔记","kind":"安全笔记"},{"id":"Wi-Fi","name":"Wi-Fi","kind":"Wi-Fi"},
                {"id":"API 密钥","name":"API 密钥","kind":"API 密钥"}]})")
            << true;
        // Here the type "安全笔记" was removed, so the new kind alone would lead E1 nowhere. It gets
        // an explicit type id that holds it at the login type.
        QTest::newRow("built-in type with another kind and its kind's type missing: item keeps its type")
            << QByteArray(R"({"items":[],"categories":[]})")
            << QByteArray(R"({"items":[],"categories":[],"types":[{"id":"登录账号","name":"登录账号","kind":"安全笔记"},
                {"id":"Wi-Fi","name":"Wi-Fi","kind":"Wi-Fi"},{"id":"API 密钥","name":"API 密钥","kind":"API 密钥"}]})")
            << QByteArray(R"({"items":[{"id":"E1","name":"Mail"}],"categories":[]})")
            << QByteArray(R"({"items":[{"id":"E1","name":"Mail","kind":"安全笔记","typeID":"登录账号"}],
                "categories":["个人生活"],"types":[{"id":"登录账号","name":"登录账号","kind":"安全笔记"},
                {"id":"Wi-Fi","name":"Wi-Fi","kind":"Wi-Fi"},{"id":"API 密钥","name":"API 密钥","kind":"API 密钥"}]})")
            << true;
        // Item E2 needs the removed type and so brings it back. The expected result has E1 there
        // too, without a type id, so restored types must already count when E1 is placed.
        QTest::newRow("built-in type with another kind, its kind's type restored for a note: item moves there")
            << QByteArray(R"({"items":[],"categories":[]})")
            << QByteArray(R"({"items":[],"categories":[],"types":[{"id":"登录账号","name":"登录账号","kind":"安全笔记"},
                {"id":"Wi-Fi","name":"Wi-Fi","kind":"Wi-Fi"},{"id":"API 密钥","name":"API 密钥","kind":"API 密钥"}]})")
            << QByteArray(R"({"items":[{"id":"E1","name":"Mail"},{"id":"E2","name":"Memo","kind":"安全笔记"}],
                "categories":[]})")
            << QByteArray(R"({"items":[{"id":"E1","name":"Mail","kind":"安全笔记"},
                {"id":"E2","name":"Memo","kind":"安全笔记"}],"categories":["个人生活"],
                "types":[{"id":"登录账号","name":"登录账号","kind":"安全笔记"},
                {"id":"安全笔记","name":"安全笔记","kind":"安全笔记"},
                {"id":"Wi-Fi","name":"Wi-Fi","kind":"Wi-Fi"},{"id":"API 密钥","name":"API 密钥","kind":"API 密钥"}]})")
            << true;
        // The type "安全笔记" exists but has the kind "Wi-Fi", so moving E1 there would again leave
        // kind and type apart. As with the missing type, an explicit type id settles it.
        QTest::newRow("built-in type with another kind and its kind's type of a third kind: item keeps its type")
            << QByteArray(R"({"items":[],"categories":[]})")
            << QByteArray(R"({"items":[],"categories":[],"types":[{"id":"登录账号","name":"登录账号","kind":"安全笔记"},
                {"id":"安全笔记","name":"安全笔记","kind":"Wi-Fi"},{"id":"Wi-Fi","name":"Wi-Fi","kind":"Wi-Fi"},
                {"id":"API 密钥","name":"API 密钥","kind":"API 密钥"}]})")
            << QByteArray(R"({"items":[{"id":"E1","name":"Mail"}],"categories":[]})")
            << QByteArray(R"({"items":[{"id":"E1","name":"Mail","kind":"安全笔记","typeID":"登录账号"}],
                "categories":["个人生活"],"types":[{"id":"登录账号","name":"登录账号","kind":"安全笔记"},
                {"id":"安全笔记","name":"安全笔记","kind":"Wi-Fi"},{"id":"Wi-Fi","name":"Wi-Fi","kind":"Wi-Fi"},
                {"id":"API 密钥","name":"API 密钥","kind":"API 密钥"}]})")
            << true;
        // Both sides added the same name and type in different spellings, which must give neither
        // a conflict copy nor a second type. The decomposed spelling is expected whichever side it
        // is on.
        QTest::newRow("canonically equal versions on both sides meet, whichever side spells them how")
            << QByteArray(R"({"items":[],"categories":[]})")
            << QByteArray(R"({"items":[{"id":"F","name":"caf\u00e9"}],"categories":[],
                "extraTypes":[{"id":"t\u00e9","name":"类"}]})")
            << QByteArray(R"({"items":[{"id":"F","name":"cafe\u0301"}],"categories":[],
                "extraTypes":[{"id":"te\u0301","name":"类"}]})")
            << QByteArray(R"({"items":[{"id":"F","name":"cafe\u0301"}],"categories":["个人生活"],
                "extraTypes":[{"id":"te\u0301","name":"类"}]})")
            << true;
    }
    void golden() {
        QFETCH(QByteArray, base);
        QFETCH(QByteArray, local);
        QFETCH(QByteArray, remote);
        QFETCH(QByteArray, expected);
        QFETCH(bool, symmetric);
        const VaultContent b = contentFrom(base.constData());
        const VaultContent l = contentFrom(local.constData());
        const VaultContent r = contentFrom(remote.constData());
        const VaultContent want = contentFrom(expected.constData());
        // Taken before the merge, so the later comparison shows whether merging altered its
        // inputs.
        const QByteArray lBytes = VaultJson::encode(l);
        const QByteArray rBytes = VaultJson::encode(r);

        const VaultContent result = VaultMerge::merge(b, l, r);
        // Comparing bytes makes the order of the lists and the exact spelling count, where a
        // canonical comparison would accept either spelling.
        QCOMPARE(VaultJson::encode(result), VaultJson::encode(want));
        QCOMPARE(VaultJson::encode(l), lBytes);
        QCOMPARE(VaultJson::encode(r), rBytes);
        // A second run must give the same bytes, so nothing may carry over from one merge to the
        // next.
        QCOMPARE(VaultJson::encode(VaultMerge::merge(b, l, r)), VaultJson::encode(want));
        if (symmetric) QCOMPARE(VaultJson::encode(VaultMerge::merge(b, r, l)), VaultJson::encode(want));
    }

    void mergedContentThatBreaksTheIntegrityRulesIsRejected_data() {
        QTest::addColumn<QByteArray>("local");
        QTest::newRow("blank type name") << QByteArray(
            R"({"items":[],"categories":[],"extraTypes":[{"id":"T9","name":" \n"}]})");
        QTest::newRow("empty type id") << QByteArray(
            R"({"items":[],"categories":[],"extraTypes":[{"id":"","name":"空"}]})");
    }
    void mergedContentThatBreaksTheIntegrityRulesIsRejected() {
        QFETCH(QByteArray, local);
        const VaultContent b = contentFrom(R"({"items":[{"id":"1","name":"A"}],"categories":["个人生活"]})");
        const VaultContent l = contentFrom(local.constData());
        const QByteArray before = VaultJson::encode(l);
        try {
            // The base also serves as the remote side, so the faulty type is the only change to it
            // and has to reach the result, where the integrity check must stop it.
            VaultMerge::merge(b, l, b);
            QFAIL("the merge returned a content that breaks the integrity rules");
        } catch (const VaultError& e) {
            QCOMPARE(e.errorCase(), VaultError::invalidFormat);
        }
        // Local must be intact after the failure as well.
        QCOMPARE(VaultJson::encode(l), before);
    }

    void timestampJsonCannotHoldFailsWithTheWritersError() {
        const VaultContent b = contentFrom(R"({"items":[],"categories":[]})");
        VaultContent l = contentFrom(R"({"items":[{"id":"1","name":"A"}],"categories":[]})");
        // Set after decoding because JSON has no notation for infinity. The item meets no
        // conflict, yet the merge must fail, and with JsonWriteError rather than a VaultError.
        l.items[0].updatedAt = std::numeric_limits<double>::infinity();
        QVERIFY_THROWS_EXCEPTION(JsonWriteError, VaultMerge::merge(b, l, b));
    }

    void resultReadsBackAsTheSameContent() {
        for (const Triple& t : randomTriples(300)) {
            const VaultContent result = VaultMerge::merge(t.base, t.local, t.remote);
            const QByteArray bytes = VaultJson::encode(result);
            // Decoding and encoding again must give the same bytes, so a merged content can be
            // stored and read back without a change.
            QCOMPARE(VaultJson::encode(VaultJson::decodeContent(bytes)), bytes);
        }
    }

    void randomTriplesAreValidInputs() {
        for (const Triple& t : randomTriples(300)) {
            // Guards the generator: the other properties mean something only for contents that
            // pass the check. No return value is looked at, so a broken content has to show itself
            // through an exception.
            t.base.checkIntegrity();
            t.local.checkIntegrity();
            t.remote.checkIntegrity();
        }
    }

    void mergingAContentWithItselfKeepsItsItems() {
        for (const Triple& t : randomTriples(300)) {
            const VaultContent result = VaultMerge::merge(t.local, t.local, t.local);
            // Only the items are compared, since the merge may put types and categories in its own
            // order or add categories that items use.
            QCOMPARE(result.items, sortedByID(t.local.items));
        }
    }

    void aChangeOnOneSideOnlyIsTakenAsItIs() {
        for (const Triple& t : randomTriples(300)) {
            // The unchanged side must neither win nor cause a conflict copy, so edits, deletions
            // and additions of the other side all come through as they are.
            QCOMPARE(VaultMerge::merge(t.base, t.local, t.base).items, sortedByID(t.local.items));
            QCOMPARE(VaultMerge::merge(t.base, t.base, t.remote).items, sortedByID(t.remote.items));
        }
    }

    void swappingTheSidesGivesTheSameBytes() {
        int compared = 0;
        for (const Triple& t : randomTriples(300)) {
            if (hasKindTie(t)) continue;
            const QByteArray forward = VaultJson::encode(VaultMerge::merge(t.base, t.local, t.remote));
            const QByteArray backward = VaultJson::encode(VaultMerge::merge(t.base, t.remote, t.local));
            QCOMPARE(backward, forward);
            ++compared;
        }
        // Of the 300 triples more than 250 must really have been compared. Otherwise a filter that
        // skips too much would let the test pass without checking anything.
        QVERIFY2(compared > 250, qPrintable(QString::number(compared)));
    }

    void noEditIsLost() {
        int copies = 0;
        for (const Triple& t : randomTriples(300)) {
            const VaultContent result = VaultMerge::merge(t.base, t.local, t.remote);
            const VaultMerge::ItemMap base = VaultMerge::itemsByID(t.base.items);
            const VaultMerge::ItemMap local = VaultMerge::itemsByID(t.local.items);
            const VaultMerge::ItemMap remote = VaultMerge::itemsByID(t.remote.items);
            for (const VaultMerge::ItemMap* side : {&local, &remote}) {
                const VaultMerge::ItemMap& other = side == &local ? remote : local;
                for (const VaultItem& version : *side) {
                    const VaultItem* kept = findByID(result.items, version.id);
                    // An id present on both sides must survive, whichever version wins it. Only an
                    // id missing from one side may vanish.
                    if (other.contains(version.id)) QVERIFY(kept);
                    // A version equal to the base carries no edit, so the other side may replace
                    // or delete it. The contains() call comes first because value() returns a
                    // default item for an unknown id.
                    if (base.contains(version.id) && base.value(version.id) == version) continue;
                    if (kept && sameApartFromKind(version, *kept)) continue;
                    // This version was edited but did not keep its id, so its content must live on
                    // as a conflict copy. The expected id is computed from the version as its side
                    // held it, before any change of kind.
                    const VaultItem copy = VaultMerge::conflictCopy(version);
                    const VaultItem* copied = findByID(result.items, copy.id);
                    QVERIFY2(copied && sameApartFromKind(copy, *copied), qPrintable(uuidText(version.id)));
                    ++copies;
                }
            }
        }
        // Makes sure the triples really produced conflicts. With no copies the check above would
        // never have run.
        QVERIFY(copies > 20);
    }

    void resultIsTheSameWhateverTheHashSeed() {
        const QList<Triple> triples = randomTriples(200);
        QList<QByteArray> first;
        // With a fixed seed a QHash has a repeatable iteration order, and after the reset a random
        // one. Equal bytes from both passes show that the merge does not depend on the order in
        // which its hash maps are walked.
        QHashSeed::setDeterministicGlobalSeed();
        for (const Triple& t : triples)
            first.append(VaultJson::encode(VaultMerge::merge(t.base, t.local, t.remote)));
        QHashSeed::resetRandomGlobalSeed();
        for (qsizetype i = 0; i < triples.size(); ++i) {
            const Triple& t = triples[i];
            QCOMPARE(VaultJson::encode(VaultMerge::merge(t.base, t.local, t.remote)), first[i]);
        }
    }
};

// Runs with a QCoreApplication only, so no display is needed. The moc include below belongs here
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(VaultMergeTest)
#include "tst_vaultmerge.moc"
