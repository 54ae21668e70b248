/*
 * Converts vault content, single items and single types to JSON and back, and holds the rules that
 * decoded content must meet. Encoding walks the structures and feeds a JsonWriter. Decoding runs
 * one cursor over the input bytes: an object's known members are gathered into an array of Field
 * slots, and a typed value is built from them once the object has closed. Syntax errors end the
 * read at once, while a wrongly typed list element is held back until the document has been read
 * to its end. Whole content then goes through checkIntegrity; a lone item or type does not.
 */
#include "vault/VaultContent.h"

#include "vault/JsonWriter.h"
#include "vault/VaultError.h"
#include "vault/VaultText.h"

#include "vault/StrictJson.h"

#include <QSet>
#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

// Serves both as an element of the content's "types" array and as the whole document of
// encode(ItemType), so it writes a complete object of its own.
void writeType(JsonWriter& w, const ItemType& t)
{
    w.beginObject();
    w.key("id");
    w.string(t.id);
    w.key("name");
    w.string(t.name);
    w.key("kind");
    w.string(ItemKinds::rawValue(t.kind));
    w.endObject();
}

// The member names must agree with itemKeys: the reader skips a name it does not know and would
// then report the required one as missing.
void writeItem(JsonWriter& w, const VaultItem& i)
{
    w.beginObject();
    w.key("id");
    w.string(uuidText(i.id));
    w.key("name");
    w.string(i.name);
    w.key("username");
    w.string(i.username);
    w.key("password");
    w.string(i.password);
    w.key("website");
    w.string(i.website);
    w.key("notes");
    w.string(i.notes);
    w.key("category");
    w.string(i.category);
    w.key("tags");
    w.string(i.tags);
    w.key("kind");
    w.string(ItemKinds::rawValue(i.kind));
    // An unset optional is left out rather than written as null; itemFrom reads both forms back as
    // unset.
    if (i.typeID) {
        w.key("typeID");
        w.string(*i.typeID);
    }
    if (i.deletedAt) {
        w.key("deletedAt");
        w.number(*i.deletedAt);
    }
    w.key("createdAt");
    w.number(i.createdAt);
    w.key("updatedAt");
    w.number(i.updatedAt);
    w.endObject();
}

// Reports well-formed JSON of the wrong shape. Inside a list this error is caught and kept, unlike
// MalformedJson, so it may be thrown only once the cursor has passed the offending value.
[[noreturn]] void structureError(const QString& what) { throw JsonReadError(what); }

// Text that is not JSON: nothing after it can be read.
class MalformedJson : public JsonReadError {
public:
    using JsonReadError::JsonReadError;
};

// Deepest nesting of arrays and objects a document may use; unknown members may nest up to it.
constexpr int maximumDepth = 1024;

// The last value given in an object for one key the reader knows; read on when the object is complete, so that a
// repeated key counts with its last value only.
struct Field {
    // "other" stands for true, false, arrays and objects, none of which a known scalar member
    // accepts.
    enum Kind { missing, null, string, number, other } kind = missing;
    // Holds pointers to the string's characters and not a QString, so a member that is later
    // overridden is not converted to text.
    StrictJsonReader::String text;
    double value = 0;
};

// The enumerators index both itemKeys and the Field array of an item, so their order must match
// the order of the names below. The last one is the count that sizes both arrays.
enum ItemKey {
    itemID,
    itemName,
    itemUsername,
    itemPassword,
    itemWebsite,
    itemNotes,
    itemCategory,
    itemTags,
    itemKind,
    itemTypeID,
    itemDeletedAt,
    itemCreatedAt,
    itemUpdatedAt,
    itemKeyCount
};
constexpr QLatin1StringView itemKeys[itemKeyCount] = {
    QLatin1StringView("id"),        QLatin1StringView("name"),      QLatin1StringView("username"),
    QLatin1StringView("password"),  QLatin1StringView("website"),   QLatin1StringView("notes"),
    QLatin1StringView("category"),  QLatin1StringView("tags"),      QLatin1StringView("kind"),
    QLatin1StringView("typeID"),    QLatin1StringView("deletedAt"), QLatin1StringView("createdAt"),
    QLatin1StringView("updatedAt"),
};

