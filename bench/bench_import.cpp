// Reading large exports: a 100 000-row Chrome CSV and a 10 000-item Bitwarden JSON (target: well under 1 s each).
#include "vault/BitwardenImport.h"
#include "vault/PasswordImport.h"

#include <benchmark/benchmark.h>

namespace {

// Row 0 shows both special cases: its password is written "P,a""ss0", which reads back as P,a"ss0,
// and its note breaks the line inside quotes, so a reader cannot simply split the file at line
// ends.
QByteArray chromeExport(int rows)
{
    QByteArray csv = "name,url,username,password,note\r\n";
    csv.reserve(qsizetype(rows) * 110);
    for (int i = 0; i < rows; ++i) {
        const QByteArray n = QByteArray::number(i);
        csv += "site" + n + ".example.com,https://site" + n + ".example.com/login,user" + n + "@example.com,";
        // Every fourth password needs quoting; every tenth row has a two-line note in Chinese.
        csv += i % 4 == 0 ? "\"P,a\"\"ss" + n + "\"" : "Pa55-" + n;
        // With 100,000 rows, 10,000 have such a note, so the file has 110,001 lines with the
        // header; the other rows end in an empty fifth field.
        csv += i % 10 == 0 ? ",\"第一行备注\r\n第二行 " + n + "\"\r\n" : QByteArray(",\r\n");
    }
    return csv;
}

QByteArray bitwardenExport(int items)
{
    QByteArray json = R"({"encrypted":false,"folders":[)";
    for (int f = 0; f < 20; ++f)
        json += (f ? "," : "") + QByteArray(R"({"id":"folder-)") + QByteArray::number(f) + R"(","name":"文件夹 )"
                + QByteArray::number(f) + R"("})";
    json += R"(],"items":[)";
    for (int i = 0; i < items; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i) json += ',';
        // The item number padded to 12 digits completes the id, so item 42 ends in 000000000042.
        // Folder numbers reach 24 while the list above stops at 19, so one item in five names a
        // folder that is not listed.
        json +=
            R"({"passwordHistory":null,"revisionDate":"2024-03-02T08:15:30.123Z","creationDate":"2023-11-20T02:00:00.000Z",)"
            R"("deletedDate":null,"id":"0d6a1c3e-91b2-4f57-8e4d-)"
            + n.rightJustified(12, '0') + R"(","organizationId":null,"folderId":"folder-)" + QByteArray::number(i % 25)
            + R"(",)";
        // Items 0, 7, 14 and so on are secure notes without a login object: 1,429 of 10,000.
        if (i % 7 == 0) {
            json += R"("type":2,"reprompt":0,"name":"安全笔记 )" + n
                    + R"(","notes":"第一行\n第二行","favorite":false,"secureNote":{"type":0},"collectionIds":null})";
            continue;
        }
        // The raw string passes its backslashes through to the JSON, so the password decodes to
        // P"a\ss followed by the number.
        json += R"("type":1,"reprompt":0,"name":"站点 )" + n
                + R"(","notes":null,"favorite":false,"login":{)"
                  R"("fido2Credentials":[],"uris":[{"match":null,"uri":"https://site)"
                + n
                + R"(.example.com/"}],)"
                  R"("username":"user)"
                + n + R"(@example.com","password":"P\"a\\ss)" + n + R"(","totp":null},"collectionIds":null})";
    }
    json += "]}";
    return json;
}

// Numbers in steps of three make item i agree with row 3i of chromeExport in name, user name and
// address, though not in password: 2,000 items meet rows 0 to 5,997.
QList<VaultItem> vaultOf(int count)
{
    QList<VaultItem> items;
    for (int i = 0; i < count; ++i)
        items.append(VaultItem(QUuid::createUuid(), "site" + QString::number(i * 3) + ".example.com",
                               "user" + QString::number(i * 3) + "@example.com", QStringLiteral("x"),
                               "https://site" + QString::number(i * 3) + ".example.com/login", QString(),
                               QStringLiteral("未分类"), QString(), ItemKind::login, std::nullopt));
    return items;
}

void chromeCsv100k(benchmark::State& state)
{
    const QByteArray csv = chromeExport(100'000);
    const QList<VaultItem> existing = vaultOf(2'000);
    // Only the loop is timed; the export and the existing items are made once before it.
    for (auto _ : state) {
        const ImportPreview preview = PasswordImport::parse(csv, MigrationSource::chrome, existing);
        benchmark::DoNotOptimize(preview.items.size());
    }
    state.SetBytesProcessed(state.iterations() * csv.size());
}
BENCHMARK(chromeCsv100k)->Unit(benchmark::kMillisecond);

// The record parser alone, to tell its share from the row rules and the duplicate test.
void chromeCsv100kRecordsOnly(benchmark::State& state)
{
    // The same bytes as in chromeCsv100k, since chromeExport depends on nothing but the row count,
    // which makes the two times comparable.
    const QByteArray csv = chromeExport(100'000);
    for (auto _ : state) {
        const QList<QStringList> records = PasswordImport::parseCSV(csv);
        benchmark::DoNotOptimize(records.size());
    }
    state.SetBytesProcessed(state.iterations() * csv.size());
}
BENCHMARK(chromeCsv100kRecordsOnly)->Unit(benchmark::kMillisecond);

void bitwardenJson10k(benchmark::State& state)
{
    const QByteArray json = bitwardenExport(10'000);
    // Only user names can agree with the export here: its names and addresses are written
    // differently from those of vaultOf.
    const QList<VaultItem> existing = vaultOf(2'000);
    for (auto _ : state) {
        const ImportPreview preview = PasswordImport::parse(json, MigrationSource::bitwarden, existing);
        benchmark::DoNotOptimize(preview.items.size());
    }
    state.SetBytesProcessed(state.iterations() * json.size());
}
BENCHMARK(bitwardenJson10k)->Unit(benchmark::kMillisecond);

} // namespace
