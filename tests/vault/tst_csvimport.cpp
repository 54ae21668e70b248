/*
 * Checks how exported password CSV files become vault items, from raw bytes up to a whole preview.
 * PasswordImport::parseCSV is driven directly for decoding, quoting, line ends and the record
 * limit, while PasswordImport::parse adds the header rules of the chosen source, the row rules and
 * the comparison with existing items. Failures arrive as MigrationError, so a case is judged
 * either by the records or items returned or by the error case thrown. Expected items are written
 * as text lines and compared with what describe() gives for the preview. Calls that inspect
 * imported items pass a fixed clock.
 */
#include "ImportTestSupport.h"
#include "vault/MigrationError.h"
#include "vault/MigrationSource.h"
#include "vault/PasswordImport.h"

#include <QTest>

using namespace ImportTestSupport;

// The source is a column in several tables below, and QTest stores cells through Qt's meta-type
// system, which has to know the type.
Q_DECLARE_METATYPE(MigrationSource)

namespace {

using Records = QList<QStringList>;

// Stands for "nothing was thrown" in the same int that otherwise holds a MigrationError case, so
// it must differ from each of those cases.
constexpr int noError = -1;
// The text expected in the notes of a row marked as favourite. It is compared character by
// character, so a change of wording in the importer has to be repeated here.
const QString favouriteNote = QStringLiteral("迁移信息：此项目在 1Password 中已收藏。");

// Writes the code units without a byte order mark, so callers prepend the one they need. A
// character beyond U+FFFF is already two QChars and comes out as its surrogate pair. For example,
// 张 (U+5F20) becomes 20 5F in little-endian and 5F 20 in big-endian order.
QByteArray utf16(const QString& text, bool bigEndian)
{
    QByteArray out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const char hi = char(u >> 8), lo = char(u & 0xFF);
        out.append(bigEndian ? hi : lo);
        out.append(bigEndian ? lo : hi);
    }
    return out;
}

// Takes unsigned values so that bytes above 0x7F can be listed without a narrowing error, and
// appends them one by one so that a zero byte does not end the data as it would in a C string.
QByteArray bytes(std::initializer_list<unsigned char> list)
{
    QByteArray out;
    for (unsigned char b : list) out.append(char(b));
    return out;
}

// Runs the reader and returns the error case, or noError.
int parseError(const QByteArray& data, MigrationSource source = MigrationSource::chrome)
{
    try {
        // The vault is passed as empty, so nothing can be a duplicate of an existing item. Only
        // MigrationError is caught below; another exception type would escape to the caller.
        PasswordImport::parse(data, source, {}, fixedClock());
        return noError;
    } catch (const MigrationError& e) {
        return e.errorCase();
    }
}

// Builds the expected text for one login in the uncategorised category. The order is name,
// username, password, website, whereas most CSV rows here put the website second, so arguments
// can't be copied across in the order of the row.
QString login(const QString& name, const QString& username, const QString& password, const QString& website,
              const QString& notes = QString(), const QString& tags = QString())
{
    return line(name, username, password, website, notes, QStringLiteral("未分类"), tags, ItemKind::login);
}

// Gives one header plus the asked number of rows, so parseCSV sees rows + 1 records. Names count
// from 0, and the separator may hold extra line ends to add blank lines.
QByteArray manyRows(int rows, const QByteArray& separator = "\n")
{
    QByteArray data = "name,url,username,password" + separator;
    data.reserve(rows * 24);
    for (int i = 0; i < rows; ++i) data += "site" + QByteArray::number(i) + ",https://x,u,p" + separator;
    return data;
}

} // namespace

