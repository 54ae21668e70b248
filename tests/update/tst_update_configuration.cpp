// The update settings of the information dictionary are accepted only when every one has its safe value.
#include "platform/InfoDictionary.h"
#include "platform/Updater.h"
#include "settings/UpdateConfiguration.h"

#include <QTest>

namespace {

// Checks which settings UpdateConfiguration accepts, starting from one valid dictionary and
// changing a single entry at a time. Construction is the whole check: it either yields a
// configuration or throws an Issue, which tells an address fault from a signature fault. The
// validation table covers both kinds, with wrong types as well as wrong values. A second table
// shows that an accepted address is handed back character for character, and the last test pins
// the texts shown to the user.
const QString validFeed = QStringLiteral("https://updates.example.cn/orvessa/appcast.xml");
// 32 bytes, the key length the configuration expects, written as 44 characters of standard base64.
const QString validKey = QString::fromLatin1(QByteArray(32, '\x5a').toBase64());

// Returns a new map on each call, so a test can change or remove an entry without affecting the
// next row.
QVariantMap validSettings()
{
    return {
        {QString::fromLatin1(Updater::feedKey), validFeed},
        {QString::fromLatin1(Updater::publicKeyKey), validKey},
        {QString::fromLatin1(Updater::requireSignedFeedKey), true},
        {QString::fromLatin1(Updater::verifyBeforeExtractionKey), true},
        {QString::fromLatin1(Updater::failureExpirationKey), 0},
    };
}

// What a row expects: acceptance, or one of the two issue cases.
enum class Outcome { valid, address, signature };

} // namespace

// Lets Outcome be a column of test data and be fetched again. The macro has to stand outside any
// namespace, hence the break between the helpers and the class.
Q_DECLARE_METATYPE(Outcome)

class UpdateConfigurationTest : public QObject {
    Q_OBJECT
private slots:
    void validation_data();
    void validation();
    void validSettingsAreKeptAsWritten();
    void feedAddressIsKeptAsWritten_data();
    void feedAddressIsKeptAsWritten();
    void issueMessages();
};

