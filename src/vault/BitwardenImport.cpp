/*
 * Turns a Bitwarden JSON export into an import preview. The bytes are brought to UTF-8, walked by
 * a strict reader and only then parsed by Qt; a file that fails on the way ends in the same
 * invalidImport error. The folders become a lookup from id to name, which readEntry uses to set
 * the category. An entry that readEntry declines is counted as unsupported while the others go on,
 * and the collector sorts out duplicates and gives out ids.
 */
#include "vault/BitwardenImport.h"

#include "vault/ImportCollector.h"
#include "vault/ImportText.h"
#include "vault/PasswordImport.h"
#include "vault/StrictJson.h"
#include "vault/VaultError.h"
#include "vault/VaultText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <unordered_map>

namespace {

[[noreturn]] void invalidImport()
{
    throw VaultError(VaultError::invalidImport);
}

// A member of the expected type, or nothing (a null or a value of another type counts as missing).
std::optional<QString> stringMember(const QJsonObject& o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

// An empty array passes, so an export without entries yields an empty preview instead of an error.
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
    // A missing or malformed folder list does not refuse the file: the map stays empty and the
    // entries fall back to the default category.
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
    // Only 1 (login) and 2 (secure note) are taken; a type given as text, such as "1", is not a
    // number and is declined.
    if (!type.isDouble() || (type.toDouble() != 1 && type.toDouble() != 2)) return std::nullopt;
    const std::optional<QString> name = stringMember(entry, QLatin1StringView("name"));
    if (!name || name->isEmpty()) return std::nullopt;
    // A date string marks an entry in the trash; null, as live entries have it, is not a string
    // and passes.
    if (entry.value(QLatin1StringView("deletedDate")).isString()) return std::nullopt;
    if (nonEmptyArray(entry, QLatin1StringView("fields"))) return std::nullopt;

    // Without a login object this is an empty one, so a note passes the login checks below and
    // ends with empty username, password and website.
    const QJsonObject login = entry.value(QLatin1StringView("login")).toObject();
    // Two-factor secrets, passkeys, attachments and custom fields have no place in the item built
    // below, so the entry is declined rather than imported with a silent loss.
    if (login.value(QLatin1StringView("totp")).isString()) return std::nullopt;
    if (nonEmptyArray(login, QLatin1StringView("fido2Credentials"))) return std::nullopt;
    if (nonEmptyArray(entry, QLatin1StringView("attachments"))) return std::nullopt;
    const QJsonValue urisValue = login.value(QLatin1StringView("uris"));
    const QJsonArray uris = isArrayOfObjects(urisValue) ? urisValue.toArray() : QJsonArray();
    // The item has a single website: no address or one is fine, two or more decline the entry. A
    // list that is not made of objects counts as no address.
    if (uris.size() >= 2) return std::nullopt;

    const QString website = uris.isEmpty()
                                ? QString()
                                : stringMember(uris.first().toObject(), QLatin1StringView("uri")).value_or(QString());
    const QString folderId = stringMember(entry, QLatin1StringView("folderId")).value_or(QString());
    // An entry whose folder id is missing, null or not in the list gets the default category.
    const auto folder = folders.find(folderId);
    const QString category = folder == folders.end() ? QStringLiteral("未分类") : folder->second;

    // The id stays null here; ImportCollector::add sets a random one once the item is accepted as
    // no duplicate.
    return VaultItem(QUuid(), *name, stringMember(login, QLatin1StringView("username")).value_or(QString()),
                     stringMember(login, QLatin1StringView("password")).value_or(QString()), website,
                     stringMember(entry, QLatin1StringView("notes")).value_or(QString()), category, QString(),
                     type.toDouble() == 1 ? ItemKind::login : ItemKind::note, std::nullopt, clock);
}

} // namespace

namespace BitwardenImport {

ImportPreview parse(const QByteArray& data, const QList<VaultItem>& existing, const Clock& clock)
{
    // Checked on the raw bytes, before decoding makes further copies of them.
    if (data.size() > PasswordImport::maximumBytes) invalidImport();
    // A file the reader cannot read is reported as not being a supported export, never with the reader's text.
    const std::optional<QByteArray> json = ImportText::jsonToUtf8(data);
    if (!json) invalidImport();
    // The strict check first: Qt's reader lets through what RFC 8259 refuses, and nests as deep as 1024 levels. It
    // also notes where Qt's reader would read the text otherwise than JSON means it, for Qt to read a mended copy.
    QList<StrictJsonReader::Rewrite> rewrites;
    StrictJsonReader check(*json);
    // Both settings come before the walk, because skipValue is what fills the list of rewrites.
    check.readUnderflowAsZero();
    check.recordRewrites(&rewrites);
    check.skipSpace();
    if (!check.skipValue(0, BitwardenImport::maximumDepth)) invalidImport();
    // After the one value only white space may follow: "{} x" stops at the x and is refused.
    check.skipSpace();
    if (!check.atEnd()) invalidImport();
    QJsonParseError error;
    // Qt gets the text with the recorded rewrites applied; the rewrites belong to exactly these
    // bytes, so both arguments must come from the same json.
    const QJsonDocument document = QJsonDocument::fromJson(StrictJsonReader::rewritten(*json, rewrites), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) invalidImport();
    const QJsonObject root = document.object();

    const QJsonValue encrypted = root.value(QLatin1StringView("encrypted"));
    // Only a boolean true refuses the file here; a missing member goes on to the check of the
    // items.
    if (encrypted.isBool() && encrypted.toBool()) invalidImport();
    const QJsonValue itemsValue = root.value(QLatin1StringView("items"));
    // One element that is not an object refuses the whole file, unlike an object that readEntry
    // declines.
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
