/*
 * Tests password import on in-memory data: the list of sources and their texts, the error
 * messages, the size limit, the round trip of imported items through the vault's JSON, and the
 * identity by which items are compared. A test with a matching _data function runs once per table
 * row and reads the columns by name. The size and round-trip tests hand bytes to
 * PasswordImport::parse, which is expected either to return a preview with one item or to throw.
 * The class has no fields, so no test relies on what another left behind.
 */
#include "ImportTestSupport.h"
#include "vault/BitwardenImport.h"
#include "vault/ImportIdentity.h"
#include "vault/MigrationError.h"
#include "vault/MigrationSource.h"
#include "vault/PasswordImport.h"
#include "vault/VaultContent.h"
#include "vault/VaultError.h"

#include <QTest>

using namespace ImportTestSupport;

// Makes the two enum types known to Qt's metatype system, through which the test tables store and
// fetch their columns.
Q_DECLARE_METATYPE(MigrationSource)
Q_DECLARE_METATYPE(MigrationError::Case)

class ImportSources : public QObject {
    Q_OBJECT
private slots:
    void sourcesAreListedInOrderAndKnownByRawValue()
    {
        const QList<MigrationSource> all = MigrationSources::allCases();
        // List equality depends on order, so this fails if a source is moved as well as if one is
        // added or removed.
        QCOMPARE(all, (QList<MigrationSource>{MigrationSource::bitwarden, MigrationSource::onePassword,
                                              MigrationSource::applePasswords, MigrationSource::chrome}));
        QStringList raw;
        for (MigrationSource s : all) {
            raw.append(MigrationSources::rawValue(s));
            // Raw values must survive a round trip for each source, so two sources cannot share
            // one raw value.
            QCOMPARE(MigrationSources::fromRawValue(MigrationSources::rawValue(s)), std::optional(s));
        }
        QCOMPARE(raw, (QStringList{"bitwarden", "onePassword", "applePasswords", "chrome"}));
        // Lookup is exact: a different letter case or a shortened name gives nullopt, and so does
        // a null string, instead of falling back to a default source.
        QCOMPARE(MigrationSources::fromRawValue(QStringLiteral("Chrome")), std::nullopt);
        QCOMPARE(MigrationSources::fromRawValue(QStringLiteral("1password")), std::nullopt);
        QCOMPARE(MigrationSources::fromRawValue(QString()), std::nullopt);
    }

    void sourceTexts_data()
    {
        QTest::addColumn<MigrationSource>("source");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("instructions");
        QTest::addColumn<QString>("helpPath");
        // The plain literals can fill QString columns because Qt Test converts const char* from
        // UTF-8.
        QTest::newRow("bitwarden")
            << MigrationSource::bitwarden << "Bitwarden"
            << "JSON"
            << "在 Bitwarden 的设置 → 导出密码库中，选择未加密的 .json 格式。支持普通登录和安全笔记。"
            << "/help/export-your-data/";
        QTest::newRow("onePassword") << MigrationSource::onePassword << "1Password"
                                     << "CSV"
                                     << "在电脑端 1Password 8 中，选择文件 → 导出 → CSV，再选择导出的 .csv 文件。CSV "
                                        "只包含登录和密码项目的部分字段，不包含附件、自定义字段或通行密钥。"
                                     << "/export/";
        QTest::newRow("applePasswords")
            << MigrationSource::applePasswords << "苹果\u201c密码\u201d / Safari"
            << "CSV"
            << "在 Mac 的\u201c密码\u201d应用中，选择文件 → 导出所有密码，保存为 CSV。也可选择 Safari 导出的 "
               "Passwords.csv；若得到 ZIP，请先解压。"
            << "/guide/passwords/mchl35b12625/mac";
        QTest::newRow("chrome")
            << MigrationSource::chrome << "Chrome"
            << "CSV"
            << "在电脑端 Chrome 中，打开 Google 密码管理工具 → 设置 → 导出密码，下载 CSV 后在此选择。"
            << "/chrome/answer/95606";
    }