// Each row names one setting and its replacement. Faults in the feed entry must be reported as
// address, and faults in any of the other four as signature.
void UpdateConfigurationTest::validation_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value"); // invalid: the setting is missing
    QTest::addColumn<Outcome>("outcome");
    const QString feed = QString::fromLatin1(Updater::feedKey);
    const QString key = QString::fromLatin1(Updater::publicKeyKey);
    const QString signedFeed = QString::fromLatin1(Updater::requireSignedFeedKey);
    const QString verify = QString::fromLatin1(Updater::verifyBeforeExtractionKey);
    const QString expiration = QString::fromLatin1(Updater::failureExpirationKey);

    QTest::newRow("all valid") << feed << QVariant(validFeed) << Outcome::valid;
    QTest::newRow("scheme in capitals") << feed << QVariant(QStringLiteral("HTTPS://updates.example.cn/appcast.xml"))
                                        << Outcome::valid;
    QTest::newRow("feed missing") << feed << QVariant() << Outcome::address;
    // A QUrl converts to text without trouble, so the type itself has to be checked, not just
    // whether a conversion works.
    QTest::newRow("feed not text") << feed << QVariant(QUrl(validFeed)) << Outcome::address;
    QTest::newRow("feed http") << feed << QVariant(QStringLiteral("http://updates.example.cn/appcast.xml"))
                               << Outcome::address;
    QTest::newRow("feed query") << feed << QVariant(validFeed + QStringLiteral("?channel=beta")) << Outcome::address;
    // The bare question mark adds no query text but still makes a query present, so testing for
    // empty query text would let it through.
    QTest::newRow("feed empty query") << feed << QVariant(validFeed + QStringLiteral("?")) << Outcome::address;
    QTest::newRow("feed fragment") << feed << QVariant(validFeed + QStringLiteral("#top")) << Outcome::address;
    QTest::newRow("feed user") << feed << QVariant(QStringLiteral("https://me@updates.example.cn/appcast.xml"))
                               << Outcome::address;
    QTest::newRow("feed password") << feed << QVariant(QStringLiteral("https://me:pw@updates.example.cn/appcast.xml"))
                                   << Outcome::address;
    // Here the user name is empty but the @ is there. As with the bare question mark, presence
    // counts and not content.
    QTest::newRow("feed empty user") << feed << QVariant(QStringLiteral("https://@updates.example.cn/appcast.xml"))
                                     << Outcome::address;
    QTest::newRow("feed empty password") << feed << QVariant(QStringLiteral("https://:@updates.example.cn/appcast.xml"))
                                         << Outcome::address;
    QTest::newRow("feed user and @ in the path")
        << feed << QVariant(QStringLiteral("https://me@updates.example.cn/a@b/appcast.xml")) << Outcome::address;
    // An @ is refused only in front of the host; in the path it is an ordinary character, so a
    // plain search of the whole address would be wrong.
    QTest::newRow("feed @ in the path") << feed << QVariant(QStringLiteral("https://u.example.cn/a@b/appcast.xml"))
                                        << Outcome::valid;
    QTest::newRow("feed escaped @ in the path")
        << feed << QVariant(QStringLiteral("https://u.example.cn/a%40b/appcast.xml")) << Outcome::valid;
    // %63 is the letter c, so the name is compared after decoding and matches appcast.xml.
    QTest::newRow("feed escaped letter in the file name")
        << feed << QVariant(QStringLiteral("https://u.example.cn/app%63ast.xml")) << Outcome::valid;
    QTest::newRow("feed empty host") << feed << QVariant(QStringLiteral("https:///appcast.xml")) << Outcome::address;
    // With the slash added, the last part of the path is empty and no longer appcast.xml.
    QTest::newRow("feed trailing slash") << feed << QVariant(validFeed + QStringLiteral("/")) << Outcome::address;
    QTest::newRow("feed other file") << feed << QVariant(QStringLiteral("https://updates.example.cn/feed.xml"))
                                     << Outcome::address;
    // Only the scheme and host ignore case; the file name must match exactly.
    QTest::newRow("feed file case") << feed << QVariant(QStringLiteral("https://updates.example.cn/AppCast.xml"))
                                    << Outcome::address;
    QTest::newRow("feed not a URL") << feed << QVariant(QStringLiteral("https://exa mple.cn/appcast.xml"))
                                    << Outcome::address;

    QTest::newRow("key missing") << key << QVariant() << Outcome::signature;
    // 31, 32 and 33 bytes all encode to 44 characters and differ only in padding, so the decoded
    // length has to be measured, not the text.
    QTest::newRow("key 31 bytes") << key << QVariant(QString::fromLatin1(QByteArray(31, 'k').toBase64()))
                                  << Outcome::signature;
    QTest::newRow("key 33 bytes") << key << QVariant(QString::fromLatin1(QByteArray(33, 'k').toBase64()))
                                  << Outcome::signature;
    // Qt's default base64 decoding skips characters outside the alphabet, so a line break or space
    // has to be refused explicitly.
    QTest::newRow("key over two lines") << key << QVariant(validKey.left(20) + QLatin1Char('\n') + validKey.mid(20))
                                        << Outcome::signature;
    QTest::newRow("key with a space") << key << QVariant(QLatin1Char(' ') + validKey) << Outcome::signature;
    // The right 32 bytes, but as raw data and not as base64 text.
    QTest::newRow("key as data") << key << QVariant(QByteArray(32, '\x5a')) << Outcome::signature;
    // Bytes of 0xfb encode to "-_v7" in the URL alphabet where the standard one gives "+/v7", so
    // the row really contains the characters that differ.
    QTest::newRow("key base64url") << key
                                   << QVariant(QString::fromLatin1(
                                          QByteArray(32, '\xfb').toBase64(QByteArray::Base64UrlEncoding)))
                                   << Outcome::signature;
    QTest::newRow("signed feed false") << signedFeed << QVariant(false) << Outcome::signature;
    QTest::newRow("signed feed missing") << signedFeed << QVariant() << Outcome::signature;
    // QVariant would turn both this text and the number 1 into true, so the stored type must be a
    // boolean.
    QTest::newRow("signed feed as text") << signedFeed << QVariant(QStringLiteral("true")) << Outcome::signature;
    QTest::newRow("signed feed as number") << signedFeed << QVariant(1) << Outcome::signature;
    QTest::newRow("verify missing") << verify << QVariant() << Outcome::signature;
    QTest::newRow("verify false") << verify << QVariant(false) << Outcome::signature;
    QTest::newRow("expiration 1") << expiration << QVariant(1) << Outcome::signature;
    QTest::newRow("expiration -1") << expiration << QVariant(-1) << Outcome::signature;
    QTest::newRow("expiration missing") << expiration << QVariant() << Outcome::signature;
    // The text "0" and the real 0.0 both convert to zero but are refused; the setting must hold an
    // integer.
    QTest::newRow("expiration as text") << expiration << QVariant(QStringLiteral("0")) << Outcome::signature;
    QTest::newRow("expiration as real") << expiration << QVariant(0.0) << Outcome::signature;
    // The width of the integer does not matter, only that it is one and that it is zero.
    QTest::newRow("expiration 64-bit zero") << expiration << QVariant(qlonglong(0)) << Outcome::valid;
}

