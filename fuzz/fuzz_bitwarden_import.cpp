// Feeds arbitrary bytes to the Bitwarden JSON import. Beyond "no crash, only VaultError::invalidImport", it
// checks that every entry is accounted for exactly once and that items survive the vault JSON unchanged.
#include "../tests/vault/ReferenceContent.h"
#include "vault/BitwardenImport.h"
#include "vault/ImportText.h"
#include "vault/VaultContent.h"
#include "vault/VaultError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <cstdlib>

namespace {

// Runs each input through the import against two fixed existing items, then reads the same bytes
// with Qt's JSON parser to get an independent count of entries. check() aborts when a promise is
// broken, which the fuzzer reports as a crash. An exception other than VaultError is not caught
// and ends the run too.
void check(bool condition)
{
    if (!condition) std::abort();
}

const QList<VaultItem>& existingItems()
{
    static const QList<VaultItem> items = [] {
        VaultItem live(QUuid::createUuid(), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("p"),
                       QStringLiteral("c"), QString(), QStringLiteral("x"), QString(), ItemKind::login, std::nullopt);
        VaultItem note = live;
        note.id = QUuid::createUuid();
        note.kind = ItemKind::note;
        return QList<VaultItem>{live, note};
    }();
    return items;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const ImportPreview preview = BitwardenImport::parse(bytes, existingItems());
        // Reached only when the import accepted the bytes, which the dereference below relies on.
        const QJsonDocument document =
            QJsonDocument::fromJson(ReferenceContent::mendedForQt(*ImportText::jsonToUtf8(bytes)));
        const qsizetype entries = document.object().value(QLatin1StringView("items")).toArray().size();
        // For example, five entries may split into three items, one duplicate and one unsupported.
        check(preview.items.size() + preview.duplicates + preview.unsupported == entries);
        for (const VaultItem& item : preview.items) {
            check(!item.deletedAt && !item.typeID && !item.name.isEmpty());
            // Compares whole items, so a field lost or altered on the way through JSON shows up.
            check(VaultJson::decodeItem(VaultJson::encode(item)) == item);
        }
    } catch (const VaultError& e) {
        check(e.errorCase() == VaultError::invalidImport);
    }
    return 0;
}
