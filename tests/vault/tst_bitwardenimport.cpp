/*
 * Runs Bitwarden JSON through BitwardenImport::parse and compares the resulting preview: its items
 * as readable lines, its count of duplicates and its count of unsupported entries. Fixture files
 * cover whole exports, while small inline documents isolate one rule per row. The realistic and
 * the refused cases also go through PasswordImport::parse, which must behave the same. Most inline
 * entries are wrapped by exportOf, and encoded turns such text into UTF-16 or UTF-32. A file is
 * either refused as a whole with a VaultError or read, in which case a single entry can still be
 * left out and counted.
 */
#include "ImportTestSupport.h"
#include "vault/BitwardenImport.h"
#include "vault/PasswordImport.h"
#include "vault/VaultError.h"

#include <QTest>

using namespace ImportTestSupport;

// Declared before the test data: moc cannot read some of the raw JSON strings below.
class BitwardenImportTest : public QObject {
    Q_OBJECT
private slots:
    void realisticExport();
    // Qt Test pairs slots by name: the one ending in _data fills a table, then its namesake runs
    // once per row and fetches the columns by their names. Renaming a slot or a column on one side
    // breaks that link.
    void realisticExportInEveryEncoding_data();
    void realisticExportInEveryEncoding();
    void refused_data();
    void refused();
    void accepted_data();
    void accepted();
    // One entry per row; an empty expectation means the entry counts as unsupported.
    void entryRules_data();
    void entryRules();
    void folders_data();
    void folders();
    void duplicates_data();
    void duplicates();
};

namespace {

// The category expected when an entry has no folder that can be resolved. It stands before the two
// line builders because it is their default argument.
const QString uncategorised = QStringLiteral("未分类");

// Splices both arguments in as raw text. Several entries can therefore be passed joined by commas,
// without brackets, and folders may be something other than an array, such as null.
QByteArray exportOf(const QByteArray& entries,
                    const QByteArray& folders = R"([{"id":"f1","name":"工作"},{"id":"f2","name":"个人"}])")
{
    return R"({"encrypted":false,"folders":)" + folders + R"(,"items":[)" + entries + "]}";
}

QString loginLine(const QString& name, const QString& username, const QString& password, const QString& website,
                  const QString& notes = QString(), const QString& category = uncategorised)
{
    return line(name, username, password, website, notes, category, QString(), ItemKind::login);
}

QString noteLine(const QString& name, const QString& notes, const QString& category = uncategorised)
{
    return line(name, QString(), QString(), QString(), notes, category, QString(), ItemKind::note);
}

// The text in UTF-16 or UTF-32 of either byte order, without a byte-order mark.
QByteArray encoded(const QByteArray& utf8, int unitBytes, bool bigEndian)
{
    // The input must be valid UTF-8, because QString::fromUtf8 replaces malformed sequences. Rows
    // that need broken text therefore damage the returned bytes afterwards.
    QByteArray out;
    const auto put = [&](char32_t unit) {
        for (int i = 0; i < unitBytes; ++i) {
            // Picks the byte of the unit that belongs at position i. For 0x5BC6 in two bytes,
            // big-endian shifts by 8 and then 0, giving 5B C6; little-endian shifts by 0 and then
            // 8, giving C6 5B.
            const int shift = 8 * (bigEndian ? unitBytes - 1 - i : i);
            out.append(char((unit >> shift) & 0xFF));
        }
    };
    for (char32_t c : QString::fromUtf8(utf8).toUcs4()) {
        // Only UTF-16 needs a surrogate pair: U+1F600 becomes D83D DE00, while UTF-32 writes it as
        // one unit.
        if (unitBytes == 2 && c >= 0x10000) {
            put(QChar::highSurrogate(c));
            put(QChar::lowSurrogate(c));
        } else {
            put(c);
        }
    }
    return out;
}

// Builds a document exactly depth levels deep: nested(3) gives {"items":[],"x":[[]]}. The depth
// must be at least 2, since with 1 the member x would have no value and the text would not be
// JSON.
QByteArray nested(int depth)
{
    // The root object is the first level.
    return R"({"items":[],"x":)" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
}

} // namespace