// QTest runs the private slots as tests and calls the slot named like a test plus _data first to
// fill its table. The class has no fields, so each test stands alone and can be run by itself.
class CsvImport : public QObject {
    Q_OBJECT
private slots:
    // Cells must follow the order and the exact types of the columns. That is why inputs are
    // wrapped in QByteArray (a bare literal would be stored as a QString) and error cases are cast
    // to int.
    void recordParser_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<Records>("records");
        QTest::addColumn<int>("error");
        // A typed empty list, used both where no records are expected and as a filler in rows that
        // expect an error, where the records are not compared.
        const Records none;
        QTest::newRow("plain fields") << QByteArray("a,b,c\n1,2,3\n") << Records{{"a", "b", "c"}, {"1", "2", "3"}}
                                      << noError;
        QTest::newRow("doubled quotes") << QByteArray("\"say \"\"hi\"\"\",x\n") << Records{{"say \"hi\"", "x"}}
                                        << noError;
        // Of the four quotes the first opens the field, the middle two stand for one literal quote
        // and the last closes it.
        QTest::newRow("only a doubled quote") << QByteArray("\"\"\"\"\n") << Records{{"\""}} << noError;
        QTest::newRow("comma and line ends inside quotes")
            << QByteArray("\"a,b\nc\r\nd\re\",z") << Records{{"a,b\nc\r\nd\re", "z"}} << noError;
        QTest::newRow("empty quoted field beside another") << QByteArray("\"\",x\n") << Records{{"", "x"}} << noError;
        // A line holding just "" counts as blank and gives no record. An empty quoted field
        // survives once a comma stands beside it, as in the row above.
        QTest::newRow("line of one empty quoted field is dropped")
            << QByteArray("a\n\"\"\nb\n") << Records{{"a"}, {"b"}} << noError;
        // At the end of the input there is no next byte to tell a closing quote from the first
        // half of a doubled one, so the parser must settle it as closing.
        QTest::newRow("closing quote as the last byte") << QByteArray("a,\"b\"") << Records{{"a", "b"}} << noError;
        QTest::newRow("empty quoted field at the end") << QByteArray("a,\"\"") << Records{{"a", ""}} << noError;
        // A quote may open a field only as its very first character. Here and in the next row
        // something precedes it, even if just a space, and the whole input is refused.
        QTest::newRow("quote inside a field") << QByteArray("ab\"c\"\n") << none << int(MigrationError::invalidCSV);
        QTest::newRow("quote after a space") << QByteArray("x, \"a\"\n") << none << int(MigrationError::invalidCSV);
        QTest::newRow("space after a closing quote")
            << QByteArray("\"a\" ,b\n") << none << int(MigrationError::invalidCSV);
        QTest::newRow("text after a closing quote")
            << QByteArray("\"a\"b\n") << none << int(MigrationError::invalidCSV);
        // After b come five quotes: two pairs give two literal quotes and the fifth closes the
        // field, so the value is a"b"".
        QTest::newRow("several doubled quotes")
            << QByteArray("\"a\"\"b\"\"\"\"\"\n") << Records{{"a\"b\"\""}} << noError;
        QTest::newRow("end of file inside quotes")
            << QByteArray("a,\"bc\nd\n") << none << int(MigrationError::invalidCSV);
        // The last two quotes pair up as an escaped quote, which leaves the field open when the
        // input ends. Compare the case of the closing quote as the last byte, which is accepted.
        QTest::newRow("end of file after an escaped quote")
            << QByteArray("\"a\"\"") << none << int(MigrationError::invalidCSV);
        QTest::newRow("lone quote at the end") << QByteArray("a,\"") << none << int(MigrationError::invalidCSV);
        QTest::newRow("lone CR ends records") << QByteArray("a\rb\rc") << Records{{"a"}, {"b"}, {"c"}} << noError;
        QTest::newRow("lone LF ends records") << QByteArray("a\nb") << Records{{"a"}, {"b"}} << noError;
        QTest::newRow("CR LF is one line end")
            << QByteArray("a,1\r\nb,2\r\n") << Records{{"a", "1"}, {"b", "2"}} << noError;
        // Only CR followed by LF is taken as a pair. In the other order the CR ends a second,
        // blank line, which is then dropped, so still two records remain.
        QTest::newRow("LF CR is two line ends") << QByteArray("a\n\rb") << Records{{"a"}, {"b"}} << noError;
        QTest::newRow("blank lines anywhere")
            << QByteArray("\n\r\n\na,b\n\n\r\rc,d\r\n\r\n") << Records{{"a", "b"}, {"c", "d"}} << noError;
        QTest::newRow("last line without a line end")
            << QByteArray("a,b\nc,d") << Records{{"a", "b"}, {"c", "d"}} << noError;
        QTest::newRow("trailing comma gives an empty field")
            << QByteArray("a,b,\n") << Records{{"a", "b", ""}} << noError;
        // A comma promises another field even when the input stops right after it: "a,b," has
        // three fields, not two.
        QTest::newRow("trailing comma at the end of input") << QByteArray("a,b,") << Records{{"a", "b", ""}} << noError;
        QTest::newRow("a line of one comma") << QByteArray(",\n") << Records{{"", ""}} << noError;
        QTest::newRow("spaces are kept") << QByteArray(" a , b \n") << Records{{" a ", " b "}} << noError;
        QTest::newRow("no other separator") << QByteArray("a;b\tc|d\n") << Records{{"a;b\tc|d"}} << noError;
        QTest::newRow("text beyond ASCII")
            << QByteArray("名称,密码\n张伟,\"密,码\"\n") << Records{{"名称", "密码"}, {"张伟", "密,码"}} << noError;
        // Only the first EF BB BF is the byte order mark; the later ones are data and stay as
        // U+FEFF. The literal is split before a and b because a hex escape takes as many hex
        // digits as follow, so \xBFa would be read as one number.
        QTest::newRow("a no-break space mark inside the text is kept")
            << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                          "a,\xEF\xBB\xBF"
                          "b,\"\xEF\xBB\xBF\"\n")
            << Records{{QStringLiteral("\uFEFFa"), QStringLiteral("\uFEFFb"), QStringLiteral("\uFEFF")}} << noError;
        // The parser itself accepts input without records and returns an empty list. Refusing such
        // a file is left to PasswordImport::parse, as noRecordsIsAnIncompleteFile shows.
        QTest::newRow("empty input") << QByteArray() << none << noError;
        QTest::newRow("only line ends") << QByteArray("\r\n\n\r") << none << noError;
    }

    void recordParser()
    {
        QFETCH(QByteArray, input);
        QFETCH(Records, records);
        QFETCH(int, error);
        try {
            const Records parsed = PasswordImport::parseCSV(input);
            // Reached only when nothing was thrown, so a row that expects an error fails here
            // before its filler records are compared. The catch branch does the reverse for a row
            // that expects success.
            QCOMPARE(error, noError);
            QCOMPARE(parsed, records);
        } catch (const MigrationError& e) {
            QCOMPARE(int(e.errorCase()), error);
        }
    }

    void byteOrderMarks_data()
    {
        QTest::addColumn<QByteArray>("input");
        // Mixes ASCII, a three-byte character, a character that needs a surrogate pair, a quoted
        // comma and both kinds of line end, so a mistake in byte order or pairing changes the
        // result.
        const QString text = QStringLiteral("name,密码\r\n张伟,\"a,😀\"\n");
        QTest::newRow("no mark") << text.toUtf8();
        QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        QTest::newRow("UTF-16 little-endian mark") << QByteArray("\xFF\xFE") + utf16(text, false);
        QTest::newRow("UTF-16 big-endian mark") << QByteArray("\xFE\xFF") + utf16(text, true);
    }

    void byteOrderMarks()
    {
        QFETCH(QByteArray, input);
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // of macro arguments.
        QCOMPARE(PasswordImport::parseCSV(input), (Records{{"name", "密码"}, {"张伟", "a,😀"}}));
    }

    void malformedTextIsRefused_data()
    {
        QTest::addColumn<QByteArray>("input");
        // C0 AF would decode to 0x2F, a plain slash, which must be written as one byte. The next
        // three rows likewise use more bytes than their values need; C1 BF, for instance, would be
        // 0x7F.
        QTest::newRow("overlong two-byte slash") << QByteArray("a,") + bytes({0xC0, 0xAF});
        QTest::newRow("overlong C1 lead") << bytes({0xC1, 0xBF});
        QTest::newRow("overlong three-byte") << bytes({0xE0, 0x80, 0xAF});
        QTest::newRow("overlong four-byte") << bytes({0xF0, 0x80, 0x80, 0xAF});
        // ED A0 80 would decode to U+D800 and ED BF BF in the next row to U+DFFF, the two ends of
        // the surrogate range, which UTF-8 may not encode.
        QTest::newRow("surrogate encoded in UTF-8") << QByteArray("x") + bytes({0xED, 0xA0, 0x80});
        QTest::newRow("low surrogate encoded in UTF-8") << bytes({0xED, 0xBF, 0xBF});
        // The bits give 0x110000, one past the last code point. F4 8F BF BF, the last valid
        // sequence, is covered in wellFormedEdgesOfUtf8AreRead.
        QTest::newRow("above U+10FFFF") << bytes({0xF4, 0x90, 0x80, 0x80});
        QTest::newRow("F5 lead byte") << bytes({0xF5, 0x80, 0x80, 0x80});
        QTest::newRow("cut-off sequence at the end") << QByteArray("name,") + bytes({0xE4, 0xB8});
        // E4 announces three bytes but the third is a comma. The sequence has to be refused,
        // neither swallowing the comma nor replacing the broken character.
        QTest::newRow("cut-off sequence before a comma") << bytes({0xE4, 0xB8, ',', 'a'});
        QTest::newRow("stray continuation byte") << bytes({'a', 0x80, 'b'});
        QTest::newRow("FF byte without mark") << bytes({'a', 0xFF});
        // The explicit length of 15 is needed because the constructor would otherwise stop at the
        // zero byte, leaving ten harmless-looking bytes that parse as valid text.
        QTest::newRow("zero character in UTF-8") << QByteArray("name,url\na\0b,c\n", 15);
        QTest::newRow("UTF-8 mark then overlong form") << bytes({0xEF, 0xBB, 0xBF, 0xC0, 0xAF});
        // Three bytes follow the mark, which is one full code unit and half of another.
        QTest::newRow("UTF-16 of odd length") << bytes({0xFF, 0xFE, 'a', 0, 'b'});
        // 3D D8 is the unit D83D in little-endian order, a high surrogate, and an ordinary letter
        // follows where its low half is required.
        QTest::newRow("UTF-16 lone high surrogate") << bytes({0xFF, 0xFE, 0x3D, 0xD8, 'a', 0});
        QTest::newRow("UTF-16 lone low surrogate") << bytes({0xFF, 0xFE, 'a', 0, 0x00, 0xDE});
        QTest::newRow("UTF-16 high surrogate at the end") << bytes({0xFF, 0xFE, 'a', 0, 0x3D, 0xD8});
        // Both halves of a pair are present, but DE00 comes before D83D, so neither is in a valid
        // place.
        QTest::newRow("UTF-16 BE pair in the wrong order") << bytes({0xFE, 0xFF, 0xDE, 0x00, 0xD8, 0x3D});
        QTest::newRow("UTF-16 holding U+0000") << bytes({0xFF, 0xFE, 'a', 0, 0, 0, 'b', 0});
        // Without a mark the bytes are read as UTF-8. ASCII text in UTF-16 is then well formed
        // apart from a zero after or before each letter, so it is the ban on U+0000 that refuses
        // these two rows.
        QTest::newRow("UTF-16 without a mark") << utf16(QStringLiteral("name,url,username,password\na,b,c,d\n"), false);
        QTest::newRow("UTF-16 BE without a mark") << utf16(QStringLiteral("name,url,username,password\n"), true);
    }

    void malformedTextIsRefused()
    {
        QFETCH(QByteArray, input);
        try {
            PasswordImport::parse(input, MigrationSource::chrome, {}, fixedClock());
            QFAIL("malformed text was read");
        } catch (const MigrationError& e) {
            QCOMPARE(e.errorCase(), MigrationError::invalidFile);
            // The text is checked along with the case, so each of these encoding faults must lead
            // to the same message.
            QCOMPARE(e.message(), QStringLiteral("无法读取导出文件，请选择原软件导出的 UTF-8 或 UTF-16 文件。"));
        }
    }

    void wellFormedEdgesOfUtf8AreRead()
    {
        // The highest code points of each length, U+FFFF and U+10FFFF included, and U+E000 after the surrogates.
        const QByteArray edges = bytes({0x7F, 0xDF, 0xBF, 0xEF, 0xBF, 0xBF, 0xF4, 0x8F, 0xBF, 0xBF, 0xEE, 0x80, 0x80});
        const Records r = PasswordImport::parseCSV(edges);
        QCOMPARE(r.size(), 1);
        QCOMPARE(r.first().first(), QString::fromUtf8(edges));
        // The comparison above would also pass if both decoders put the same replacement
        // characters in. Listing the code points rules that out: DF BF must be 0x7FF, EF BF BF
        // must be 0xFFFF and F4 8F BF BF must be 0x10FFFF.
        QCOMPARE(r.first().first().toUcs4(), (QList<uint>{0x7F, 0x7FF, 0xFFFF, 0x10FFFF, 0xE000}));
    }

    // The limit is 100 001 records, the header included. A count of -1 marks input that must be
    // refused as too large.
    void recordLimit_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<qsizetype>("records");
        // The first \n ends the row, the second makes one blank line and \r\n another, so there
        // are twice as many blank lines as records and the count must ignore them.
        QByteArray blanks = manyRows(100'000, "\n\n\r\n");
        QTest::newRow("header and 100 000 rows") << manyRows(100'000) << qsizetype(100'001);
        QTest::newRow("blank lines do not count") << blanks << qsizetype(100'001);
        QTest::newRow("a dropped empty quoted line does not count") << manyRows(100'000) + "\"\"\n"
                                                                    << qsizetype(100'001);
        QTest::newRow("header and 100 001 rows") << manyRows(100'001) << qsizetype(-1);
        // The unfinished last line is record 100 002, so the limit must also be checked when the
        // end of the input closes a record, not just at a line end.
        QTest::newRow("last record without a line end") << manyRows(100'000) + "x" << qsizetype(-1);
        // A single comma makes a record of two empty fields and therefore counts, unlike the line
        // of "" above.
        QTest::newRow("last record of one comma") << manyRows(100'000) + "," << qsizetype(-1);
    }

    void recordLimit()
    {
        QFETCH(QByteArray, input);
        QFETCH(qsizetype, records);
        try {
            // Input that should be refused but is read also fails here, since a size can't equal
            // -1.
            QCOMPARE(PasswordImport::parseCSV(input).size(), records);
        } catch (const MigrationError& e) {
            QCOMPARE(records, qsizetype(-1));
            QCOMPARE(e.errorCase(), MigrationError::tooLarge);
        }
    }

    // Shows that the limit leaves room for 100 000 items after the header is taken off, and that
    // one more row raises the same error through parse. The last name is site99999 because
    // numbering starts at 0.
    void recordLimitThroughTheImport()
    {
        const ImportPreview preview =
            PasswordImport::parse(manyRows(100'000), MigrationSource::chrome, {}, fixedClock());
        QCOMPARE(preview.items.size(), 100'000);
        QCOMPARE(preview.items.last().name, QStringLiteral("site99999"));
        QVERIFY(newItemsAreFresh(preview));
        QCOMPARE(parseError(manyRows(100'001)), int(MigrationError::tooLarge));
    }

    void noRecordsIsAnIncompleteFile_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("only a mark") << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("only line ends") << QByteArray("\r\n\r\n");
        // Both lines are dropped as blank, so nothing is left to serve as a header.
        QTest::newRow("only empty quoted lines") << QByteArray("\"\"\n\"\"");
    }

    void noRecordsIsAnIncompleteFile()
    {
        QFETCH(QByteArray, input);
        for (MigrationSource source :
             {MigrationSource::onePassword, MigrationSource::applePasswords, MigrationSource::chrome})
            QCOMPARE(parseError(input, source), int(MigrationError::invalidCSV));
        // The loop has already shown that this input throws for chrome, so only the message
        // remains to be checked. The call also leaves out the clock, which parse allows.
        try {
            PasswordImport::parse(input, MigrationSource::chrome, {});
        } catch (const MigrationError& e) {
            QCOMPARE(e.message(), QStringLiteral("CSV 文件格式不完整或引号不匹配，请从原软件重新导出。"));
        }
    }

    // Header names are matched after trimming and without regard to case, and columns are found by
    // name, so their order is free. Each table row holds one data row whose values show which
    // column was used for which field.
    void acceptedHeaders_data()
    {
        QTest::addColumn<MigrationSource>("source");
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("expected");
        // The mark stands directly before "Title"; if it were not removed first, the name would
        // not match and the whole file would be refused.
        QTest::newRow("apple with a UTF-8 mark and capitalised names")
            << MigrationSource::applePasswords
            << QByteArray("\xEF\xBB\xBFTitle,URL,Username,Password,Notes,OTPAuth\nSite,https://s.example,u,p,n,\n")
            << login("Site", "u", "p", "https://s.example", "n");
        // Trimming has to cover the tab, the ideographic space U+3000 and the no-break space
        // U+00A0 as well as the plain space. The data row follows the shuffled header: password,
        // username, website, name, note.
        QTest::newRow("chrome reordered, padded and upper-cased")
            << MigrationSource::chrome
            << QString(" Password ,USERNAME,\tUrl,Name\u3000,\u00a0NOTE\n").toUtf8() + "p,u,https://x,名,备注\n"
            << login("名", "u", "p", "https://x", "备注");
        QTest::newRow("chrome without a note column")
            << MigrationSource::chrome << QByteArray("name,url,username,password\nn,w,u,p\n")
            << login("n", "u", "p", "w");
        QTest::newRow("quoted header names")
            << MigrationSource::chrome << QByteArray("\" name \",\"url\",username,\"PASSWORD\"\nn,w,u,p")
            << login("n", "u", "p", "w");
        QTest::newRow("1Password with website")
            << MigrationSource::onePassword << QByteArray("Title,Website,Username,Password\nt,w,u,p\n")
            << login("t", "u", "p", "w");
        QTest::newRow("1Password with url")
            << MigrationSource::onePassword << QByteArray("Title,Url,Username,Password\nt,w,u,p\n")
            << login("t", "u", "p", "w");
        // Having both columns is fine as long as only one is filled; here the empty url gives way
        // to website. Two filled ones make the row unsupported, as rowRules_data shows.
        QTest::newRow("1Password with website and an empty url")
            << MigrationSource::onePassword << QByteArray("title,url,website,username,password\nt,,w,u,p\n")
            << login("t", "u", "p", "w");
        QTest::newRow("apple with note and notes")
            << MigrationSource::applePasswords << QByteArray("title,url,username,password,notes,note\nt,w,u,p,a,b\n")
            << login("t", "u", "p", "w", "a\nb");
    }

    void acceptedHeaders()
    {
        QFETCH(MigrationSource, source);
        QFETCH(QByteArray, csv);
        QFETCH(QString, expected);
        const ImportPreview preview = PasswordImport::parse(csv, source, {}, fixedClock());
        QCOMPARE(describe(preview.items), QStringList{expected});
        QCOMPARE(preview.duplicates, 0);
        QCOMPARE(preview.unsupported, 0);
    }

    void wrongColumns_data()
    {
        QTest::addColumn<MigrationSource>("source");
        QTest::addColumn<QByteArray>("csv");
        QTest::newRow("chrome with title in place of name")
            << MigrationSource::chrome << QByteArray("title,url,username,password,note\n");
        QTest::newRow("an apple export read as chrome")
            << MigrationSource::chrome << QByteArray("Title,URL,Username,Password,Notes,OTPAuth\n");
        QTest::newRow("a chrome export read as 1Password")
            << MigrationSource::onePassword << QByteArray("name,url,username,password,note\n");
        QTest::newRow("apple with website in place of url")
            << MigrationSource::applePasswords << QByteArray("Title,Website,Username,Password\n");
        // "Name " becomes "name" once trimmed and lower-cased and so repeats the first column.
        // Repeats are refused even for names the source doesn't know, as the next row shows with x
        // and X.
        QTest::newRow("repeated name after normalising")
            << MigrationSource::chrome << QByteArray("name,url,username,password,Name \n");
        QTest::newRow("repeated unknown name")
            << MigrationSource::applePasswords << QByteArray("title,url,username,password,x,X\n");
        // The trailing comma makes a fifth column without a name, and a nameless column rejects
        // the file rather than being ignored.
        QTest::newRow("empty name from a trailing comma")
            << MigrationSource::chrome << QByteArray("name,url,username,password,\n");
        QTest::newRow("name of blanks") << MigrationSource::onePassword
                                        << QByteArray("title,url, \t,username,password\n");
        QTest::newRow("password missing") << MigrationSource::chrome << QByteArray("name,url,username\nn,u,x\n");
        QTest::newRow("username missing") << MigrationSource::onePassword << QByteArray("title,url,password\n");
        QTest::newRow("one column") << MigrationSource::applePasswords << QByteArray("hello\nworld\n");
    }

    void wrongColumns()
    {
        QFETCH(MigrationSource, source);
        QFETCH(QByteArray, csv);
        try {
            PasswordImport::parse(csv, source, {}, fixedClock());
            QFAIL("a foreign header was accepted");
        } catch (const MigrationError& e) {
            QCOMPARE(e.errorCase(), MigrationError::wrongColumns);
            QCOMPARE(e.message(), QStringLiteral("文件表头不符合") + MigrationSources::title(source)
                                      + QStringLiteral("的导出格式，请确认迁移来源并重新导出。"));
        }
    }

    // A file with a valid header and no rows is a success with nothing to import, unlike a file
    // without any records, which is an error.
    void headerOnlyGivesAnEmptyPreview_data()
    {
        QTest::addColumn<MigrationSource>("source");
        QTest::addColumn<QByteArray>("csv");
        QTest::newRow("1Password") << MigrationSource::onePassword
                                   << QByteArray(
                                          "Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\r\n");
        QTest::newRow("apple") << MigrationSource::applePasswords
                               << QByteArray("Title,URL,Username,Password,Notes,OTPAuth");
        // Blank lines are dropped before the header is looked for, so the header is the first
        // record and not necessarily the first line.
        QTest::newRow("chrome with blank lines")
            << MigrationSource::chrome << QByteArray("\nname,url,username,password,note\n\n\n");
    }

    void headerOnlyGivesAnEmptyPreview()
    {
        QFETCH(MigrationSource, source);
        QFETCH(QByteArray, csv);
        // The existing item is there to show that vault contents alone add neither items nor
        // duplicates to the preview.
        const ImportPreview preview = PasswordImport::parse(csv, source, {item("a", "b", "c")}, fixedClock());
        QVERIFY(preview.items.isEmpty());
        QCOMPARE(preview.duplicates, 0);
        QCOMPARE(preview.unsupported, 0);
    }

    // Each row is read under its source's header; an empty expectation means the row counts as unsupported.
    void rowRules_data()
    {
        QTest::addColumn<MigrationSource>("source");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("expected");
        const auto chrome = MigrationSource::chrome;
        const auto apple = MigrationSource::applePasswords;
        const auto onePassword = MigrationSource::onePassword;
        // In the rows below u is the website and n the username, in the order of these headers, so
        // the matching expectation is login("a", "n", "p", "u").
        const QByteArray ch = "name,url,username,password,note";
        const QByteArray ap = "Title,URL,Username,Password,Notes,OTPAuth";
        // Ten columns, so each row for this header needs exactly nine commas. With one too many or
        // too few the row would be unsupported for its length and no longer test the intended
        // rule.
        const QByteArray op = "Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes,one-time password";
        const QString unsupported;

        QTest::newRow("one field fewer") << chrome << ch << QByteArray("a,u,n,p") << unsupported;
        // The trailing comma makes six fields against five columns. The surplus field is empty,
        // yet the count must match exactly.
        QTest::newRow("one field more") << chrome << ch << QByteArray("a,u,n,p,x,") << unsupported;
        QTest::newRow("title of blanks") << chrome << ch << QString("\u3000 \t,u,n,p,").toUtf8() << unsupported;
        // Blanks are trimmed only to decide whether a title is empty; the stored title keeps them.
        QTest::newRow("title keeps its spaces")
            << chrome << ch << QByteArray(" a ,u,n,p,") << login(" a ", "n", "p", "u");
        QTest::newRow("other fields are untrimmed")
            << chrome << ch << QByteArray("a, u , n , p , x ") << login("a", " n ", " p ", " u ", " x ");
        QTest::newRow("empty unknown column")
            << chrome << ch + ",extra" << QByteArray("a,u,n,p,,") << login("a", "n", "p", "u");
        // A filled column that the source does not support makes the whole row unsupported rather
        // than being dropped silently. The test is for an empty value, not a blank one, so a
        // single space is enough.
        QTest::newRow("unknown column holding a space")
            << chrome << ch + ",extra" << QByteArray("a,u,n,p,, ") << unsupported;
        QTest::newRow("chrome does not accept otpauth")
            << chrome << ch + ",otpauth" << QByteArray("a,u,n,p,,x") << unsupported;
        QTest::newRow("chrome does not accept tags")
            << chrome << ch + ",tags" << QByteArray("a,u,n,p,,work") << unsupported;
        QTest::newRow("chrome does not accept favorite")
            << chrome << ch + ",favorite" << QByteArray("a,u,n,p,,true") << unsupported;
        QTest::newRow("chrome with an empty favorite")
            << chrome << ch + ",favorite" << QByteArray("a,u,n,p,,") << login("a", "n", "p", "u");
        QTest::newRow("apple with a one-time secret")
            << apple << ap << QByteArray("a,u,n,p,,otpauth://totp/x") << unsupported;
        QTest::newRow("apple one-time secret of a space") << apple << ap << QByteArray("a,u,n,p,, ") << unsupported;
        QTest::newRow("apple without a secret")
            << apple << ap << QByteArray("a,u,n,p,备注,") << login("a", "n", "p", "u", "备注");
        QTest::newRow("apple does not accept tags")
            << apple << ap + ",Tags" << QByteArray("a,u,n,p,,,x") << unsupported;
        QTest::newRow("1Password one-time password")
            << onePassword << op << QByteArray("a,u,n,p,,,,,,123456") << unsupported;
        QTest::newRow("1Password otpauth")
            << onePassword << op << QByteArray("a,u,n,p,otpauth://x,,,,,") << unsupported;
        // An archived entry is not imported. The flag is read without regard to case and, as
        // "archived No with spaces" shows, after trimming.
        QTest::newRow("archived TRUE") << onePassword << op << QByteArray("a,u,n,p,,,TRUE,,,") << unsupported;
        QTest::newRow("archived 1") << onePassword << op << QByteArray("a,u,n,p,,,1,,,") << unsupported;
        QTest::newRow("archived No with spaces")
            << onePassword << op << QByteArray("a,u,n,p,,, No ,,,") << login("a", "n", "p", "u");
        QTest::newRow("archived 0") << onePassword << op << QByteArray("a,u,n,p,,,0,,,") << login("a", "n", "p", "u");
        // A flag that is neither a known yes nor a known no is not guessed at: the row becomes
        // unsupported.
        QTest::newRow("favorite maybe") << onePassword << op << QByteArray("a,u,n,p,,maybe,,,,") << unsupported;
        QTest::newRow("favorite FALSE") << onePassword << op << QByteArray("a,u,n,p,,FALSE,,,,")
                                        << login("a", "n", "p", "u");
        // With no notes of its own the item gets the favourite text alone, without leading line
        // breaks.
        QTest::newRow("favorite Yes with spaces")
            << onePassword << op << QByteArray("a,u,n,p,, Yes ,,,,") << login("a", "n", "p", "u", favouriteNote);
        // The note already ends in a line break and is not trimmed, and a blank line goes before
        // the favourite text, which makes three \n in a row.
        QTest::newRow("favorite 1 after notes") << onePassword << op << QByteArray("a,u,n,p,,1,,,\"第一行\n\",")
                                                << login("a", "n", "p", "u", "第一行\n\n\n" + favouriteNote);
        // Notes of two spaces count as present, so they are kept and the blank line is still
        // added.
        QTest::newRow("favorite true after a note of blanks") << onePassword << op << QByteArray("a,u,n,p,,true,,,  ,")
                                                              << login("a", "n", "p", "u", "  \n\n" + favouriteNote);
        QTest::newRow("1Password tags") << onePassword << op << QByteArray("a,u,n,p,,,,\"工作;邮箱\",,")
                                        << login("a", "n", "p", "u", QString(), "工作;邮箱");
        QTest::newRow("1Password url beside website")
            << onePassword << QByteArray("Title,Website,Url,Username,Password") << QByteArray("a,w,u,n,p")
            << unsupported;
        // The text from notes comes first although its column stands second: the order is fixed by
        // name, not by position in the file.
        QTest::newRow("notes then note") << onePassword << QByteArray("title,url,username,password,note,notes")
                                         << QByteArray("a,u,n,p,second,first")
                                         << login("a", "n", "p", "u", "first\nsecond");
        // An empty notes field adds no line break, so the result is "second" and not "\nsecond".
        QTest::newRow("only note") << chrome << QByteArray("name,url,username,password,notes,note")
                                   << QByteArray("a,u,n,p,,second") << login("a", "n", "p", "u", "second");
        QTest::newRow("both notes and a favourite")
            << onePassword << QByteArray("title,url,username,password,notes,note,favorite")
            << QByteArray("a,u,n,p,x,y,yes") << login("a", "n", "p", "u", "x\ny\n\n" + favouriteNote);
    }

    // An unsupported row must add exactly one to the count and leave no item behind. Lines end in
    // CR LF here, so a line break inside a quoted note is also told apart from the end of the row.
    void rowRules()
    {
        QFETCH(MigrationSource, source);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, row);
        QFETCH(QString, expected);
        const ImportPreview preview = PasswordImport::parse(header + "\r\n" + row + "\r\n", source, {}, fixedClock());
        QCOMPARE(preview.duplicates, 0);
        if (expected.isEmpty()) {
            QVERIFY(preview.items.isEmpty());
            QCOMPARE(preview.unsupported, 1);
        } else {
            QCOMPARE(describe(preview.items), QStringList{expected});
            QCOMPARE(preview.unsupported, 0);
            QVERIFY(newItemsAreFresh(preview));
        }
    }

    // Two logins are equal when name, username and website match; password and notes play no part.
    // Only live logins in the vault block a row, along with rows already accepted from the same
    // file.
    void duplicates_data()
    {
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QStringList>("imported");
        QTest::addColumn<int>("duplicates");
        QTest::addColumn<int>("unsupported");
        QTest::newRow("equal to a live item") << QByteArray("live,https://a,user,p,") << QStringList{} << 1 << 0;
        QTest::newRow("equal to an item in the trash")
            << QByteArray("trashed,https://a,user,p,") << QStringList{"trashed"} << 0 << 0;
        QTest::newRow("equal to a live note") << QByteArray("note,https://a,user,p,") << QStringList{"note"} << 0 << 0;
        QTest::newRow("password and notes do not matter")
            << QByteArray("live,https://a,user,other,notes") << QStringList{} << 1 << 0;
        // The row spells é as e plus U+0301, while the vault item uses the single character
        // U+00E9. Names are compared by canonical equivalence, so this is a duplicate even though
        // the bytes differ.
        QTest::newRow("canonically equivalent name")
            << QString("Cafe\u0301,https://a,user,p,").toUtf8() << QStringList{} << 1 << 0;
        QTest::newRow("letter case differs") << QByteArray("LIVE,https://a,user,p,") << QStringList{"LIVE"} << 0 << 0;
        QTest::newRow("trailing space differs")
            << QByteArray("live ,https://a,user,p,") << QStringList{"live "} << 0 << 0;
        QTest::newRow("website differs") << QByteArray("live,https://a/,user,p,") << QStringList{"live"} << 0 << 0;
        // The first row is taken and the two after it count as duplicates although their passwords
        // differ.
        QTest::newRow("two equal rows") << QByteArray("x,https://b,u,1,\nx,https://b,u,2,\nx,https://b,u,3,")
                                        << QStringList{"x"} << 2 << 0;
        // The header has five columns. The second row has four fields and the third has three, so
        // both are unsupported even though their name, username and website match something
        // already present.
        QTest::newRow("an unsupported row is never a duplicate")
            << QByteArray("x,https://b,u,1,\nx,https://b,u,1\nlive,https://a,user") << QStringList{"x"} << 0 << 2;
        // The first row is one field short and must not be remembered as seen, or the complete row
        // after it would be lost as a duplicate.
        QTest::newRow("an unsupported row does not count for later rows")
            << QByteArray("x,https://b,u,1\nx,https://b,u,1,") << QStringList{"x"} << 0 << 1;
    }

    void duplicates()
    {
        QFETCH(QByteArray, rows);
        QFETCH(QStringList, imported);
        QFETCH(int, duplicates);
        QFETCH(int, unsupported);
        const QList<VaultItem> existing = {
            item(QStringLiteral("live"), QStringLiteral("user"), QStringLiteral("https://a")),
            item(QStringLiteral("trashed"), QStringLiteral("user"), QStringLiteral("https://a"), ItemKind::login, true),
            item(QStringLiteral("note"), QStringLiteral("user"), QStringLiteral("https://a"), ItemKind::note),
            item(QStringLiteral("Caf\u00e9"), QStringLiteral("user"), QStringLiteral("https://a")),
        };
        const ImportPreview preview = PasswordImport::parse("name,url,username,password,note\n" + rows,
                                                            MigrationSource::chrome, existing, fixedClock());
        QStringList names;
        for (const VaultItem& i : preview.items) names.append(i.name);
        QCOMPARE(names, imported);
        QCOMPARE(preview.duplicates, duplicates);
        QCOMPARE(preview.unsupported, unsupported);
    }

    // The passwords differ so that the surviving row can be identified; the names compared in
    // duplicates() could not show which one was kept.
    void firstOfEqualRowsIsKept()
    {
        const ImportPreview preview = PasswordImport::parse("name,url,username,password\nx,w,u,first\nx,w,u,second\n",
                                                            MigrationSource::chrome, {}, fixedClock());
        QCOMPARE(describe(preview.items), QStringList{login("x", "u", "first", "w")});
        QCOMPARE(preview.duplicates, 1);
    }

    // The live and trashed columns each hold name, username and website of one vault item. The
    // trashed login turns up again among the expected items because the trash does not block an
    // import, while the live one does not.
    void realisticExports_data()
    {
        QTest::addColumn<MigrationSource>("source");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("live");
        QTest::addColumn<QStringList>("trashed");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("duplicates");
        QTest::addColumn<int>("unsupported");

        // The line break inside the quoted note stays CR LF as written in the expectation; line
        // ends in field values are not normalised.
        QTest::newRow("chrome") << MigrationSource::chrome << "chrome_passwords.csv"
                                << QStringList{"mail.qq.com", "zhangwei@qq.com", "https://mail.qq.com/"}
                                << QStringList{"taobao.com", "tb_zhangwei", "https://login.taobao.com/"}
                                << QStringList{
                                       login("accounts.google.com", "zhang.wei@gmail.com", "Gz,7\"q!x",
                                             "https://accounts.google.com/signin/v2/identifier"),
                                       login("github.com", "zhangwei-dev", "ghp-P@ss;word", "https://github.com/session"),
                                       login("京东", "张伟", "jd密码2024", "https://passport.jd.com/new/login.aspx",
                                             "第一行备注\r\n第二行备注"),
                                       login("bank.example.cn", "", "a \"quoted\" pass, with comma",
                                             "https://bank.example.cn/", "PIN 在保险柜里"),
                                       login("taobao.com", "tb_zhangwei", "Tb@2024", "https://login.taobao.com/",
                                             "淘宝, 天猫共用"),
                                   }
                                << 2 << 2;
        QTest::newRow("apple passwords")
            << MigrationSource::applePasswords << "apple_passwords.csv"
            << QStringList{"icloud.com (li.na@icloud.com)", "li.na@icloud.com", "https://www.icloud.com/"}
            << QStringList{"router.local (admin)", "admin", "http://192.168.1.1/"}
            << QStringList{
                   login("example.com (li.na@example.com)", "li.na@example.com", "p\"a,ss", "https://example.com/"),
                   login("微信网页版 (李娜)", "李娜", "Wx密码#1", "https://wx.qq.com/", "备注第一行\n备注第二行"),
                   login("router.local (admin)", "admin", "admin,admin", "http://192.168.1.1/", "家里路由器"),
               }
            << 1 << 2;
        // Covers both forms of the favourite text: after existing notes with a blank line between,
        // and alone where the notes are empty.
        QTest::newRow("1Password")
            << MigrationSource::onePassword << "onepassword_export.csv"
            << QStringList{"Steam", "wangfang_gamer", "https://store.steampowered.com/login/"}
            << QStringList{"Amazon", "wang.fang@gmail.com", "https://www.amazon.cn/"}
            << QStringList{
                   login("Gmail", "wang.fang@gmail.com", "Gm,\"2024\"!", "https://mail.google.com/", QString(),
                         "邮箱;个人"),
                   login("公司 VPN", "wangfang", "Vpn#Secret", "https://vpn.corp.example.cn/",
                         "连接前先开启\n公司内网客户端\n\n" + favouriteNote, "工作"),
                   login("Dropbox", "wang.fang@gmail.com", "Dbx!pass", "https://www.dropbox.com/login", favouriteNote),
                   login("Amazon", "wang.fang@gmail.com", "Amz#2024", "https://www.amazon.cn/",
                         "订单密码同上\n\"重要\"，勿删", "购物"),
               }
            << 2 << 3;
    }

    void realisticExports()
    {
        QFETCH(MigrationSource, source);
        QFETCH(QString, file);
        QFETCH(QStringList, live);
        QFETCH(QStringList, trashed);
        QFETCH(QStringList, expected);
        QFETCH(int, duplicates);
        QFETCH(int, unsupported);
        // The indexes rely on each list holding exactly three entries; a shorter list in the table
        // would be read out of bounds.
        const QList<VaultItem> existing = {item(live[0], live[1], live[2]),
                                           item(trashed[0], trashed[1], trashed[2], ItemKind::login, true)};
        const ImportPreview preview = PasswordImport::parse(fixture(file), source, existing, fixedClock());
        QCOMPARE(describe(preview.items), expected);
        QCOMPARE(preview.duplicates, duplicates);
        QCOMPARE(preview.unsupported, unsupported);
        QVERIFY(newItemsAreFresh(preview));
    }

    void realisticExportInEveryEncoding_data()
    {
        QTest::addColumn<QByteArray>("input");
        // The fixture is decoded as UTF-8 and encoded again, so the three inputs carry the same
        // text and differ only in their bytes.
        const QString text = QString::fromUtf8(fixture(QStringLiteral("apple_passwords.csv")));
        QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        QTest::newRow("UTF-16 little-endian mark") << QByteArray("\xFF\xFE") + utf16(text, false);
        QTest::newRow("UTF-16 big-endian mark") << QByteArray("\xFE\xFF") + utf16(text, true);
    }

    void realisticExportInEveryEncoding()
    {
        QFETCH(QByteArray, input);
        const ImportPreview plain = PasswordImport::parse(fixture(QStringLiteral("apple_passwords.csv")),
                                                          MigrationSource::applePasswords, {}, fixedClock());
        const ImportPreview marked = PasswordImport::parse(input, MigrationSource::applePasswords, {}, fixedClock());
        // Guards against two equally empty previews passing the comparisons below. With an empty
        // vault the count is four: the three items expected in realisticExports plus the one that
        // was a duplicate there.
        QCOMPARE(plain.items.size(), 4);
        QCOMPARE(describe(marked.items), describe(plain.items));
        QCOMPARE(marked.duplicates, plain.duplicates);
        QCOMPARE(marked.unsupported, plain.unsupported);
    }

    void sameFileReadAsAnotherSourceNamesThatSource()
    {
        const QByteArray chrome = fixture(QStringLiteral("chrome_passwords.csv"));
        try {
            PasswordImport::parse(chrome, MigrationSource::applePasswords, {}, fixedClock());
            QFAIL("a chrome export was read as an apple export");
        } catch (const MigrationError& e) {
            // The message is spelled out in full, whereas wrongColumns builds it from
            // MigrationSources::title, so this also pins the title of the chosen source, curly
            // quotes included.
            QCOMPARE(
                e.message(),
                QStringLiteral("文件表头不符合苹果\u201c密码\u201d / Safari的导出格式，请确认迁移来源并重新导出。"));
        }
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_GUILESS_MAIN(CsvImport)
#include "tst_csvimport.moc"