// Puts the row's value into a valid dictionary, or removes the entry when the value is invalid,
// and then builds the configuration.
void UpdateConfigurationTest::validation()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(Outcome, outcome);
    QVariantMap settings = validSettings();
    if (value.isValid())
        settings.insert(key, value);
    else
        settings.remove(key);
    try {
        const UpdateConfiguration configuration{InfoDictionary(settings)};
        // Reached only when nothing was thrown, so a row that expected an issue fails here.
        QCOMPARE(outcome, Outcome::valid);
        // Rows for other settings leave the feed alone, so the valid address is expected back from
        // them.
        QCOMPARE(configuration.feedURL(), key == QString::fromLatin1(Updater::feedKey) ? value.toString() : validFeed);
    } catch (const UpdateConfiguration::Issue& issue) {
        QCOMPARE(issue.errorCase(), outcome == Outcome::address ? UpdateConfiguration::Issue::address
                                                                : UpdateConfiguration::Issue::signature);
        // Needed besides the comparison above: for a valid row that comparison expects signature,
        // so a valid row wrongly refused with that issue would otherwise pass.
        QVERIFY(outcome != Outcome::valid);
    }
}

void UpdateConfigurationTest::validSettingsAreKeptAsWritten()
{
    const UpdateConfiguration configuration{InfoDictionary(validSettings())};
    QCOMPARE(configuration.feedURL(), validFeed);
    QCOMPARE(configuration.publicKey(), validKey);

    // The address is checked first: with everything missing the issue is the address.
    try {
        // The constructor has to throw; reaching the next line is the failure.
        const UpdateConfiguration empty{InfoDictionary()};
        QFAIL("an empty dictionary was accepted");
    } catch (const UpdateConfiguration::Issue& issue) {
        QCOMPARE(issue.errorCase(), UpdateConfiguration::Issue::address);
    }
}

// Each address is one that a URL class might rewrite: %76 and %63 are plain letters, decoding %2F
// would split a path part in two, a tilde needs no escape, and QUrl puts scheme and host in lower
// case. All of them are valid, so only the returned text is in question.
void UpdateConfigurationTest::feedAddressIsKeptAsWritten_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("escaped letters") << QStringLiteral("https://u.example.cn/or%76essa/app%63ast.xml");
    QTest::newRow("escaped slash") << QStringLiteral("https://u.example.cn/a%2Fb/appcast.xml");
    QTest::newRow("escaped tilde") << QStringLiteral("https://u.example.cn/%7Eorvessa/appcast.xml");
    QTest::newRow("@ in the path") << QStringLiteral("https://u.example.cn/a@b/appcast.xml");
    QTest::newRow("scheme and host in capitals") << QStringLiteral("HTTPS://U.EXAMPLE.CN/appcast.xml");
    QTest::newRow("port") << QStringLiteral("https://u.example.cn:8443/appcast.xml");
}

void UpdateConfigurationTest::feedAddressIsKeptAsWritten()
{
    QFETCH(QString, address);
    QVariantMap settings = validSettings();
    settings.insert(QString::fromLatin1(Updater::feedKey), address);
    try {
        const UpdateConfiguration configuration{InfoDictionary(settings)};
        // Compares text and not URLs, since two different spellings can be equal as URLs.
        QCOMPARE(configuration.feedURL(), address);
    } catch (const UpdateConfiguration::Issue&) {
        // Turns a refusal into a readable failure instead of an exception that escapes the test.
        QFAIL("the address was refused");
    }
}

// Compares the complete texts, so rewording either one means changing it here too.
void UpdateConfigurationTest::issueMessages()
{
    QCOMPARE(UpdateConfiguration::Issue(UpdateConfiguration::Issue::address).errorDescription(),
             QStringLiteral("更新地址配置有误，请联系开发者。"));
    QCOMPARE(UpdateConfiguration::Issue(UpdateConfiguration::Issue::signature).errorDescription(),
             QStringLiteral("更新签名配置有误，请联系开发者。"));
}

// No widgets are used, so the test runs without a GUI application object or a display.
QTEST_GUILESS_MAIN(UpdateConfigurationTest)
#include "tst_update_configuration.moc"