void BitwardenImportTest::realisticExport()
{
    // The second item is in the trash and has the same name, username and website as the last
    // expected line. That entry must still be imported, because trashed items do not count as
    // duplicates.
    const QList<VaultItem> existing = {
        item(QStringLiteral("哔哩哔哩"), QStringLiteral("13900139000"),
             QStringLiteral("https://passport.bilibili.com/login")),
        item(QStringLiteral("知乎"), QStringLiteral("chen.jing@outlook.com"),
             QStringLiteral("https://www.zhihu.com/signin"), ItemKind::login, true),
    };
    // The lists are compared position by position, so this also fixes the order of the imported
    // items.
    const QStringList expected = {
        loginLine("公司邮箱", "chen.jing@corp.example.cn", "Ml\"2024\\q,/x", "https://mail.corp.example.cn/owa/",
                  "IT 支持：分机 8080\n密码每 90 天更换", "工作"),
        loginLine("GitHub", "chenjing-dev", "gh-密码-2024", ""),
        noteLine("家里 Wi-Fi 与门锁", "Wi-Fi：ChenHome-5G\n密码：\"Home, sweet home\"\n门锁临时码：0420", "个人"),
        loginLine("知乎", "chen.jing@outlook.com", "Zh!hu2024", "https://www.zhihu.com/signin"),
    };
    const QByteArray data = fixture(QStringLiteral("bitwarden_export.json"));
    // The same bytes are parsed directly and through the entry point that chooses a parser by
    // MigrationSource, so a difference between the two paths shows up here.
    for (bool throughEntryPoint : {false, true}) {
        const ImportPreview preview =
            throughEntryPoint ? PasswordImport::parse(data, MigrationSource::bitwarden, existing, fixedClock())
                              : BitwardenImport::parse(data, existing, fixedClock());
        QCOMPARE(describe(preview.items), expected);
        QCOMPARE(preview.duplicates, 2);
        QCOMPARE(preview.unsupported, 8);
        // The described lines leave out ids and dates, because ids are random. This call covers
        // them.
        QVERIFY(newItemsAreFresh(preview));
    }
}

// The same export saved in other encodings: JSON tells UTF-16 and UTF-32 from the zero bytes of its first characters.
void BitwardenImportTest::realisticExportInEveryEncoding_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("UTF-16 LE without a mark") << QStringLiteral("bitwarden_export_utf16le.json");
    QTest::newRow("UTF-16 BE without a mark") << QStringLiteral("bitwarden_export_utf16be.json");
    QTest::newRow("UTF-32 LE without a mark") << QStringLiteral("bitwarden_export_utf32le.json");
    QTest::newRow("UTF-32 BE without a mark") << QStringLiteral("bitwarden_export_utf32be.json");
    // The UTF-32 LE mark FF FE 00 00 begins with the UTF-16 LE mark FF FE, so a reader has to look
    // for the longer one first or it would take this file for UTF-16.
    QTest::newRow("UTF-32 LE with a mark") << QStringLiteral("bitwarden_export_utf32le_bom.json");
    QTest::newRow("UTF-32 BE with a mark") << QStringLiteral("bitwarden_export_utf32be_bom.json");
}

void BitwardenImportTest::realisticExportInEveryEncoding()
{
    QFETCH(QString, file);
    const QList<VaultItem> existing = {item(QStringLiteral("哔哩哔哩"), QStringLiteral("13900139000"),
                                            QStringLiteral("https://passport.bilibili.com/login"))};
    // The UTF-8 file serves as the yardstick here; its actual content is pinned down by
    // realisticExport. Both calls need the same existing items, or the duplicate counts could
    // differ for reasons unrelated to encoding.
    const ImportPreview utf8 =
        BitwardenImport::parse(fixture(QStringLiteral("bitwarden_export.json")), existing, fixedClock());
    // Without this check, an empty result for the UTF-8 file would let an equally empty result for
    // the other encodings pass.
    QCOMPARE(utf8.items.size(), 4);
    const QByteArray data = fixture(file);
    for (bool throughEntryPoint : {false, true}) {
        const ImportPreview preview =
            throughEntryPoint ? PasswordImport::parse(data, MigrationSource::bitwarden, existing, fixedClock())
                              : BitwardenImport::parse(data, existing, fixedClock());
        QCOMPARE(describe(preview.items), describe(utf8.items));
        QCOMPARE(preview.duplicates, utf8.duplicates);
        QCOMPARE(preview.unsupported, utf8.unsupported);
        QVERIFY(newItemsAreFresh(preview));
    }
}