enum TypeKey { typeID, typeName, typeKind, typeKeyCount };
constexpr QLatin1StringView typeKeys[typeKeyCount] = {QLatin1StringView("id"), QLatin1StringView("name"),
                                                      QLatin1StringView("kind")};

enum ContentKey { contentItems, contentCategories, contentTypes, contentKeyCount };
constexpr QLatin1StringView contentKeys[contentKeyCount] = {QLatin1StringView("items"), QLatin1StringView("categories"),
                                                            QLatin1StringView("types")};

// The index of `key` among `names`, or -1.
template <int N> int keyIndex(const StrictJsonReader::String& key, const QLatin1StringView (&names)[N])
{
    if (key.escaped) {
        const QString text = StrictJsonReader::text(key);
        for (int i = 0; i < N; ++i)
            if (text == names[i]) return i;
        return -1;
    }
    // Without escapes the raw bytes are the key, and the names are plain ASCII, so a length check
    // and memcmp decide without building a QString.
    const qsizetype length = key.end - key.begin;
    for (int i = 0; i < N; ++i)
        if (names[i].size() == length && std::memcmp(names[i].data(), key.begin, size_t(length)) == 0) return i;
    return -1;
}

// Absent, null and wrongly typed members all end in the same error, since "missing" is just
// another kind that is not "string".
QString requiredString(const Field& f, QLatin1StringView key)
{
    if (f.kind != Field::string) structureError(QStringLiteral("key \"%1\" missing or not a string").arg(key));
    return StrictJsonReader::text(f.text);
}

