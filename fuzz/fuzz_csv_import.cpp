// Feeds arbitrary bytes to the CSV import. The first byte picks the source. Beyond "no crash, only
// MigrationError", it checks that every data record is accounted for exactly once, that records written back
// as CSV read the same, that the strict UTF-8 check agrees with Qt's decoder, and that items survive the vault JSON.
#include "vault/ImportText.h"
#include "vault/MigrationError.h"
#include "vault/PasswordImport.h"
#include "vault/VaultContent.h"

#include <QStringDecoder>
#include <cstdint>
#include <cstdlib>

namespace {

// Sends the input after its first byte through three stages: the UTF-8 check, the bare CSV parser
// and the full import for the chosen source. The records from the second stage are kept, because
// the third is checked against their number. A failed check() aborts, which the fuzzer reports as
// a crash.
const QList<VaultItem>& existingItems()
{
    static const QList<VaultItem> items = [] {
        VaultItem live(QUuid::createUuid(), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("p"),
                       QStringLiteral("c"), QString(), QStringLiteral("x"), QString(), ItemKind::login, std::nullopt);
        VaultItem trashed = live;
        trashed.id = QUuid::createUuid();
        trashed.name = QStringLiteral("t");
        trashed.deletedAt = 1.0;
        return QList<VaultItem>{live, trashed};
    }();
    return items;
}

QByteArray writeCsv(const QList<QStringList>& records)
{
    QByteArray out;
    for (const QStringList& record : records) {
        for (qsizetype i = 0; i < record.size(); ++i) {
            if (i) out += ',';
            // Quotes every field and doubles the quotes inside, so commas and line breaks in a
            // field survive: a"b becomes "a""b".
            out += '"' + record.at(i).toUtf8().replace("\"", "\"\"") + '"';
        }
        out += "\r\n";
    }
    return out;
}

void check(bool condition)
{
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a first byte there is no source to pick, and size - 1 below would wrap around.
    if (size == 0) return 0;
    static const MigrationSource sources[] = {MigrationSource::onePassword, MigrationSource::applePasswords,
                                              MigrationSource::chrome};
    const MigrationSource source = sources[data[0] % 3];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    // The flag keeps a leading byte order mark as a character. Qt would otherwise drop it, and the
    // comparison with the original bytes would fail for valid text.
    QStringDecoder qtDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString qtText = qtDecoder.decode(bytes);
    check(ImportText::isWellFormedUtf8(bytes) == (!qtDecoder.hasError() && qtText.toUtf8() == bytes));

    std::optional<QList<QStringList>> records;
    try {
        records = PasswordImport::parseCSV(bytes);
    } catch (const MigrationError& e) {
        // parseCSV is not told the source, so it cannot judge the columns.
        check(e.errorCase() != MigrationError::wrongColumns);
    }
    if (records) {
        // A blank line would read as a record with one empty field; such records must not be
        // returned.
        for (const QStringList& record : *records) check(!(record.size() == 1 && record.first().isEmpty()));
        check(PasswordImport::parseCSV(writeCsv(*records)) == *records);
    }

    try {
        const ImportPreview preview = PasswordImport::parse(bytes, source, existingItems());
        // The import may not accept bytes that the bare parser refused or found empty.
        check(records && !records->isEmpty());
        // The first record is the header: four records must give a total of three.
        check(preview.items.size() + preview.duplicates + preview.unsupported == records->size() - 1);
        for (const VaultItem& item : preview.items) {
            check(item.kind == ItemKind::login && !item.deletedAt && !item.typeID);
            check(VaultJson::decodeItem(VaultJson::encode(item)) == item);
        }
    } catch (const MigrationError&) {
    }
    return 0;
}