void BitwardenImportTest::refused_data()
{
    QTest::addColumn<QByteArray>("json");
    // The items array is valid here, so the encrypted flag alone must cause the refusal. The next
    // row has no items member at all and would be refused for that too.
    QTest::newRow("encrypted true") << QByteArray(R"({"encrypted":true,"items":[]})");
    QTest::newRow("password-protected export")
        << QByteArray(R"({"encrypted":true,"passwordProtected":true,"salt":"c2FsdA==","kdfType":0,)"
                      R"("kdfIterations":600000,"encKeyValidation_DO_NOT_EDIT":"2.abc|def","data":"2.xyz|uvw"})");
    QTest::newRow("top level is an array") << QByteArray(R"([{"items":[]}])");
    QTest::newRow("top level is a string") << QByteArray(R"("items")");
    QTest::newRow("top level is a number") << QByteArray("1");
    QTest::newRow("items missing") << QByteArray(R"({"encrypted":false,"folders":[]})");
    QTest::newRow("items null") << QByteArray(R"({"items":null})");
    QTest::newRow("items an object") << QByteArray(R"({"items":{}})");
    // One element that is not an object refuses the whole file, although the entry before it is
    // good. A wrong element among the folders or the addresses of a login is treated more mildly:
    // the file is still read.
    QTest::newRow("items holding a number") << QByteArray(R"({"items":[{"type":1,"name":"a"},5]})");
    QTest::newRow("items holding null") << QByteArray(R"({"items":[null]})");
    QTest::newRow("items holding an array") << QByteArray(R"({"items":[[]]})");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("only white space") << QByteArray(" \n\t");
    QTest::newRow("cut off") << QByteArray(R"({"items":[{"type":1,"name":"a")");
    QTest::newRow("trailing comma") << QByteArray(R"({"items":[],})");
    QTest::newRow("text after the object") << QByteArray(R"({"items":[]} x)");
    QTest::newRow("single quotes") << QByteArray("{'items':[]}");
    // An ordinary literal puts a real line break into the JSON string, which JSON forbids. The
    // escape rows below use raw literals instead, so that the backslash itself reaches the parser.
    QTest::newRow("unescaped line break in a string") << QByteArray("{\"items\":[],\"a\":\"x\ny\"}");
    QTest::newRow("unescaped tab in a string") << QByteArray("{\"items\":[],\"a\":\"x\ty\"}");
    QTest::newRow("unknown escape") << QByteArray(R"({"items":[],"a":"\x41"})");
    QTest::newRow("short unicode escape") << QByteArray(R"({"items":[],"a":"\u41"})");
    QTest::newRow("number without integer part") << QByteArray(R"({"items":[],"a":.5})");
    QTest::newRow("number without fraction digits") << QByteArray(R"({"items":[],"a":1.})");
    QTest::newRow("number with a leading zero") << QByteArray(R"({"items":[],"a":01})");
    QTest::newRow("number with a plus sign") << QByteArray(R"({"items":[],"a":+1})");
    // A number too large for a double refuses the file. One too small, such as 1e-400, is read as
    // zero and accepted, as the other tables show.
    QTest::newRow("number beyond double") << QByteArray(R"({"items":[],"a":1e400})");
    QTest::newRow("comment") << QByteArray("{\"items\":[] /* c */}");
    QTest::newRow("unquoted key") << QByteArray("{items:[]}");
    QTest::newRow("misspelt literal") << QByteArray(R"({"items":[],"a":tru})");
    // C3 opens a two-byte sequence, but a quote follows. In the next rows, C0 AF is a two-byte
    // spelling of the solidus and ED A0 80 spells the surrogate U+D800, both of which UTF-8
    // forbids.
    QTest::newRow("malformed UTF-8") << QByteArray("{\"items\":[{\"type\":1,\"name\":\"\xC3\"}]}");
    QTest::newRow("overlong UTF-8") << QByteArray("{\"items\":[{\"type\":1,\"name\":\"\xC0\xAF\"}]}");
    QTest::newRow("surrogate encoded in UTF-8") << QByteArray("{\"items\":[{\"type\":1,\"name\":\"\xED\xA0\x80\"}]}");
    // Each escape in these rows is well formed by itself. The refusal comes from the pairing: a
    // high surrogate must be followed directly by a low one, and a low one cannot stand alone or
    // come first.
    QTest::newRow("lone high surrogate escape") << QByteArray(R"({"items":[{"type":1,"name":"\ud800"}]})");
    QTest::newRow("lone low surrogate escape") << QByteArray(R"({"items":[{"type":1,"name":"a\uDC00"}]})");
    QTest::newRow("surrogate escapes in the wrong order")
        << QByteArray(R"({"items":[{"type":1,"name":"\udc00\ud800"}]})");
    QTest::newRow("high surrogate before a letter escape")
        << QByteArray(R"({"items":[{"type":1,"name":"\ud83d\u0041"}]})");
    // The importer has no use for member x, yet its text is still checked, so ignored members can
    // refuse a file too.
    QTest::newRow("lone surrogate in an ignored member") << QByteArray(R"({"items":[],"x":"\ud83d"})");
    // One level beyond the limit. Together with the row at exactly maximumDepth in accepted_data,
    // this fixes the boundary from both sides.
    QTest::newRow("nesting beyond the limit") << nested(BitwardenImport::maximumDepth + 1);
    // The arrays are never closed, so the text is also incomplete. A reader that recursed without
    // a bound could exhaust the stack here instead of reporting an error.
    QTest::newRow("deep nesting of objects") << QByteArray(R"({"items":[],"x":)") + QByteArray(5000, '[');
    // These bytes spell {} in UTF-16 LE, an object without items. The explicit length is needed
    // because a QByteArray built from a plain literal would end at the first zero byte.
    QTest::newRow("UTF-16 without a mark") << QByteArray("{\0}\0", 4);
    QTest::newRow("UTF-16 of odd length") << QByteArray("\xFF\xFE{\0}", 5);
    const QByteArray entry = R"({"items":[{"type":1,"name":"a"}]})";
    QTest::newRow("UTF-16 BE without a mark, cut off") << encoded(entry, 2, true).chopped(1);
    // Turns the unit for the letter a into D800. QByteArray::replace changes every match, so the a
    // in the key "name" becomes a lone surrogate as well.
    QTest::newRow("UTF-16 LE without a mark, lone surrogate")
        << encoded(entry, 2, false).replace(QByteArray("a\0", 2), QByteArray("\x00\xD8", 2));
    QTest::newRow("UTF-32 LE with a mark, cut off")
        << QByteArray("\xFF\xFE\0\0", 4) + encoded(entry, 4, false).chopped(1);
    QTest::newRow("UTF-32 BE without a mark, cut off") << encoded(entry, 4, true).chopped(2);
    // The four bytes 00 11 00 00 are 0x110000 in big-endian order, the first value past the end of
    // Unicode.
    QTest::newRow("UTF-32 above U+10FFFF")
        << encoded(entry, 4, true).replace(QByteArray("\0\0\0a", 4), QByteArray("\0\x11\0\0", 4));
    QTest::newRow("UTF-32 surrogate")
        << encoded(entry, 4, false).replace(QByteArray("a\0\0\0", 4), QByteArray("\0\xD8\0\0", 4));
    // The mark announces little-endian, but the bytes are big-endian. The opening brace, 00 00 00
    // 7B, is then read as 0x7B000000, far above U+10FFFF.
    QTest::newRow("UTF-32 BE read as little-endian") << QByteArray("\xFF\xFE\0\0", 4) + encoded(entry, 4, true);
}