    void sourceTexts()
    {
        QFETCH(MigrationSource, source);
        QFETCH(QString, title);
        QFETCH(QString, format);
        QFETCH(QString, instructions);
        QFETCH(QString, helpPath);
        QCOMPARE(MigrationSources::title(source), title);
        QCOMPARE(MigrationSources::fileFormat(source), format);
        // Both functions are held to the same column, so changing the format text in just one of
        // them fails here.
        QCOMPARE(MigrationSources::formatName(source), format);
        QCOMPARE(MigrationSources::instructions(source), instructions);
        const QUrl url = MigrationSources::helpURL(source);
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        // The host is only required to be present, while the path is compared exactly. A moved
        // help page therefore needs its row updated, but a changed host name passes.
        QVERIFY(!url.host().isEmpty());
        QCOMPARE(url.path(), helpPath);
    }

    void errorMessages_data()
    {
        QTest::addColumn<MigrationError::Case>("errorCase");
        QTest::addColumn<QString>("message");
        QTest::newRow("invalidFile") << MigrationError::invalidFile
                                     << "无法读取导出文件，请选择原软件导出的 UTF-8 或 UTF-16 文件。";
        QTest::newRow("invalidCSV") << MigrationError::invalidCSV
                                    << "CSV 文件格式不完整或引号不匹配，请从原软件重新导出。";
        QTest::newRow("tooLarge") << MigrationError::tooLarge
                                  << "导入文件超过 25 MB 或 10 万条记录，请分批导出后重试。";
    }

    void errorMessages()
    {
        QFETCH(MigrationError::Case, errorCase);
        QFETCH(QString, message);
        // The message is checked word for word, so an edit to the text has to be made in the table
        // too.
        QCOMPARE(MigrationError(errorCase).message(), message);
    }

    void wrongColumnsNamesTheSourceTitle_data()
    {
        QTest::addColumn<MigrationSource>("source");
        QTest::addColumn<QString>("message");
        // Each message is fixed text with the source's title set in the middle without spaces, so
        // the row must spell the title exactly as sourceTexts_data does.
        QTest::newRow("bitwarden") << MigrationSource::bitwarden
                                   << "文件表头不符合Bitwarden的导出格式，请确认迁移来源并重新导出。";
        QTest::newRow("onePassword") << MigrationSource::onePassword
                                     << "文件表头不符合1Password的导出格式，请确认迁移来源并重新导出。";
        QTest::newRow("applePasswords")
            << MigrationSource::applePasswords
            << "文件表头不符合苹果\u201c密码\u201d / Safari的导出格式，请确认迁移来源并重新导出。";
        QTest::newRow("chrome") << MigrationSource::chrome
                                << "文件表头不符合Chrome的导出格式，请确认迁移来源并重新导出。";
    }

    void wrongColumnsNamesTheSourceTitle()
    {
        QFETCH(MigrationSource, source);
        QFETCH(QString, message);
        // The title is looked up and not repeated here, which ties the message to
        // MigrationSources: renaming a source changes both.
        const MigrationError e = MigrationError::wrongColumnsFor(MigrationSources::title(source));
        QCOMPARE(e.errorCase(), MigrationError::wrongColumns);
        QCOMPARE(e.message(), message);
    }

    void bitwardenFormatMessage()
    {
        QCOMPARE(VaultError(VaultError::invalidImport).message(),
                 QStringLiteral("导入文件不符合支持的 Bitwarden JSON 格式。"));
    }

