#include "vault/VaultContent.h"

#include "vault/JsonWriter.h"
#include "vault/VaultError.h"
#include "vault/VaultText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <unordered_set>

namespace {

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

[[noreturn]] void structureError(const QString& what) { throw JsonReadError(what); }

QJsonObject parseObject(const QByteArray& json)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError) structureError(err.errorString());
    if (!doc.isObject()) structureError(QStringLiteral("expected an object"));
    return doc.object();
}

QString requiredString(const QJsonObject& o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString()) structureError(QStringLiteral("key \"%1\" missing or not a string").arg(key));
    return v.toString();
}

double requiredNumber(const QJsonObject& o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble()) structureError(QStringLiteral("key \"%1\" missing or not a number").arg(key));
    return v.toDouble();
}

ItemKind readKind(const QJsonObject& o)
{
    const auto kind = ItemKinds::fromRawValue(requiredString(o, QLatin1StringView("kind")));
    if (!kind) structureError(QStringLiteral("unknown kind"));
    return *kind;
}

ItemType readType(const QJsonValue& v)
{
    if (!v.isObject()) structureError(QStringLiteral("type is not an object"));
    const QJsonObject o = v.toObject();
    ItemType t;
    t.id = requiredString(o, QLatin1StringView("id"));
    t.name = requiredString(o, QLatin1StringView("name"));
    t.kind = readKind(o);
    return t;
}

VaultItem readItem(const QJsonValue& v)
{
    if (!v.isObject()) structureError(QStringLiteral("item is not an object"));
    const QJsonObject o = v.toObject();
    VaultItem i;
    const auto id = parseUuidText(requiredString(o, QLatin1StringView("id")));
    if (!id) structureError(QStringLiteral("invalid UUID"));
    i.id = *id;
    i.name = requiredString(o, QLatin1StringView("name"));
    i.username = requiredString(o, QLatin1StringView("username"));
    i.password = requiredString(o, QLatin1StringView("password"));
    i.website = requiredString(o, QLatin1StringView("website"));
    i.notes = requiredString(o, QLatin1StringView("notes"));
    i.category = requiredString(o, QLatin1StringView("category"));
    i.tags = requiredString(o, QLatin1StringView("tags"));
    i.kind = readKind(o);
    const QJsonValue typeID = o.value(QLatin1StringView("typeID"));
    if (!typeID.isUndefined() && !typeID.isNull()) {
        if (!typeID.isString()) structureError(QStringLiteral("typeID is not a string"));
        i.typeID = typeID.toString();
    }
    const QJsonValue deletedAt = o.value(QLatin1StringView("deletedAt"));
    if (!deletedAt.isUndefined() && !deletedAt.isNull()) {
        if (!deletedAt.isDouble()) structureError(QStringLiteral("deletedAt is not a number"));
        i.deletedAt = deletedAt.toDouble();
    }
    i.createdAt = requiredNumber(o, QLatin1StringView("createdAt"));
    i.updatedAt = requiredNumber(o, QLatin1StringView("updatedAt"));
    return i;
}

QJsonArray requiredArray(const QJsonObject& o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    if (!v.isArray()) structureError(QStringLiteral("key \"%1\" missing or not an array").arg(key));
    return v.toArray();
}

} // namespace

VaultContent VaultContent::empty() { return VaultContent{{}, {}, ItemType::defaults()}; }

void VaultContent::checkIntegrity() const
{
    const auto fail = [] { throw VaultError(VaultError::invalidFormat); };
    {
        QSet<QUuid> ids;
        ids.reserve(items.size());
        for (const VaultItem& i : items) ids.insert(i.id);
        if (ids.size() != items.size()) fail();
    }
    if (types.isEmpty()) fail();
    {
        std::unordered_set<QString, CanonicalTextHash, CanonicalTextEqual> ids, names;
        for (const ItemType& t : types) {
            ids.insert(t.id);
            names.insert(t.name);
        }
        if (qsizetype(ids.size()) != types.size() || qsizetype(names.size()) != types.size()) fail();
    }
    for (const ItemType& t : types)
        if (t.id.isEmpty() || VaultText::trimmed(t.name).isEmpty()) fail();
    for (const VaultItem& i : items) {
        const QString typeID = i.effectiveTypeID();
        bool found = false;
        for (const ItemType& t : types) {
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
    if (items != other.items || types != other.types || categories.size() != other.categories.size()) return false;
    for (qsizetype i = 0; i < categories.size(); ++i)
        if (!VaultText::equal(categories[i], other.categories[i])) return false;
    return true;
}

namespace VaultJson {

QByteArray encode(const VaultContent& content)
{
    JsonWriter w;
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
    const QJsonObject root = parseObject(json);
    VaultContent content;
    const QJsonArray items = requiredArray(root, QLatin1StringView("items"));
    const QJsonArray categories = requiredArray(root, QLatin1StringView("categories"));
    content.items.reserve(items.size());
    for (const QJsonValue& v : items) content.items.append(readItem(v));
    content.categories.reserve(categories.size());
    for (const QJsonValue& v : categories) {
        if (!v.isString()) structureError(QStringLiteral("category is not a string"));
        content.categories.append(v.toString());
    }
    const QJsonValue types = root.value(QLatin1StringView("types"));
    if (types.isUndefined() || types.isNull()) {
        content.types = ItemType::defaults();
    } else {
        if (!types.isArray()) structureError(QStringLiteral("types is not an array"));
        const QJsonArray arr = types.toArray();
        for (const QJsonValue& v : arr) content.types.append(readType(v));
    }
    content.checkIntegrity();
    return content;
}

VaultItem decodeItem(const QByteArray& json) { return readItem(parseObject(json)); }

ItemType decodeType(const QByteArray& json) { return readType(parseObject(json)); }

} // namespace VaultJson
