#pragma once

// The vault content decoding built on QJsonDocument, kept as the reference the strict reader is compared with.
// QJsonDocument drops a raw U+FEFF at the start of a string and refuses a number too small for a double, so it is
// handed text with both mended (see mendedForQt). Used by the tests and by fuzz/fuzz_envelope_reader.cpp; not part
// of the product.

#include "vault/VaultContent.h"
#include "vault/VaultError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace ReferenceContent {

enum Outcome { decodes, integrityError, structureError };

struct Result {
    Outcome outcome = structureError;
    VaultContent content;
};

namespace detail {

struct Refused {};

inline QString requiredString(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1StringView(key));
    if (!v.isString()) throw Refused();
    return v.toString();
}

inline double requiredNumber(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1StringView(key));
    if (!v.isDouble()) throw Refused();
    return v.toDouble();
}

inline ItemKind readKind(const QJsonObject& o)
{
    const auto kind = ItemKinds::fromRawValue(requiredString(o, "kind"));
    if (!kind) throw Refused();
    return *kind;
}

inline ItemType readType(const QJsonValue& v)
{
    if (!v.isObject()) throw Refused();
    const QJsonObject o = v.toObject();
    return ItemType{requiredString(o, "id"), requiredString(o, "name"), readKind(o)};
}

inline VaultItem readItem(const QJsonValue& v)
{
    if (!v.isObject()) throw Refused();
    const QJsonObject o = v.toObject();
    VaultItem i;
    const auto id = parseUuidText(requiredString(o, "id"));
    if (!id) throw Refused();
    i.id = *id;
    i.name = requiredString(o, "name");
    i.username = requiredString(o, "username");
    i.password = requiredString(o, "password");
    i.website = requiredString(o, "website");
    i.notes = requiredString(o, "notes");
    i.category = requiredString(o, "category");
    i.tags = requiredString(o, "tags");
    i.kind = readKind(o);
    const QJsonValue typeID = o.value(QLatin1StringView("typeID"));
    if (!typeID.isUndefined() && !typeID.isNull()) {
        if (!typeID.isString()) throw Refused();
        i.typeID = typeID.toString();
    }
    const QJsonValue deletedAt = o.value(QLatin1StringView("deletedAt"));
    if (!deletedAt.isUndefined() && !deletedAt.isNull()) {
        if (!deletedAt.isDouble()) throw Refused();
        i.deletedAt = deletedAt.toDouble();
    }
    i.createdAt = requiredNumber(o, "createdAt");
    i.updatedAt = requiredNumber(o, "updatedAt");
    return i;
}

} // namespace detail

// The text with every raw U+FEFF opening a string written as its escape and every number too small for a double
// written as 0, found by a plain scan of strings and numbers; text that is not JSON comes back unchanged enough.
inline QByteArray mendedForQt(const QByteArray& json)
{
    QByteArray out;
    out.reserve(json.size());
    const char* p = json.constData();
    const char* const end = p + json.size();
    if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
        out.append(p, 3);
        p += 3;
    }
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            out.append(c);
            ++p;
            if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
                out.append("\\ufeff");
                p += 3;
            }
            while (p < end && *p != '"') {
                if (*p == '\\' && p + 1 < end) out.append(*p++);
                out.append(*p++);
            }
            if (p < end) out.append(*p++);
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            const char* start = p;
            while (p < end && std::strchr("+-.eE0123456789", *p) && *p)
                ++p;
            const QByteArray number(start, p - start);
            bool ok = false;
            number.toDouble(&ok);
            errno = 0;
            const double d = std::strtod(number.constData(), nullptr);
            if (!ok && errno == ERANGE && std::fabs(d) < 1)
                out.append('0');
            else
                out.append(number);
            continue;
        }
        out.append(c);
        ++p;
    }
    return out;
}

// Decodes as the product did with QJsonDocument::fromJson.
inline Result decode(const QByteArray& json)
{
    Result result;
    try {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject()) throw detail::Refused();
        const QJsonObject root = doc.object();
        const QJsonValue items = root.value(QLatin1StringView("items"));
        const QJsonValue categories = root.value(QLatin1StringView("categories"));
        if (!items.isArray() || !categories.isArray()) throw detail::Refused();
        for (const QJsonValue& v : items.toArray())
            result.content.items.append(detail::readItem(v));
        for (const QJsonValue& v : categories.toArray()) {
            if (!v.isString()) throw detail::Refused();
            result.content.categories.append(v.toString());
        }
        const QJsonValue types = root.value(QLatin1StringView("types"));
        if (types.isUndefined() || types.isNull()) {
            result.content.types = ItemType::defaults();
        } else {
            if (!types.isArray()) throw detail::Refused();
            for (const QJsonValue& v : types.toArray())
                result.content.types.append(detail::readType(v));
        }
    } catch (const detail::Refused&) {
        return Result{};
    }
    try {
        result.content.checkIntegrity();
    } catch (const VaultError&) {
        return Result{integrityError, {}};
    }
    result.outcome = decodes;
    return result;
}

} // namespace ReferenceContent