    void sizeLimit_data()
    {
        QTest::addColumn<MigrationSource>("source");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("tail");
        // Each file is padded inside a notes value (or with JSON white space) to the exact size wanted.
        QTest::newRow("bitwarden") << MigrationSource::bitwarden
                                   << QByteArray(R"({"encrypted":false,"items":[{"type":2,"name":"n","notes":")")
                                   << QByteArray(R"("}]})");
        QTest::newRow("onePassword") << MigrationSource::onePassword
                                     << QByteArray("Title,Url,Username,Password,Notes\nt,u,n,p,") << QByteArray("\n");
        // The header has a sixth column after the notes, so the tail starts with a comma that ends
        // the padded field and leaves OTPAuth empty.
        QTest::newRow("applePasswords") << MigrationSource::applePasswords
                                        << QByteArray("Title,URL,Username,Password,Notes,OTPAuth\nt,u,n,p,")
                                        << QByteArray(",\n");
        QTest::newRow("chrome") << MigrationSource::chrome << QByteArray("name,url,username,password,note\nt,u,n,p,")
                                << QByteArray("\n");
    }

    void sizeLimit()
    {
        QFETCH(MigrationSource, source);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, tail);
        // The padding fills whatever head and tail leave free. For the chrome row that is
        // 26,214,400 - 40 - 1 = 26,214,359 bytes of x, all inside the note.
        QByteArray data = head + QByteArray(PasswordImport::maximumBytes - head.size() - tail.size(), 'x') + tail;
        // The limit is written out as a number, 25 × 1024 × 1024, so that a change to maximumBytes
        // is noticed here.
        QCOMPARE(data.size(), qsizetype(26'214'400));
        const ImportPreview preview = PasswordImport::parse(data, source, {}, fixedClock());
        QCOMPARE(preview.items.size(), 1);
        // Each x is one byte and one character, so equal sizes show that the long value arrived
        // uncut.
        QCOMPARE(preview.items.first().notes.size(), data.size() - head.size() - tail.size());

        // The extra byte goes at the start of the padded value. The file stays well formed, one
        // byte over the limit, so size is the only reason left to refuse it.
        data.insert(head.size(), 'x');
        QCOMPARE(data.size(), qsizetype(26'214'401));
        try {
            PasswordImport::parse(data, source, {}, fixedClock());
            // QFAIL records the failure and returns from the test, so a parse that does not throw
            // cannot pass unnoticed.
            QFAIL("an oversized file was read");
        } catch (const MigrationError& e) {
            QCOMPARE(e.errorCase(), MigrationError::tooLarge);
            QCOMPARE(e.message(), QStringLiteral("导入文件超过 25 MB 或 10 万条记录，请分批导出后重试。"));
        }
    }

    void oversizedFileIsRefusedBeforeItIsRead()
    {
        // Not even a CSV or JSON file: only the byte count decides.
        const QByteArray data(PasswordImport::maximumBytes + 1, '\0');
        // The JSON source is covered along with the CSV ones: through PasswordImport, every source
        // must report tooLarge and not a format error.
        for (MigrationSource source : MigrationSources::allCases()) {
            try {
                PasswordImport::parse(data, source, {});
                QFAIL("an oversized file was read");
            } catch (const MigrationError& e) {
                QCOMPARE(e.errorCase(), MigrationError::tooLarge);
            }
        }
        // Called directly, the Bitwarden reader refuses it with its own format message.
        try {
            BitwardenImport::parse(data, {});
            QFAIL("an oversized file was read");
        } catch (const VaultError& e) {
            QCOMPARE(e.errorCase(), VaultError::invalidImport);
        }
    }

    // What an import produces must be stored as it was previewed, characters Qt's JSON reader is picky about included.
    void importedItemsSurviveTheVaultJson_data()
    {
        QTest::addColumn<MigrationSource>("source");
        QTest::addColumn<QByteArray>("data");
        // These three bytes are U+FEFF in UTF-8. Each row puts them inside field values, not at
        // the start of the file, where they would be a byte order mark.
        const QByteArray mark = "\xEF\xBB\xBF";
        // The notes escapes stand for a newline, a NUL, a slash and U+1F600 written as a surrogate
        // pair.
        QTest::newRow("bitwarden") << MigrationSource::bitwarden
                                   << "{\"items\":[{\"type\":2,\"name\":\"" + mark + "n\",\"notes\":\"" + mark
                                          + "\\n\\u0000\\/\\ud83d\\ude00\",\"login\":{\"username\":\"" + mark
                                          + "\"}}]}";
        // Inside the quoted username the doubled quote stands for one, giving U+FEFF, a quote and
        // p. The password is two U+FEFF characters, and the quoted note is a line break and a tab.
        QTest::newRow("chrome") << MigrationSource::chrome
                                << "name,url,username,password,note\n" + mark + "n," + mark + "u,\"" + mark + "\"\"p\","
                                       + mark + mark + ",\"\r\n\t\"\n";
    }

    void importedItemsSurviveTheVaultJson()
    {
        QFETCH(MigrationSource, source);
        QFETCH(QByteArray, data);
        const ImportPreview preview = PasswordImport::parse(data, source, {}, fixedClock());
        QCOMPARE(preview.items.size(), 1);
        const VaultItem& item = preview.items.first();
        // Confirms that the import kept the leading U+FEFF. If it had been dropped, the round trip
        // below could pass without testing the difficult character.
        QVERIFY(item.name.startsWith(QChar(0xFEFF)));
        QCOMPARE(VaultJson::decodeItem(VaultJson::encode(item)), item);
    }

    void identityEquality_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("otherName");
        QTest::addColumn<QString>("otherWebsite");
        QTest::addColumn<bool>("sameKind");
        QTest::addColumn<bool>("equal");
        const QString composed = QStringLiteral("Caf\u00e9");
        const QString decomposed = QStringLiteral("Cafe\u0301");
        QTest::newRow("identical") << composed << composed << "https://a.example" << true << true;
        // U+00E9 and e followed by U+0301 are different code units for the same text, and names
        // are expected to match across the two forms.
        QTest::newRow("canonically equivalent") << composed << decomposed << "https://a.example" << true << true;
        QTest::newRow("letter case differs")
            << composed << QStringLiteral("CAF\u00c9") << "https://a.example" << true << false;
        QTest::newRow("trailing space differs") << composed << composed + u' ' << "https://a.example" << true << false;
        // Only a trailing slash is added, and that is enough to make the identities differ:
        // websites are compared as text, not as normalised addresses.
        QTest::newRow("website differs") << composed << composed << "https://a.example/" << true << false;
        QTest::newRow("kind differs") << composed << composed << "https://a.example" << false << false;
    }

    void identityEquality()
    {
        QFETCH(QString, name);
        QFETCH(QString, otherName);
        QFETCH(QString, otherWebsite);
        QFETCH(bool, sameKind);
        QFETCH(bool, equal);
        // The left side is fixed apart from the name, and each row changes at most one field on
        // the right, so a failing row points to the field at fault.
        const ImportIdentity a{name, QStringLiteral("user"), QStringLiteral("https://a.example"), ItemKind::login};
        const ImportIdentity b{otherName, QStringLiteral("user"), otherWebsite,
                               sameKind ? ItemKind::login : ItemKind::note};
        QCOMPARE(a == b, equal);
        // Equal keys must have equal hashes, or QSet would look for the composed and decomposed
        // names in different places. Unequal keys may collide, so nothing is asked of them.
        if (equal) QCOMPARE(qHash(a), qHash(b));
        QSet<ImportIdentity> set{a};
        // The set lookup uses hash and equality together, as code that searches for duplicates
        // would.
        QCOMPARE(set.contains(b), equal);
    }

    void identityOfAnItemIsTakenAsStored()
    {
        const VaultItem i =
            item(QStringLiteral(" 名称 "), QStringLiteral("User"), QStringLiteral("site"), ItemKind::wifi);
        // The spaces around the name and the capital in the username must come through unchanged;
        // the identity is not trimmed or folded when it is taken.
        const ImportIdentity id = ImportIdentity::of(i);
        QCOMPARE(id.name, QStringLiteral(" 名称 "));
        QCOMPARE(id.username, QStringLiteral("User"));
        QCOMPARE(id.website, QStringLiteral("site"));
        QCOMPARE(id.kind, ItemKind::wifi);
    }
};

QTEST_GUILESS_MAIN(ImportSources)
#include "tst_importsources.moc"