void BitwardenImportTest::refused()
{
    QFETCH(QByteArray, json);
    for (bool throughEntryPoint : {false, true}) {
        try {
            if (throughEntryPoint)
                PasswordImport::parse(json, MigrationSource::bitwarden, {}, fixedClock());
            else
                BitwardenImport::parse(json, {}, fixedClock());
            // Reached only when parse returned without throwing. Exceptions of other types are not
            // caught below, so they do not count as a proper refusal.
            QFAIL("the file was read");
        } catch (const VaultError& e) {
            QCOMPARE(e.errorCase(), VaultError::invalidImport);
            // Every row expects the same message, whether the cause is encryption, syntax or
            // encoding, so the refusal does not tell the user which it was.
            QCOMPARE(e.message(), QStringLiteral("导入文件不符合支持的 Bitwarden JSON 格式。"));
        }
    }
}

void BitwardenImportTest::accepted_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("expected");
    const QStringList one = {loginLine("a", "", "", "")};
    const QByteArray entry = R"({"type":1,"name":"a"})";
    QTest::newRow("encrypted false") << exportOf(entry) << one;
    // Only the JSON value true marks an export as encrypted. The text "true" and the number 1 are
    // of other types and leave the file readable.
    QTest::newRow("encrypted as text is ignored")
        << QByteArray(R"({"encrypted":"true","items":[)" + entry + "]}") << one;
    QTest::newRow("encrypted as a number is ignored")
        << QByteArray(R"({"encrypted":1,"items":[)" + entry + "]}") << one;
    QTest::newRow("no encrypted member") << QByteArray(R"({"items":[)" + entry + "]}") << one;
    QTest::newRow("no items") << QByteArray(R"({"encrypted":false,"folders":[],"items":[]})") << QStringList{};
    QTest::newRow("paired surrogate escapes")
        << exportOf(R"({"type":1,"name":"\ud83d\ude00 \u5bc6"})") << QStringList{loginLine("😀 密", "", "", "")};
    // The raw literal hands all escapes to the parser unchanged. They sit in members the importer
    // ignores, so the row checks only that valid syntax is not refused.
    QTest::newRow("every escape and number form") << QByteArray(
        R"({"items":[],"a":"\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00","n":[-0,0.5,1E+2,-3e-2,10],"b":[true,false,null]})")
                                                  << QStringList{};
    QTest::newRow("escaped quotes and solidus")
        << exportOf(R"({"type":1,"name":"a\"\\\/b"})") << QStringList{loginLine("a\"\\/b", "", "", "")};
    QTest::newRow("nesting at the limit") << nested(BitwardenImport::maximumDepth) << QStringList{};
    // The 2000 brackets are text. A depth count that did not follow string boundaries would take
    // them for 2000 levels and refuse the file.
    QTest::newRow("brackets inside strings do not nest")
        << QByteArray(R"({"items":[],"x":")") + QByteArray(2000, '[') + "\"}" << QStringList{};
    QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF") + exportOf(entry) << one;
    QByteArray utf16le("\xFF\xFE");
    // Adding a zero after each byte gives correct UTF-16 for ASCII only. The entry refers to no
    // folder, so the folder names, which are not ASCII, have no effect on the expected line.
    for (char c : exportOf(entry)) utf16le += QByteArray(1, c) + QByteArray(1, '\0');
    QTest::newRow("UTF-16 little-endian mark") << utf16le << one;
    const QByteArray wide = exportOf(R"({"type":1,"name":"😀 密"})");
    const QStringList wideLine = {loginLine("😀 密", "", "", "")};
    QTest::newRow("UTF-16 BE mark") << "\xFE\xFF" + encoded(wide, 2, true) << wideLine;
    QTest::newRow("UTF-16 LE without a mark") << encoded(wide, 2, false) << wideLine;
    QTest::newRow("UTF-16 BE without a mark") << encoded(wide, 2, true) << wideLine;
    // A blank and a line break are ASCII too, so the first characters still show the pattern of
    // zero bytes that reveals the encoding.
    QTest::newRow("UTF-16 LE without a mark, leading blank") << encoded(" \n" + wide, 2, false) << wideLine;
    // The marks for UTF-32 contain zero bytes and need an explicit length, unlike the UTF-16 mark
    // above, which works as a plain literal.
    QTest::newRow("UTF-32 LE mark") << QByteArray("\xFF\xFE\0\0", 4) + encoded(wide, 4, false) << wideLine;
    QTest::newRow("UTF-32 BE mark") << QByteArray("\0\0\xFE\xFF", 4) + encoded(wide, 4, true) << wideLine;
    QTest::newRow("UTF-32 LE without a mark") << encoded(wide, 4, false) << wideLine;
    QTest::newRow("UTF-32 BE without a mark") << encoded(wide, 4, true) << wideLine;
    QTest::newRow("number below the double range")
        << exportOf(R"({"type":1,"name":"a","revisionDate":1e-400,"x":[-1e-400,2.5e-999]})") << one;
    // At the start of a file EF BB BF is a mark, but inside a string it is the character U+FEFF
    // and must be kept. The literal is split before the a because a is a hexadecimal digit and
    // would otherwise be read as part of the escape \xBF.
    QTest::newRow("raw U+FEFF and a tiny number side by side")
        << exportOf("{\"x\":1e-400,\"type\":1,\"name\":\"\xEF\xBB\xBF"
                    "a\",\"y\":[0e-400,\"\xEF\xBB\xBF\"]}")
        << QStringList{loginLine(QStringLiteral("\uFEFFa"), "", "", "")};
}

