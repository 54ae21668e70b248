#include "vault/BitwardenImport.h"

#include "vault/ImportCollector.h"
#include "vault/ImportText.h"
#include "vault/PasswordImport.h"
#include "vault/VaultError.h"
#include "vault/VaultText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <cstring>
#include <unordered_map>

namespace {

[[noreturn]] void invalidImport()
{
    throw VaultError(VaultError::invalidImport);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A strict check of the JSON grammar (RFC 8259) before the document is built. Qt's reader lets through what a
// strict reader refuses (control characters and unknown escapes in strings, numbers such as ".5", escapes of
// unpaired surrogates) and nests as deep as 1024 levels; such a file is not an export we take.
class StrictJsonCheck {
public:
    explicit StrictJsonCheck(const QByteArray& json)
        : m_begin(json.constData())
        , m_p(json.constData())
        , m_end(json.constData() + json.size())
    {
    }

    bool passes()
    {
        skipSpace();
        if (!value(0)) return false;
        skipSpace();
        return m_p == m_end;
    }

    // Qt's reader drops a raw U+FEFF at the start of a string; written as an escape it is kept.
    QByteArray keepingLeadingMarks(const QByteArray& json) const
    {
        if (m_leadingMarks.isEmpty()) return json;
        QByteArray out;
        out.reserve(json.size() + m_leadingMarks.size() * 3);
        qsizetype from = 0;
        for (qsizetype at : m_leadingMarks) {
            out.append(json.constData() + from, at - from);
            out.append("\\ufeff");
            from = at + 3;
        }
        out.append(json.constData() + from, json.size() - from);
        return out;
    }

private:
    bool at(char c) const { return m_p < m_end && *m_p == c; }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r')) ++m_p;
    }

    bool value(int depth)
    {
        if (m_p == m_end) return false;
        switch (*m_p) {
        case '{':
            return container(depth + 1, '}', true);
        case '[':
            return container(depth + 1, ']', false);
        case '"':
            return string();
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            return number();
        }
    }

    bool container(int depth, char close, bool isObject)
    {
        if (depth > BitwardenImport::maximumDepth) return false;
        ++m_p;
        skipSpace();
        if (at(close)) {
            ++m_p;
            return true;
        }
        for (;;) {
            if (isObject) {
                if (!at('"') || !string()) return false;
                skipSpace();
                if (!at(':')) return false;
                ++m_p;
                skipSpace();
            }
            if (!value(depth)) return false;
            skipSpace();
            if (at(close)) {
                ++m_p;
                return true;
            }
            if (!at(',')) return false;
            ++m_p;
            skipSpace();
        }
    }

    bool word(const char* w)
    {
        const qsizetype n = qsizetype(std::strlen(w));
        if (m_end - m_p < n || std::memcmp(m_p, w, size_t(n)) != 0) return false;
        m_p += n;
        return true;
    }

    bool digits()
    {
        const char* start = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9') ++m_p;
        return m_p > start;
    }

    bool number()
    {
        if (at('-')) ++m_p;
        if (at('0')) {
            ++m_p;
        } else if (!digits()) {
            return false;
        }
        if (at('.')) {
            ++m_p;
            if (!digits()) return false;
        }
        if (at('e') || at('E')) {
            ++m_p;
            if (at('+') || at('-')) ++m_p;
            if (!digits()) return false;
        }
        return true;
    }

    // The code unit of a \uXXXX escape whose "u" is at m_p, or -1.
    int unitEscape()
    {
        if (m_end - m_p < 5 || *m_p != 'u') return -1;
        int unit = 0;
        for (int i = 1; i <= 4; ++i) {
            const int h = hexValue(m_p[i]);
            if (h < 0) return -1;
            unit = unit * 16 + h;
        }
        m_p += 5;
        return unit;
    }

    bool string()
    {
        ++m_p; // the opening quote
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0) m_leadingMarks.append(m_p - m_begin);
        while (m_p < m_end) {
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                return true;
            }
            if (c < 0x20) return false;
            ++m_p;
            if (c != '\\') continue;
            if (m_p == m_end) return false;
            if (std::strchr("\"\\/bfnrt", *m_p) && *m_p != '\0') {
                ++m_p;
                continue;
            }
            const int unit = unitEscape();
            if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (!at('\\')) return false;
                ++m_p;
                const int low = unitEscape();
                if (low < 0xDC00 || low > 0xDFFF) return false;
            }
        }
        return false;
    }

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    QList<qsizetype> m_leadingMarks;
};