double requiredNumber(const Field& f, QLatin1StringView key)
{
    if (f.kind != Field::number) structureError(QStringLiteral("key \"%1\" missing or not a number").arg(key));
    return f.value;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The 8-4-4-4-12 form straight from the bytes of an unescaped string; anything else through the text.
std::optional<QUuid> uuidFrom(const StrictJsonReader::String& s)
{
    // The loop below reads exactly 36 raw bytes, so an escaped string or another length has to
    // leave here. The general parser decides whether such text is still a UUID.
    if (s.escaped || s.end - s.begin != 36) return parseUuidText(StrictJsonReader::text(s));
    uchar bytes[16];
    int n = 0;
    // The groups have even lengths (8, 4, 4, 4, 12), so a pair of digits starting at i does not
    // straddle a dash and the last pair is 34 and 35. That gives 32 digits, which fill the 16
    // bytes exactly.
    for (int i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s.begin[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexDigit(s.begin[i]);
        const int low = hexDigit(s.begin[i + 1]);
        // Must come before the shift, because hexDigit returns -1 for a non-digit. With valid
        // digits "7f" gives 7 << 4 | 15 = 127.
        if (high < 0 || low < 0) return std::nullopt;
        bytes[n++] = uchar(high << 4 | low);
        i += 2;
    }
    return QUuid::fromRfc4122(QByteArrayView(bytes, 16));
}

ItemKind requiredKind(const Field& f)
{
    // Shortcut for an unescaped string: its bytes are compared with the four raw values, encoded
    // once on first use. A string that matches none falls through to fromRawValue, which also
    // handles the escaped spelling; other kinds of value fail in requiredString.
    if (f.kind == Field::string && !f.text.escaped) {
        static constexpr ItemKind kinds[] = {ItemKind::login, ItemKind::note, ItemKind::wifi, ItemKind::api};
        static const QByteArray raw[] = {ItemKinds::rawValue(kinds[0]).toUtf8(), ItemKinds::rawValue(kinds[1]).toUtf8(),
                                         ItemKinds::rawValue(kinds[2]).toUtf8(), ItemKinds::rawValue(kinds[3]).toUtf8()};
        const QByteArrayView text(f.text.begin, f.text.end - f.text.begin);
        for (int i = 0; i < 4; ++i)
            if (text == raw[i]) return kinds[i];
    }
    const auto kind = ItemKinds::fromRawValue(requiredString(f, QLatin1StringView("kind")));
    if (!kind) structureError(QStringLiteral("unknown kind"));
    return *kind;
}

ItemType typeFrom(const Field (&f)[typeKeyCount])
{
    ItemType t;
    t.id = requiredString(f[typeID], typeKeys[typeID]);
    t.name = requiredString(f[typeName], typeKeys[typeName]);
    t.kind = requiredKind(f[typeKind]);
    return t;
}

// Runs after the whole object was read, so the order of members in the input has no effect. The
// checks go in the order below, and the first failing one determines the error reported.
VaultItem itemFrom(const Field (&f)[itemKeyCount])
{
    VaultItem i;
    if (f[itemID].kind != Field::string) structureError(QStringLiteral("key \"id\" missing or not a string"));
    const auto id = uuidFrom(f[itemID].text);
    if (!id) structureError(QStringLiteral("invalid UUID"));
    i.id = *id;
    i.name = requiredString(f[itemName], itemKeys[itemName]);
    i.username = requiredString(f[itemUsername], itemKeys[itemUsername]);
    i.password = requiredString(f[itemPassword], itemKeys[itemPassword]);
    i.website = requiredString(f[itemWebsite], itemKeys[itemWebsite]);
    i.notes = requiredString(f[itemNotes], itemKeys[itemNotes]);
    i.category = requiredString(f[itemCategory], itemKeys[itemCategory]);
    i.tags = requiredString(f[itemTags], itemKeys[itemTags]);
    i.kind = requiredKind(f[itemKind]);
    const Field& typeIDField = f[itemTypeID];
    // Absent and null both leave the optional unset, but a present value of another type is an
    // error and is not quietly dropped.
    if (typeIDField.kind != Field::missing && typeIDField.kind != Field::null) {
        if (typeIDField.kind != Field::string) structureError(QStringLiteral("typeID is not a string"));
        i.typeID = StrictJsonReader::text(typeIDField.text);
    }
    const Field& deletedAt = f[itemDeletedAt];
    if (deletedAt.kind != Field::missing && deletedAt.kind != Field::null) {
        if (deletedAt.kind != Field::number) structureError(QStringLiteral("deletedAt is not a number"));
        i.deletedAt = deletedAt.value;
    }
    i.createdAt = requiredNumber(f[itemCreatedAt], itemKeys[itemCreatedAt]);
    i.updatedAt = requiredNumber(f[itemUpdatedAt], itemKeys[itemUpdatedAt]);
    return i;
}

// One of the content's lists as its key last gave it: the list, or why it is not one.
template <typename T> struct ListMember {
    // For "array", `error` may also be set; the list then lacks the failed elements and must not
    // be used.
    enum Kind { missing, null, array, notArray } kind = missing;
    QList<T> list;
    std::optional<QString> error;
};

// Reads vault content, items and types straight from the JSON text with the strict reader. Malformed JSON and a
// value of the wrong type fail with JsonReadError; every string keeps every character, and a number too small for
// a double reads as zero.
class ContentReader {
public:
    // Keeps a pointer into `json` for error positions, so the byte array must outlive the reader
    // and stay unchanged while it is in use.
    explicit ContentReader(const QByteArray& json)
        : m_begin(json.constData())
        , m_r(json)
    {
        m_r.readUnderflowAsZero();
    }

    VaultContent content()
    {
        // Results are held here and judged after the document has ended. A repeated key thus
        // replaces the earlier value along with its error: {"items":5,"items":[]} passes as far as
        // items are concerned. It also means that a syntax error further on wins over a wrongly
        // shaped list.
        ListMember<VaultItem> items;
        ListMember<QString> categories;
        ListMember<ItemType> types;
        document([&](int depth) {
            object(depth, [&](const StrictJsonReader::String& key, int valueDepth) {
                switch (keyIndex(key, contentKeys)) {
                case contentItems: items = list<VaultItem>(valueDepth, [this](int d) { return this->item(d); }); break;
                case contentCategories:
                    categories = list<QString>(valueDepth, [this](int d) { return this->category(d); });
                    break;
                case contentTypes: types = list<ItemType>(valueDepth, [this](int d) { return this->type(d); }); break;
                default: skip(valueDepth);
                }
            });
        });
        VaultContent content;
        content.items = required(std::move(items), contentKeys[contentItems]);
        content.categories = required(std::move(categories), contentKeys[contentCategories]);
        // "types" may be absent or null, and the defaults then stand in. An empty array is not
        // replaced: it passes here and is turned down by checkIntegrity in decodeContent.
        if (types.kind == ListMember<ItemType>::missing || types.kind == ListMember<ItemType>::null) {
            content.types = ItemType::defaults();
        } else {
            if (types.kind != ListMember<ItemType>::array) structureError(QStringLiteral("types is not an array"));
            if (types.error) structureError(*types.error);
            content.types = std::move(types.list);
        }
        return content;
    }

    VaultItem singleItem()
    {
        std::optional<VaultItem> result;
        // document() either runs the body, which sets the result, or throws, so the optional holds
        // a value when it is dereferenced below.
        document([&](int depth) { result = item(depth); });
        return std::move(*result);
    }

    ItemType singleType()
    {
        std::optional<ItemType> result;
        document([&](int depth) { result = type(depth); });
        return std::move(*result);
    }

private:
    [[noreturn]] void malformed()
    {
        throw MalformedJson(QStringLiteral("malformed JSON at byte %1").arg(m_r.position() - m_begin));
    }

    void skip(int depth)
    {
        if (!m_r.skipValue(depth, maximumDepth)) malformed();
    }

    // The whole input as one object, read by `body` with the cursor on its "{".
    template <typename Body> void document(Body&& body)
    {
        m_r.skipByteOrderMark();
        m_r.skipSpace();
        // A top-level value that is no object is still read to the end, to tell the two errors
        // apart: "[1]" reports that an object was expected, while "[1" is malformed.
        if (m_r.peek() != '{') {
            skip(0);
            m_r.skipSpace();
            if (!m_r.atEnd()) malformed();
            structureError(QStringLiteral("expected an object"));
        }
        body(0);
        m_r.skipSpace();
        if (!m_r.atEnd()) malformed();
    }

    // The object at the cursor, `depth` containers around it; `member` reads each value.
    template <typename Member> void object(int depth, Member&& member)
    {
        // `depth` does not count this object, hence the + 1. The top-level object has depth 0 and
        // counts as level 1, so level 1024 is still accepted and level 1025 is malformed.
        if (depth + 1 > maximumDepth) malformed();
        m_r.take('{');
        m_r.skipSpace();
        if (m_r.take('}')) return;
        for (;;) {
            StrictJsonReader::String key;
            // Also rejects a trailing comma: after "," the loop returns here and a "}" is not a
            // quote.
            if (m_r.peek() != '"' || !m_r.string(key)) malformed();
            m_r.skipSpace();
            if (!m_r.take(':')) malformed();
            m_r.skipSpace();
            // The callback must consume the value completely, since the next step expects "}" or
            // "," at the cursor.
            member(key, depth + 1);
            m_r.skipSpace();
            if (m_r.take('}')) return;
            if (!m_r.take(',')) malformed();
            m_r.skipSpace();
        }
    }

    // Reads one value of whatever type into `f` and leaves the cursor after it. On a repeated key
    // the text or number of the earlier value may remain in `f`, which is why users must look at
    // `kind` first.
    void field(Field& f, int depth)
    {
        const char c = m_r.peek();
        if (c == '"') {
            f.kind = Field::string;
            if (!m_r.string(f.text)) malformed();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            f.kind = Field::number;
            const std::optional<double> n = m_r.number();
            if (!n) malformed();
            f.value = *n;
        } else {
            // One letter is enough to sort the value, as skip() still reads it and throws if it is
            // not well-formed.
            f.kind = c == 'n' ? Field::null : Field::other;
            skip(depth);
        }
    }

    // The object at the cursor read into `fields` by their keys; false, the value skipped, when it is no object.
    template <int N> bool fieldsOf(int depth, const QLatin1StringView (&keys)[N], Field (&fields)[N])
    {
        if (m_r.peek() != '{') {
            skip(depth);
            return false;
        }
        object(depth, [&](const StrictJsonReader::String& key, int valueDepth) {
            const int index = keyIndex(key, keys);
            if (index < 0)
                skip(valueDepth);
            else
                field(fields[index], valueDepth);
        });
        return true;
    }

    // A structure error leaves here only after the object, or whatever stood in its place, has
    // been consumed. list() relies on that to go on with the next element.
    VaultItem item(int depth)
    {
        Field fields[itemKeyCount];
        if (!fieldsOf(depth, itemKeys, fields)) structureError(QStringLiteral("item is not an object"));
        return itemFrom(fields);
    }

    ItemType type(int depth)
    {
        Field fields[typeKeyCount];
        if (!fieldsOf(depth, typeKeys, fields)) structureError(QStringLiteral("type is not an object"));
        return typeFrom(fields);
    }

    QString category(int depth)
    {
        Field f;
        field(f, depth);
        if (f.kind != Field::string) structureError(QStringLiteral("category is not a string"));
        return StrictJsonReader::text(f.text);
    }

    // The value at the cursor as a list of elements read by `element`. The whole value is read even after an
    // element of the wrong type, whose error is kept: a later value of the same key replaces it.
    template <typename T, typename Element> ListMember<T> list(int depth, Element&& element)
    {
        ListMember<T> result;
        // Going through field() consumes the value and separates null from the rest, which matters
        // for "types", where null selects the defaults.
        if (m_r.peek() != '[') {
            Field f;
            field(f, depth);
            result.kind = f.kind == Field::null ? ListMember<T>::null : ListMember<T>::notArray;
            return result;
        }
        result.kind = ListMember<T>::array;
        if (depth + 1 > maximumDepth) malformed();
        m_r.take('[');
        m_r.skipSpace();
        if (m_r.take(']')) return result;
        for (;;) {
            try {
                result.list.append(element(depth + 1));
            } catch (const MalformedJson&) {
                throw;
            } catch (const JsonReadError& e) {
                // The first error is the one reported. Later elements are still read, to find the
                // end of the array and any syntax error in them.
                if (!result.error) result.error = e.detail();
            }
            m_r.skipSpace();
            if (m_r.take(']')) return result;
            if (!m_r.take(',')) malformed();
            m_r.skipSpace();
        }
    }

    template <typename T> static QList<T> required(ListMember<T>&& m, QLatin1StringView key)
    {
        if (m.kind != ListMember<T>::array)
            structureError(QStringLiteral("key \"%1\" missing or not an array").arg(key));
        if (m.error) structureError(*m.error);
        return std::move(m.list);
    }

    const char* m_begin;
    StrictJsonReader m_r;
};
} // namespace

VaultContent VaultContent::empty() { return VaultContent{{}, {}, ItemType::defaults()}; }

// Checks items and types; categories are not looked at, so duplicate or empty ones pass.
void VaultContent::checkIntegrity() const
{
    const auto fail = [] { throw VaultError(VaultError::invalidFormat); };
    {
        // A set drops duplicates, so a size smaller than the list's means that two items share an
        // id.
        QSet<QUuid> ids;
        ids.reserve(items.size());
        for (const VaultItem& i : items) ids.insert(i.id);
        if (ids.size() != items.size()) fail();
    }
    if (types.isEmpty()) fail();
    {
        // Uniqueness follows CanonicalTextEqual and not QString's ==, so types whose ids or names
        // differ as strings but compare equal there count as duplicates.
        std::unordered_set<QString, CanonicalTextHash, CanonicalTextEqual> ids, names;
        for (const ItemType& t : types) {
            ids.insert(t.id);
            names.insert(t.name);
        }
        if (qsizetype(ids.size()) != types.size() || qsizetype(names.size()) != types.size()) fail();
    }
    // A name of nothing but blanks counts as empty, whereas the id is tested untrimmed.
    for (const ItemType& t : types)
        if (t.id.isEmpty() || VaultText::trimmed(t.name).isEmpty()) fail();
    for (const VaultItem& i : items) {
        const QString typeID = i.effectiveTypeID();
        bool found = false;
        for (const ItemType& t : types) {
            // The kind has to agree as well as the id: an item that refers to an existing type of
            // another kind fails.
            if (t.kind == i.kind && VaultText::equal(t.id, typeID)) {
                found = true;
                break;
            }
        }
        if (!found) fail();
    }
}

bool VaultContent::operator==(const VaultContent& other) const
{
    // The size comparison also guards the loop below, which indexes both category lists with the
    // same i. Order matters: the same categories in another order compare unequal.
    if (items != other.items || types != other.types || categories.size() != other.categories.size()) return false;
    for (qsizetype i = 0; i < categories.size(); ++i)
        if (!VaultText::equal(categories[i], other.categories[i])) return false;
    return true;
}

namespace VaultJson {

QByteArray encode(const VaultContent& content)
{
    // Sized once: three bytes per UTF-16 unit bound the common text, the room for the longest field's escapes
    // covers the rest.
    qsizetype units = 0, longest = 0;
    const auto count = [&](const QString& s) {
        units += s.size();
        longest = std::max(longest, s.size());
    };
    for (const VaultItem& i : content.items) {
        // Ids, kinds, dates and member names are not counted; the fixed 320 bytes per item or type
        // are there for them.
        for (const QString* s : {&i.name, &i.username, &i.password, &i.website, &i.notes, &i.category, &i.tags})
            count(*s);
        if (i.typeID) count(*i.typeID);
    }
    for (const QString& c : content.categories)
        count(c);
    for (const ItemType& t : content.types) {
        count(t.id);
        count(t.name);
    }
    JsonWriter w;
    w.reserve(3 * units + 6 * longest + 320 * (content.items.size() + content.types.size() + 1));
    w.beginObject();
    w.key("items");
    w.beginArray();
    for (const VaultItem& i : content.items) writeItem(w, i);
    w.endArray();
    w.key("categories");
    w.beginArray();
    for (const QString& c : content.categories) w.string(c);
    w.endArray();
    w.key("types");
    w.beginArray();
    for (const ItemType& t : content.types) writeType(w, t);
    w.endArray();
    w.endObject();
    return w.take();
}

QByteArray encode(const VaultItem& item)
{
    JsonWriter w;
    writeItem(w, item);
    return w.take();
}

QByteArray encode(const ItemType& type)
{
    JsonWriter w;
    writeType(w, type);
    return w.take();
}

VaultContent decodeContent(const QByteArray& json)
{
    VaultContent content = ContentReader(json).content();
    // Runs on a completely built content, so input with both a structural and an integrity problem
    // fails with JsonReadError.
    content.checkIntegrity();
    return content;
}

// No integrity check here: whether the item's type exists cannot be decided without the content's
// list of types.
VaultItem decodeItem(const QByteArray& json)
{
    return ContentReader(json).singleItem();
}

ItemType decodeType(const QByteArray& json)
{
    return ContentReader(json).singleType();
}

} // namespace VaultJson