void BitwardenImportTest::accepted()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, expected);
    const ImportPreview preview = BitwardenImport::parse(json, {}, fixedClock());
    QCOMPARE(describe(preview.items), expected);
    QCOMPARE(preview.duplicates, 0);
    QCOMPARE(preview.unsupported, 0);
}

void BitwardenImportTest::entryRules_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("expected");
    // An empty text can stand for "unsupported" because a described item is never empty: it
    // contains at least the separators between its fields.
    const QString unsupported;
    const QString plain = loginLine("a", "", "", "");
    QTest::newRow("card") << QByteArray(R"({"type":3,"name":"a","card":{"number":"4111"}})") << unsupported;
    QTest::newRow("identity") << QByteArray(R"({"type":4,"name":"a","identity":{}})") << unsupported;
    QTest::newRow("SSH key") << QByteArray(R"({"type":5,"name":"a"})") << unsupported;
    QTest::newRow("type missing") << QByteArray(R"({"name":"a"})") << unsupported;
    QTest::newRow("type as text") << QByteArray(R"({"type":"1","name":"a"})") << unsupported;
    QTest::newRow("type true") << QByteArray(R"({"type":true,"name":"a"})") << unsupported;
    // The type is judged by its numeric value, not its spelling: 1.0 and 0.1e1 both equal 1 and
    // make a login, while 1.5 matches no type and 1e-400 becomes 0.
    QTest::newRow("type 1.5") << QByteArray(R"({"type":1.5,"name":"a"})") << unsupported;
    QTest::newRow("type 1.0") << QByteArray(R"({"type":1.0,"name":"a"})") << plain;
    QTest::newRow("type 1e-400 is zero") << QByteArray(R"({"type":1e-400,"name":"a"})") << unsupported;
    QTest::newRow("type 0.1e1") << QByteArray(R"({"type":0.1e1,"name":"a"})") << plain;
    QTest::newRow("name missing") << QByteArray(R"({"type":1})") << unsupported;
    QTest::newRow("name null") << QByteArray(R"({"type":1,"name":null})") << unsupported;
    QTest::newRow("name empty") << QByteArray(R"({"type":1,"name":""})") << unsupported;
    QTest::newRow("name a number") << QByteArray(R"({"type":1,"name":5})") << unsupported;
    QTest::newRow("name starting with a raw U+FEFF") << QByteArray("{\"type\":1,\"name\":\"\xEF\xBB\xBF"
                                                                   "a\"}")
                                                     << loginLine(QStringLiteral("\uFEFFa"), "", "", "");
    QTest::newRow("notes starting with an escaped U+FEFF")
        << QByteArray(R"({"type":2,"name":"n","notes":"\ufeffx"})") << noteLine("n", QStringLiteral("\uFEFFx"));
    // Only a truly empty name is unsupported. Names are not trimmed, so two spaces count as a name
    // and are kept as they are.
    QTest::newRow("name of spaces is taken") << QByteArray(R"({"type":1,"name":"  "})") << loginLine("  ", "", "", "");
    QTest::newRow("deleted") << QByteArray(R"({"type":1,"name":"a","deletedDate":"2024-01-01T00:00:00Z"})")
                             << unsupported;
    // Any text in deletedDate marks the entry as deleted, even an empty one; null means it is not
    // deleted.
    QTest::newRow("deleted with an empty date")
        << QByteArray(R"({"type":1,"name":"a","deletedDate":""})") << unsupported;
    QTest::newRow("deletedDate null") << QByteArray(R"({"type":1,"name":"a","deletedDate":null})") << plain;
    QTest::newRow("no custom fields") << QByteArray(R"({"type":1,"name":"a","fields":[]})") << plain;
    // An entry with a custom field is counted as unsupported instead of being imported without it.
    // The same holds for a one-time password secret, a passkey, an attachment or a second address.
    QTest::newRow("one custom field") << QByteArray(
        R"({"type":1,"name":"a","fields":[{"name":"PIN","value":"1","type":0}]})")
                                      << unsupported;
    QTest::newRow("fields not an array") << QByteArray(R"({"type":1,"name":"a","fields":{"x":1}})") << plain;
    QTest::newRow("totp null") << QByteArray(R"({"type":1,"name":"a","login":{"totp":null}})") << plain;
    // A totp of type text makes the entry unsupported even when it is empty. Null or a number is
    // treated as if the member were absent.
    QTest::newRow("totp empty") << QByteArray(R"({"type":1,"name":"a","login":{"totp":""}})") << unsupported;
    QTest::newRow("totp secret") << QByteArray(R"({"type":1,"name":"a","login":{"totp":"JBSWY3DP"}})") << unsupported;
    QTest::newRow("totp a number") << QByteArray(R"({"type":1,"name":"a","login":{"totp":123}})") << plain;
    QTest::newRow("no passkeys") << QByteArray(R"({"type":1,"name":"a","login":{"fido2Credentials":[]}})") << plain;
    QTest::newRow("a passkey") << QByteArray(R"({"type":1,"name":"a","login":{"fido2Credentials":[{}]}})")
                               << unsupported;
    QTest::newRow("no attachments") << QByteArray(R"({"type":1,"name":"a","attachments":[]})") << plain;
    QTest::newRow("an attachment") << QByteArray(R"({"type":1,"name":"a","attachments":[{"fileName":"x"}]})")
                                   << unsupported;
    // The array's length decides, not its content: the element 1 is no attachment object, yet it
    // makes the entry unsupported. The rule covers notes as well as logins.
    QTest::newRow("note with an attachment") << QByteArray(R"({"type":2,"name":"a","attachments":[1]})") << unsupported;
    QTest::newRow("two addresses") << QByteArray(
        R"({"type":1,"name":"a","login":{"uris":[{"uri":"https://x"},{"uri":"https://y"}]}})")
                                   << unsupported;
    QTest::newRow("one address") << QByteArray(
        R"({"type":1,"name":"a","login":{"uris":[{"match":null,"uri":"https://x"}]}})")
                                 << loginLine("a", "", "", "https://x");
    QTest::newRow("no address") << QByteArray(R"({"type":1,"name":"a","login":{"uris":[]}})") << plain;
    QTest::newRow("address null") << QByteArray(R"({"type":1,"name":"a","login":{"uris":[{"uri":null}]}})") << plain;
    QTest::newRow("addresses not objects")
        << QByteArray(R"({"type":1,"name":"a","login":{"uris":["https://x","https://y"]}})") << plain;
    QTest::newRow("addresses partly objects")
        << QByteArray(R"({"type":1,"name":"a","login":{"uris":[{"uri":"https://x"},5]}})") << plain;
    QTest::newRow("login details") << QByteArray(
        R"({"type":1,"name":"a","notes":"n1\nn2","login":{"username":"u","password":"p"}})")
                                   << loginLine("a", "u", "p", "", "n1\nn2");
    QTest::newRow("login details of other types")
        << QByteArray(R"({"type":1,"name":"a","notes":7,"login":{"username":5,"password":null}})") << plain;
    QTest::newRow("login not an object") << QByteArray(R"({"type":1,"name":"a","login":"u"})") << plain;
    QTest::newRow("secure note without login")
        << QByteArray(R"({"type":2,"name":"n","notes":"x","secureNote":{"type":0}})") << noteLine("n", "x");
    // A note takes its username and website from the login member just as a login does; only the
    // kind differs.
    QTest::newRow("secure note keeps login details")
        << QByteArray(R"({"type":2,"name":"n","login":{"username":"u","uris":[{"uri":"w"}]}})")
        << line("n", "u", "", "w", "", uncategorised, "", ItemKind::note);
    QTest::newRow("secure note with a totp")
        << QByteArray(R"({"type":2,"name":"n","login":{"totp":""}})") << unsupported;
    QTest::newRow("folder") << QByteArray(R"({"type":1,"name":"a","folderId":"f2"})")
                            << loginLine("a", "", "", "", "", "个人");
    QTest::newRow("folder null") << QByteArray(R"({"type":1,"name":"a","folderId":null})") << plain;
    // A folder that cannot be found does not make the entry unsupported; it falls back to the
    // default category.
    QTest::newRow("unknown folder") << QByteArray(R"({"type":1,"name":"a","folderId":"f9"})") << plain;
    QTest::newRow("folder id a number") << QByteArray(R"({"type":1,"name":"a","folderId":1})") << plain;
}

void BitwardenImportTest::entryRules()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, expected);
    const ImportPreview preview = BitwardenImport::parse(exportOf(entry), {}, fixedClock());
    QCOMPARE(preview.duplicates, 0);
    // An unsupported entry must leave no item and raise the count by exactly one; a supported one
    // must do the opposite.
    if (expected.isEmpty()) {
        QVERIFY(preview.items.isEmpty());
        QCOMPARE(preview.unsupported, 1);
    } else {
        QCOMPARE(describe(preview.items), QStringList{expected});
        QCOMPARE(preview.unsupported, 0);
        QVERIFY(newItemsAreFresh(preview));
    }
}

void BitwardenImportTest::folders_data()
{
    QTest::addColumn<QByteArray>("folders");
    QTest::addColumn<QString>("category");
    QTest::newRow("first folder of an id wins")
        << QByteArray(R"([{"id":"f","name":"一"},{"id":"f","name":"二"}])") << "一";
    // A folder without a usable name does not claim its id, so the later folder with the same id
    // supplies the category.
    QTest::newRow("folder without a name is skipped")
        << QByteArray(R"([{"id":"f","name":null},{"id":"f","name":"二"}])") << "二";
    // One element that is not an object makes the whole folder list unusable, the valid folder
    // before it included. The file is still read, and the entry gets the default category.
    QTest::newRow("folders not all objects") << QByteArray(R"([{"id":"f","name":"一"},3])") << "未分类";
    QTest::newRow("folders an object") << QByteArray(R"({"id":"f","name":"一"})") << "未分类";
    QTest::newRow("folders null") << QByteArray("null") << "未分类";
}

void BitwardenImportTest::folders()
{
    QFETCH(QByteArray, folders);
    QFETCH(QString, category);
    const ImportPreview preview =
        BitwardenImport::parse(exportOf(R"({"type":1,"name":"a","folderId":"f"})", folders), {}, fixedClock());
    QCOMPARE(preview.items.size(), 1);
    QCOMPARE(preview.items.first().category, category);
}

void BitwardenImportTest::duplicates_data()
{
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<QStringList>("imported");
    QTest::addColumn<int>("duplicates");
    QTest::addColumn<int>("unsupported");
    // Matches the existing live item in name, username, website and kind. It has no password,
    // while the existing item has one, so this row also shows that the password plays no part in
    // the comparison.
    const QByteArray live = R"({"type":1,"name":"live","login":{"username":"u","uris":[{"uri":"w"}]}})";
    QTest::newRow("equal to a live item") << live << QStringList{} << 1 << 0;
    QTest::newRow("equal to an item in the trash")
        << QByteArray(R"({"type":1,"name":"trashed","login":{"username":"u","uris":[{"uri":"w"}]}})")
        << QStringList{"trashed"} << 0 << 0;
    QTest::newRow("same texts, other kind")
        << QByteArray(R"({"type":2,"name":"live","login":{"username":"u","uris":[{"uri":"w"}]}})")
        << QStringList{"live"} << 0 << 0;
    QTest::newRow("equal to a live note")
        << QByteArray(R"({"type":2,"name":"note","login":{"username":"u","uris":[{"uri":"w"}]}})") << QStringList{} << 1
        << 0;
    // Entries are compared with earlier ones from the same file too. The different notes do not
    // keep the second from counting as a duplicate.
    QTest::newRow("two equal entries") << QByteArray(R"({"type":2,"name":"x"},{"type":2,"name":"x","notes":"2"})")
                                       << QStringList{"x"} << 1 << 0;
    QTest::newRow("an unsupported entry is never a duplicate")
        << live.chopped(1) + R"(,"fields":[1]})" << QStringList{} << 0 << 1;
    QTest::newRow("letter case differs") << QByteArray(
        R"({"type":1,"name":"Live","login":{"username":"u","uris":[{"uri":"w"}]}})")
                                         << QStringList{"Live"} << 0 << 0;
}

void BitwardenImportTest::duplicates()
{
    QFETCH(QByteArray, entries);
    QFETCH(QStringList, imported);
    QFETCH(int, duplicates);
    QFETCH(int, unsupported);
    // The three items share username and website, so only name, kind and trash state decide
    // whether a row matches one of them.
    const QList<VaultItem> existing = {
        item(QStringLiteral("live"), QStringLiteral("u"), QStringLiteral("w")),
        item(QStringLiteral("trashed"), QStringLiteral("u"), QStringLiteral("w"), ItemKind::login, true),
        item(QStringLiteral("note"), QStringLiteral("u"), QStringLiteral("w"), ItemKind::note),
    };
    const ImportPreview preview = BitwardenImport::parse(exportOf(entries), existing, fixedClock());
    QStringList names;
    for (const VaultItem& i : preview.items) names.append(i.name);
    QCOMPARE(names, imported);
    QCOMPARE(preview.duplicates, duplicates);
    QCOMPARE(preview.unsupported, unsupported);
}

// The guiless main sets up a QCoreApplication, so no display is needed. The generated moc file has
// to be included in this source because the Q_OBJECT class is declared here and not in a header.
QTEST_GUILESS_MAIN(BitwardenImportTest)
#include "tst_bitwardenimport.moc"