// A member of the expected type, or nothing (a null or a value of another type counts as missing).
std::optional<QString> stringMember(const QJsonObject& o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

bool isArrayOfObjects(const QJsonValue& v)
{
    if (!v.isArray()) return false;
    const QJsonArray a = v.toArray();
    for (const QJsonValue& e : a)
        if (!e.isObject()) return false;
    return true;
}

bool nonEmptyArray(const QJsonObject& o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    return v.isArray() && !v.toArray().isEmpty();
}

using FolderNames = std::unordered_map<QString, QString, CanonicalTextHash, CanonicalTextEqual>;

FolderNames readFolders(const QJsonObject& root)
{
    FolderNames folders;
    const QJsonValue value = root.value(QLatin1StringView("folders"));
    if (!isArrayOfObjects(value)) return folders;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& v : array) {
        const QJsonObject folder = v.toObject();
        const std::optional<QString> id = stringMember(folder, QLatin1StringView("id"));
        const std::optional<QString> name = stringMember(folder, QLatin1StringView("name"));
        if (id && name) folders.emplace(*id, *name); // the first folder of an id wins
    }
    return folders;
}

// The entry as an item of the vault, or nothing when the vault cannot hold it faithfully.
std::optional<VaultItem> readEntry(const QJsonObject& entry, const FolderNames& folders, const Clock& clock)
{
    const QJsonValue type = entry.value(QLatin1StringView("type"));
    if (!type.isDouble() || (type.toDouble() != 1 && type.toDouble() != 2)) return std::nullopt;
    const std::optional<QString> name = stringMember(entry, QLatin1StringView("name"));
    if (!name || name->isEmpty()) return std::nullopt;
    if (entry.value(QLatin1StringView("deletedDate")).isString()) return std::nullopt;
    if (nonEmptyArray(entry, QLatin1StringView("fields"))) return std::nullopt;

    const QJsonObject login = entry.value(QLatin1StringView("login")).toObject();
    if (login.value(QLatin1StringView("totp")).isString()) return std::nullopt;
    if (nonEmptyArray(login, QLatin1StringView("fido2Credentials"))) return std::nullopt;
    if (nonEmptyArray(entry, QLatin1StringView("attachments"))) return std::nullopt;
    const QJsonValue urisValue = login.value(QLatin1StringView("uris"));
    const QJsonArray uris = isArrayOfObjects(urisValue) ? urisValue.toArray() : QJsonArray();
    if (uris.size() >= 2) return std::nullopt;

    const QString website = uris.isEmpty()
                                ? QString()
                                : stringMember(uris.first().toObject(), QLatin1StringView("uri")).value_or(QString());
    const QString folderId = stringMember(entry, QLatin1StringView("folderId")).value_or(QString());
    const auto folder = folders.find(folderId);
    const QString category = folder == folders.end() ? QStringLiteral("未分类") : folder->second;

    return VaultItem(QUuid(), *name, stringMember(login, QLatin1StringView("username")).value_or(QString()),
                     stringMember(login, QLatin1StringView("password")).value_or(QString()), website,
                     stringMember(entry, QLatin1StringView("notes")).value_or(QString()), category, QString(),
                     type.toDouble() == 1 ? ItemKind::login : ItemKind::note, std::nullopt, clock);
}

} // namespace

namespace BitwardenImport {

ImportPreview parse(const QByteArray& data, const QList<VaultItem>& existing, const Clock& clock)
{
    if (data.size() > PasswordImport::maximumBytes) invalidImport();
    // A file the reader cannot read is reported as not being a supported export, never with the reader's text.
    const std::optional<QByteArray> json = ImportText::toUtf8(data);
    if (!json) invalidImport();
    StrictJsonCheck check(*json);
    if (!check.passes()) invalidImport();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(check.keepingLeadingMarks(*json), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) invalidImport();
    const QJsonObject root = document.object();

    const QJsonValue encrypted = root.value(QLatin1StringView("encrypted"));
    if (encrypted.isBool() && encrypted.toBool()) invalidImport();
    const QJsonValue itemsValue = root.value(QLatin1StringView("items"));
    if (!isArrayOfObjects(itemsValue)) invalidImport();

    const FolderNames folders = readFolders(root);
    ImportCollector collector(existing);
    const QJsonArray entries = itemsValue.toArray();
    for (const QJsonValue& v : entries) {
        std::optional<VaultItem> item = readEntry(v.toObject(), folders, clock);
        if (!item) {
            collector.addUnsupported();
            continue;
        }
        collector.add(std::move(*item));
    }
    return collector.take();
}

} // namespace BitwardenImport
