// The envelope's own JSON reader: tricky but valid JSON is read exactly as QJsonDocument read it, malformed JSON
// is refused, and every envelope the writer makes is accepted.

#include "ReferenceEnvelope.h"
#include "VaultFixtures.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultError.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

using Members = QList<QPair<QByteArray, QByteArray>>;

// Kept in upper case with dashes. fieldsAreTheLastOfRepeatedKeys compares the decoded id with
// VaultFixtures::fixedVaultID(), so the two must name the same UUID.
const QByteArray uuid = "6B1F0C6E-3D2A-4E8B-9A51-0F2C7D9E4B13";

// Adds the quotes and escapes nothing. A caller that wants an escape, or a flaw, in the JSON
// string writes it into s itself.
QByteArray quoted(const QByteArray& s) { return '"' + s + '"'; }

// Fills n bytes with a repeatable pattern that needs no random source. Each value is cut to its
// low eight bits, and since 37 is odd the bytes repeat only after 256 of them. With start 0xFB the
// first three are FB 20 45, whose Base64 is "+yBF".
QByteArray bytesOf(int n, int start = 1)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) b[i] = char(start + i * 37);
    return b;
}

// Base64 with "+" and "/" in it, as real salts have.
const QByteArray salt64 = bytesOf(32, 0xFB).toBase64();
// 40 bytes are one more than a multiple of three, so this text ends in "==", while the 32-byte
// salt ends in a single "=". The rows that chop or replace padding count on that.
const QByteArray cipher64 = bytesOf(40).toBase64();

// Values are raw JSON text: a bare 600000 is a number, and strings have to pass through quoted().
// A list of pairs, not a map, keeps the order and lets a key occur twice, which the rows on order
// and repeated keys need.
Members standard()
{
    return {{"format", "1"},
            {"vaultID", quoted(uuid)},
            {"iterations", "600000"},
            {"salt", quoted(salt64)},
            {"ciphertext", quoted(cipher64)}};
}

// Joins the members as they stand, so {a, 1} and {b, 2} give {"a":1,"b":2}. The separators are
// parameters so that a row can put blanks or forbidden bytes around every comma and colon.
QByteArray object(const Members& members, const QByteArray& comma = ",", const QByteArray& colon = ":")
{
    QByteArrayList parts;
    for (const auto& [k, v] : members) parts << quoted(k) + colon + v;
    return '{' + parts.join(comma) + '}';
}

// The standard members with one value replaced.
QByteArray with(const QByteArray& key, const QByteArray& value)
{
    // The key has to be one of the standard five. Any other key matches nothing, and the result is
    // then the unchanged, valid envelope.
    Members m = standard();
    for (auto& member : m)
        if (member.first == key) member.second = value;
    return object(m);
}

// The standard members and one more at the end.
QByteArray plus(const QByteArray& key, const QByteArray& value)
{
    Members m = standard();
    // Being last matters when the key is already there: the appended value is then the one that
    // counts.
    m.append({key, value});
    return object(m);
}

// The standard members without one, and another key in its place.
QByteArray renamed(const QByteArray& key, const QByteArray& newKey)
{
    Members m = standard();
    for (auto& member : m)
        if (member.first == key) member.first = newKey;
    return object(m);
}

// Builds arrays inside each other, so nested(2) is [[]]. The envelope's own object adds one more
// level around them.
QByteArray nested(int levels)
{
    return QByteArray(levels, '[') + QByteArray(levels, ']');
}

// Turns a refusal into an empty optional, so that it can be compared with the reference's result.
std::optional<VaultEnvelope> decoded(const QByteArray& json)
{
    try {
        return VaultCrypto::decodeEnvelope(json);
    } catch (const VaultError& e) {
        // Only invalidFormat counts as a refusal. Any other VaultError is thrown on, so a failure
        // of another kind can't pass for the expected "not accepted".
        if (e.errorCase() != VaultError::invalidFormat) throw;
        return std::nullopt;
    }
}

// Compares the decoded values, not the JSON, so two texts with different escapes or key order can
// still be equal here.
bool sameEnvelope(const VaultEnvelope& a, const VaultEnvelope& b)
{
    return a.format == b.format && a.vaultID == b.vaultID && a.iterations == b.iterations && a.salt == b.salt
        && a.ciphertext == b.ciphertext;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table of
// rows for the slot it is named after. Most checks decode the same bytes twice, with VaultCrypto
// and with ReferenceEnvelope, and compare first whether each accepted them and then the fields.
class EnvelopeReaderTest : public QObject {
    Q_OBJECT
private slots:
    // accepted: the new reader's verdict. strictOnly: QJsonDocument took it, but it is not RFC 8259 JSON.
    void trickyInput_data()
    {
        // QFETCH in trickyInput looks the columns up by these names and types, so a change here
        // has to be made there too.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("strictOnly");

        QTest::newRow("compact") << object(standard()) << true << false;
        QTest::newRow("keys in another order")
            << object({{"ciphertext", quoted(cipher64)},
                       {"salt", quoted(salt64)},
                       {"iterations", "600000"},
                       {"vaultID", quoted(uuid)},
                       {"format", "1"}})
            << true << false;
        // Uses the four blanks JSON allows: space, tab, line feed and carriage return. The two
        // replace calls touch just the outer braces, as no standard member contains one.
        QTest::newRow("whitespace everywhere")
            << " \t\r\n" + object(standard(), " \n,\t\r ", "\r\n :\t ").replace("{", "{ \n").replace("}", "\t }")
                   + "\n \r\t"
            << true << false;
        QTest::newRow("form feed as whitespace") << object(standard(), ",\f") << false << false;
        // The length is given because a QByteArray made from a plain literal would end at the NUL,
        // and the row would test an ordinary comma.
        QTest::newRow("NUL between members") << object(standard(), QByteArray(",\0", 2)) << false << false;

        // Escaped keys.
        QTest::newRow("key vault\\u0049D") << renamed("vaultID", "vault\\u0049D") << true << false;
        // The hex digits are in both cases on purpose: 006F and 006d must both be read.
        QTest::newRow("key fully escaped")
            << renamed("format", "\\u0066\\u006F\\u0072\\u006d\\u0061\\u0074") << true << false;
        // The key decodes to "sa/lt", so the envelope has no salt and is refused for the missing
        // member, not for the escape.
        QTest::newRow("key with an escaped solidus is another key") << renamed("salt", "sa\\/lt") << false << false;
        QTest::newRow("key with a surrogate pair, unknown") << plus("\\ud83d\\ude00", "1") << true << false;
        QTest::newRow("key in other letter case") << renamed("vaultID", "vaultId") << false << false;
        // The literal is split because a hex escape in C++ takes every hex digit that follows:
        // "\xBFf" would swallow the "f" of "format".
        QTest::newRow("key with a raw U+FEFF is another key") << renamed("format", "\xEF\xBB\xBF" "format") << false
                                                              << false;
        // The marked key is an unknown member and its 2 is ignored. If the reader dropped the
        // mark, this would be a repeated "format" with the last value 2, and the envelope would be
        // refused.
        QTest::newRow("key with a raw U+FEFF beside the real one") << plus("\xEF\xBB\xBF" "format", "2") << true
                                                                   << false;

        // Unknown members of every kind.
        QTest::newRow("unknown nested members")
            << plus("extra", "{\"a\":[1,2,{\"b\":null,\"c\":[[],{}]}],\"d\":\"x\",\"format\":7}") << true << false;
        QTest::newRow("unknown scalars")
            << object(Members{{"t", "true"}, {"f", "false"}, {"n", "null"}, {"x", "-1.5e-3"}, {"s", "\"\""}}
                      + standard())
            << true << false;
        // 1023 arrays inside the envelope's object make 1024 levels, the deepest that is accepted.
        // The next row has 1025.
        QTest::newRow("unknown member nested to the limit") << plus("deep", nested(1023)) << true << false;
        QTest::newRow("unknown member nested beyond the limit") << plus("deep", nested(1024)) << false << false;
        QTest::newRow("unknown array with a trailing comma") << plus("a", "[1,]") << false << false;
        QTest::newRow("unknown object with a trailing comma") << plus("a", "{\"b\":1,}") << false << false;
        QTest::newRow("unknown bare word") << plus("a", "nul") << false << false;
        QTest::newRow("unknown value True") << plus("a", "True") << false << false;

        // Repeated keys: the last one counts.
        QTest::newRow("repeated salt, the last valid") << object(Members{{"salt", "1"}} + standard()) << true << false;
        // "AAAA" is valid Base64 for three zero bytes, so the refusal here comes from the salt's
        // length, not from its encoding.
        QTest::newRow("repeated salt, the last invalid") << plus("salt", "\"AAAA\"") << false << false;
        QTest::newRow("repeated format, the last 1") << object(Members{{"format", "2"}} + standard()) << true
                                                     << false;
        // The escaped key decodes to "format", so keys have to be compared after unescaping.
        // Compared as raw bytes it would look unknown, and the envelope would pass.
        QTest::newRow("repeated format through an escape") << plus("\\u0066ormat", "2") << false << false;
        // 5 is out of range but is replaced by the later 600000. The range may be checked only
        // once the last value is known.
        QTest::newRow("repeated iterations, the last in range") << object(Members{{"iterations", "5"}} + standard())
                                                                << true << false;

        // After the object.
        QTest::newRow("trailing garbage") << object(standard()) + "x" << false << false;
        QTest::newRow("trailing second object") << object(standard()) + "{}" << false << false;
        QTest::newRow("trailing comma") << object(standard()) + "," << false << false;
        QTest::newRow("trailing NUL") << object(standard()) + QByteArray(1, '\0') << false << false;
        QTest::newRow("truncated") << object(standard()).chopped(1) << false << false;

        // Byte-order marks.
        QTest::newRow("BOM before the object") << "\xEF\xBB\xBF" + object(standard()) << true << false;
        // One mark is skipped, and only at the very first byte. A second one, or one after a
        // blank, is a stray character outside any string.
        QTest::newRow("two BOMs") << "\xEF\xBB\xBF\xEF\xBB\xBF" + object(standard()) << false << false;
        QTest::newRow("BOM after a blank") << " \xEF\xBB\xBF" + object(standard()) << false << false;
        QTest::newRow("BOM after the object") << object(standard()) + "\xEF\xBB\xBF" << false << false;
        QTest::newRow("raw BOM opening the vault id") << with("vaultID", quoted("\xEF\xBB\xBF" + uuid)) << true
                                                      << false;
        QTest::newRow("raw BOM opening the salt") << with("salt", quoted("\xEF\xBB\xBF" + salt64)) << true << false;
        QTest::newRow("raw BOM inside the salt") << with("salt", quoted(salt64.left(4) + "\xEF\xBB\xBF" + salt64.mid(4)))
                                                 << false << false;
        QTest::newRow("two raw BOMs opening the vault id") << with("vaultID", quoted("\xEF\xBB\xBF\xEF\xBB\xBF" + uuid))
                                                           << false << false;
        QTest::newRow("escaped BOM opening the vault id") << with("vaultID", quoted("\\ufeff" + uuid)) << false
                                                          << false;

        // Escapes in values.
        QTest::newRow("escaped solidus in the salt") << with("salt", quoted(QByteArray(salt64).replace("/", "\\/")))
                                                     << true << false;
        // The escapes stand for "6", "-" and "3", so the decoded text is exactly uuid.
        QTest::newRow("escaped letters in the vault id")
            << with("vaultID", quoted("\\u0036B1F0C6E\\u002D3D2A-4E8B-9A51-0F2C7D9E4B1\\u0033")) << true << false;
        QTest::newRow("escaped letters in the ciphertext")
            << with("ciphertext", quoted("\\u0041" + cipher64.mid(1))) << true << false;
        // The escape is valid JSON and decodes to a line feed. It is the Base64 step that refuses
        // it, as it allows no blanks.
        QTest::newRow("escaped line break in the salt") << with("salt", quoted(salt64.left(20) + "\\n" + salt64.mid(20)))
                                                        << false << false;
        QTest::newRow("escaped padding in the salt") << with("salt", quoted(salt64.chopped(1) + "\\u003D")) << true
                                                     << false;
        // Puts a "=" in place of the digit at index 8, with more digits after it. Padding is
        // allowed only at the end, however it is written.
        QTest::newRow("escaped padding inside the salt")
            << with("salt", quoted(salt64.left(8) + "\\u003d" + salt64.mid(9))) << false << false;
        QTest::newRow("escaped non-ASCII in the salt") << with("salt", quoted(salt64.chopped(4) + "\\u00c1A==")) << false
                                                       << false;
        QTest::newRow("escaped pair in the ciphertext")
            << with("ciphertext", quoted(cipher64.chopped(2) + "\\ud83d\\ude00")) << false << false;
        QTest::newRow("escaped backslash in the ciphertext")
            << with("ciphertext", quoted(cipher64.chopped(1) + "\\\\")) << false << false;
        QTest::newRow("escaped quote in the ciphertext") << with("ciphertext", quoted(cipher64.chopped(1) + "\\\""))
                                                         << false << false;
        // Just three hex digits come before the closing quote. Both readers refuse this, unlike
        // the two rows below, where QJsonDocument takes an escape that JSON doesn't define.
        QTest::newRow("short \\u escape") << plus("a", "\"\\u00e\"") << false << false;
        QTest::newRow("unknown escape") << plus("a", "\"\\a\"") << false << true;
        QTest::newRow("escaped apostrophe") << plus("a", "\"\\'\"") << false << true;

        // Control characters and NUL inside strings.
        QTest::newRow("NUL in an unknown string") << plus("a", QByteArray("\"x\0y\"", 5)) << false << true;
        QTest::newRow("raw tab in an unknown string") << plus("a", "\"x\ty\"") << false << true;
        QTest::newRow("raw line break in a key") << plus("a\nb", "1") << false << true;
        QTest::newRow("raw DEL in an unknown string") << plus("a", "\"\x7f\"") << true << false;
        QTest::newRow("escaped NUL in an unknown string") << plus("a", "\"\\u0000\"") << true << false;

        // Surrogate escapes.
        QTest::newRow("surrogate pair in a value") << plus("a", "\"\\ud83d\\ude00\"") << true << false;
        // A high surrogate has to be followed at once by a low one. These rows break the pair in
        // each way: alone, before a letter, doubled, reversed, and in a key.
        QTest::newRow("lone high surrogate") << plus("a", "\"\\ud800\"") << false << true;
        QTest::newRow("lone low surrogate") << plus("a", "\"\\udc00\"") << false << true;
        QTest::newRow("high surrogate then a letter") << plus("a", "\"\\ud800x\"") << false << true;
        QTest::newRow("high surrogate then another high") << plus("a", "\"\\ud800\\ud800\"") << false << true;
        QTest::newRow("reversed pair") << plus("a", "\"\\ude00\\ud83d\"") << false << true;
        QTest::newRow("lone surrogate in a key") << plus("\\udbff", "1") << false << true;

        // UTF-8.
        QTest::newRow("multi-byte text in an unknown value") << plus("备注", "\"密码库 😀\"") << true << false;
        QTest::newRow("noncharacter U+FFFF") << plus("a", "\"\xEF\xBF\xBF\"") << true << false;
        // C0 AF would decode to 0x2F, a "/", which has to be written as one byte. The next two
        // rows spell the same character in three and four bytes.
        QTest::newRow("overlong slash") << plus("a", "\"\xC0\xAF\"") << false << false;
        QTest::newRow("overlong three bytes") << plus("a", "\"\xE0\x80\xAF\"") << false << false;
        QTest::newRow("overlong four bytes") << plus("a", "\"\xF0\x80\x80\xAF\"") << false << false;
        // ED A0 80 would be U+D800, a surrogate, which UTF-8 can't carry. F4 90 80 80 in the next
        // row would be U+110000, one past the last code point.
        QTest::newRow("encoded surrogate") << plus("a", "\"\xED\xA0\x80\"") << false << false;
        QTest::newRow("above U+10FFFF") << plus("a", "\"\xF4\x90\x80\x80\"") << false << false;
        QTest::newRow("cut-off sequence") << plus("a", "\"\xE6\x97\"") << false << false;
        QTest::newRow("lone continuation byte") << plus("a", "\"\x80\"") << false << false;
        QTest::newRow("Latin-1 byte") << plus("a", "\"caf\xE9\"") << false << false;
        QTest::newRow("invalid UTF-8 in a key") << plus("\xFF", "1") << false << false;
        QTest::newRow("non-ASCII in the vault id") << with("vaultID", quoted(uuid.chopped(1) + "\xC3\xA9")) << false
                                                   << false;
        QTest::newRow("non-ASCII in the salt") << with("salt", quoted(salt64.chopped(4) + "\xC3\xA9==")) << false
                                               << false;

        // Numbers in the integer fields.
        QTest::newRow("iterations 6e5") << with("iterations", "6e5") << true << false;
        QTest::newRow("iterations 6E+5") << with("iterations", "6E+5") << true << false;
        QTest::newRow("iterations 600000.0") << with("iterations", "600000.0") << true << false;
        QTest::newRow("iterations 6000000e-1") << with("iterations", "6000000e-1") << true << false;
        // Doubles near 600000 are about 1.2e-10 apart, much more than the gap between this number
        // and 600000, so it is read as exactly 600000. The integer check works on the rounded
        // double, not on the digits.
        QTest::newRow("iterations rounding up to 600000")
            << with("iterations", "599999.99999999999999") << true << false;
        QTest::newRow("iterations 600000.5") << with("iterations", "600000.5") << false << false;
        QTest::newRow("iterations 1e400") << with("iterations", "1e400") << false << false;
        QTest::newRow("iterations -0") << with("iterations", "-0") << false << false;
        QTest::newRow("iterations 0600000") << with("iterations", "0600000") << false << false;
        QTest::newRow("iterations +600000") << with("iterations", "+600000") << false << false;
        // JSON needs a digit after the point. QJsonDocument does without it, so this row is
        // strict-only.
        QTest::newRow("iterations 600000.") << with("iterations", "600000.") << false << true;
        QTest::newRow("iterations true") << with("iterations", "true") << false << false;
        QTest::newRow("iterations array") << with("iterations", "[600000]") << false << false;
        QTest::newRow("format 1.0") << with("format", "1.0") << true << false;
        QTest::newRow("format 1e0") << with("format", "1e0") << true << false;
        QTest::newRow("format 0.1e1") << with("format", "0.1e1") << true << false;
        QTest::newRow("format -0") << with("format", "-0") << false << false;
        QTest::newRow("format 1e400") << with("format", "1e400") << false << false;
        QTest::newRow("format 1e-400") << with("format", "1e-400") << false << false;
        QTest::newRow("format 01") << with("format", "01") << false << false;
        QTest::newRow("format .1e1") << with("format", ".1e1") << false << true;
        QTest::newRow("format null") << with("format", "null") << false << false;
        // One more than the largest signed 64-bit integer, so it must neither wrap round nor be
        // cut down to something valid.
        QTest::newRow("format 2^63") << with("format", "9223372036854775808") << false << false;

        // Numbers in unknown members: the same range as Qt's reader.
        QTest::newRow("unknown -0") << plus("n", "-0") << true << false;
        QTest::newRow("unknown 1e400") << plus("n", "1e400") << false << false;
        QTest::newRow("unknown -1e400") << plus("n", "-1e400") << false << false;
        // Too small for a double, and refused because its digits aren't zero. 0e-400 in the next
        // row really is zero and passes, so a result of 0 alone doesn't tell the two apart.
        QTest::newRow("unknown 1e-400") << plus("n", "1e-400") << false << false;
        QTest::newRow("unknown 0e-400") << plus("n", "0e-400") << true << false;
        QTest::newRow("unknown smallest subnormal") << plus("n", "5e-324") << true << false;
        // Doesn't fit a 64-bit integer but does fit a double, so it is accepted. The 401-digit
        // number in the next row is 1e400 written out and is beyond a double as well.
        QTest::newRow("unknown 2^64") << plus("n", "18446744073709551616") << true << false;
        QTest::newRow("unknown 1 with 400 zeros") << plus("n", "1" + QByteArray(400, '0')) << false << false;
        QTest::newRow("unknown .5") << plus("n", ".5") << false << true;
        QTest::newRow("unknown -.5") << plus("n", "-.5") << false << true;
        QTest::newRow("unknown 1.e5") << plus("n", "1.e5") << false << true;
        QTest::newRow("unknown 1e") << plus("n", "1e") << false << false;
        QTest::newRow("unknown minus alone") << plus("n", "-") << false << false;
        QTest::newRow("unknown 01") << plus("n", "01") << false << false;
        QTest::newRow("unknown hex") << plus("n", "0x10") << false << false;
        QTest::newRow("unknown NaN") << plus("n", "NaN") << false << false;

        // Not an object.
        QTest::newRow("empty object") << QByteArray("{}") << false << false;
        QTest::newRow("top-level array") << "[" + object(standard()) + "]" << false << false;
        QTest::newRow("top-level string") << quoted("x") << false << false;
        QTest::newRow("member without a value") << QByteArray("{\"format\"}") << false << false;
        QTest::newRow("unterminated string") << QByteArray("{\"format") << false << false;
        QTest::newRow("single quotes") << object(standard()).replace('"', '\'') << false << false;
    }
    void trickyInput()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        QFETCH(bool, strictOnly);
        const std::optional<VaultEnvelope> ours = decoded(json);
        const std::optional<VaultEnvelope> reference = ReferenceEnvelope::decode(json);
        QCOMPARE(ours.has_value(), accepted);
        // In these rows the two readers are meant to differ. The reference must accept what ours
        // refused; if it refuses too, the row is wrongly marked and fails.
        if (strictOnly) {
            QVERIFY2(reference.has_value(), "the row is meant to show where QJsonDocument was laxer");
            return;
        }
        QCOMPARE(reference.has_value(), accepted);
        // Both optionals are filled here: the comparisons above leave the function on a mismatch,
        // so both readers agree with the accepted column.
        if (ours) QVERIFY(sameEnvelope(*ours, *reference));
    }

    void fieldsAreTheLastOfRepeatedKeys()
    {
        const QByteArray otherSalt = QByteArray(32, char(0x3E)).toBase64();
        // Repeats two of the five keys. The salt and iterations must come from the end, with 6.5e5
        // read as 650000, while the ciphertext and vault id keep their single values.
        const QByteArray json = object(standard() + Members{{"salt", quoted(otherSalt)}, {"iterations", "6.5e5"}});
        const VaultEnvelope e = VaultCrypto::decodeEnvelope(json);
        QCOMPARE(e.salt, QByteArray(32, char(0x3E)));
        QCOMPARE(e.iterations, 650000u);
        QCOMPARE(e.ciphertext, bytesOf(40));
        QCOMPARE(e.vaultID, VaultFixtures::fixedVaultID());
    }

    // The rows carry no expected result; the reference decides. Among them are "QR==" and "QUJ=",
    // whose last digit has bits set that belong to no byte, padding in wrong places, and digits of
    // the URL alphabet.
    void base64MatchesTheReference_data()
    {
        QTest::addColumn<QByteArray>("text");
        int row = 0;
        for (const char* t : {"", "QQ==", "QR==", "QUI=", "QUJ=", "QUJD", "////", "++++", "A===", "====", "AB=C",
                              "AB==AB==", "ABC", "ABCDE", "-_AA", "AB\nC", "AB C", "QU\\/D", "QUJ\\", "QUI\\u003d"})
            QTest::addRow("text %d", row++) << QByteArray(t);
        QTest::newRow("NUL inside") << QByteArray("QU\0D", 4);
        QTest::newRow("high byte") << QByteArray("QU\xC3\x89");
        // Lengths 0 to 39 cover all three kinds of ending: no padding, one "=" and two.
        for (int n = 0; n < 40; ++n) QTest::addRow("%d random bytes", n) << bytesOf(n, n * 11).toBase64();
    }
    void base64MatchesTheReference()
    {
        QFETCH(QByteArray, text);
        const std::optional<QByteArray> ours = VaultCrypto::decodeBase64Strict(text);
        const std::optional<QByteArray> reference = ReferenceEnvelope::decodeBase64Strict(text);
        // Compares refusal first, so that a refused text and one that decodes to no bytes aren't
        // taken for the same result.
        QCOMPARE(ours.has_value(), reference.has_value());
        if (ours) QCOMPARE(*ours, *reference);
    }

    void everyWrittenEnvelopeIsAccepted()
    {
        // Random salts and ciphertexts of every length class: the writer escapes "/", the reader must take it.
        QRandomGenerator random(20261217);
        // The seed is fixed, so salts, ciphertexts and iteration counts are the same in every run.
        // The vault ids come from createUuid() and differ each time.
        for (int round = 0; round < 300; ++round) {
            // Ciphertexts have 28 to 91 bytes, since bounded(64) gives 0 to 63.
            QByteArray saltBytes(32, Qt::Uninitialized), cipherBytes(28 + int(random.bounded(64)), Qt::Uninitialized);
            for (char& c : saltBytes) c = char(random.bounded(256));
            for (char& c : cipherBytes) c = char(random.bounded(256));
            // bounded() leaves out its upper limit, so 1400001 makes the range 600000 to 2000000
            // with both ends included.
            const quint32 iterations = 600000 + random.bounded(1400001);
            const QUuid id = QUuid::createUuid();
            const QByteArray json = VaultEnvelope(id, iterations, saltBytes, cipherBytes).encode();
            const VaultEnvelope e = VaultCrypto::decodeEnvelope(json);
            QCOMPARE(e.vaultID, id);
            QCOMPARE(e.iterations, iterations);
            QCOMPARE(e.salt, saltBytes);
            QCOMPARE(e.ciphertext, cipherBytes);
        }
        // The loop wrote its envelopes directly from random bytes. This one comes from seal(), so
        // the output of real sealing is read by both decoders too.
        const QByteArray sealed = VaultCrypto::seal(VaultFixtures::sampleContent(), VaultFixtures::fixedKey(),
                                                    VaultFixtures::fixedVaultID(), 600000, VaultFixtures::fixedSalt());
        QVERIFY(sameEnvelope(VaultCrypto::decodeEnvelope(sealed), *ReferenceEnvelope::decode(sealed)));
    }

    // Long ciphertexts as the writer writes them (with "\/"), with the solidus left unescaped, with digits written as
    // other escapes, and with a flaw at the places where the reader's steps and blocks meet: every outcome is the
    // reference's.
    void longCiphertextsAgreeWithTheReference_data()
    {
        QTest::addColumn<QByteArray>("json");
        // 6144 bytes make exactly 8192 Base64 digits; 6141 and 6147 give 8188 and 8196, just short
        // of it and just past it. 100, 4000 and 100003 end in "==", and 12290 ends in one "=".
        for (const int length : {100, 4000, 6141, 6144, 6147, 12290, 100003}) {
            const QByteArray cipher = bytesOf(length, length);
            const QByteArray written =
                VaultEnvelope(VaultFixtures::fixedVaultID(), 600000, VaultFixtures::fixedSalt(), cipher).encode();
            QTest::addRow("%d bytes as written", length) << written;
            QByteArray plain = written;
            QTest::addRow("%d bytes, solidus unescaped", length) << plain.replace("\\/", "/");
            // 14 is the length of the searched text, from the quote before ciphertext to the quote
            // that opens its value, so start is the first Base64 digit.
            const qsizetype start = written.indexOf("\"ciphertext\":\"") + 14;
            // The index of the closing quote. This relies on the writer putting the ciphertext
            // last, with nothing but the quote and the brace after it.
            const qsizetype end = written.size() - 2;
            for (const qsizetype offset : {qsizetype(0), qsizetype(31), qsizetype(63), qsizetype(64), qsizetype(65),
                                           qsizetype(8191), qsizetype(8192), qsizetype(8193), qsizetype(10000)}) {
                const qsizetype at = start + offset;
                // Leaves out offsets that a short text doesn't reach and keeps clear of the
                // padding. At 100 bytes the offsets from 8191 up are skipped.
                if (at >= end - 4) continue;
                // A digit that is not a solidus, written as a \u escape: still the same text.
                qsizetype digit = at;
                // Steps over a "\/" so that the replacement below doesn't split the pair and leave
                // half an escape behind. The digit used may therefore lie slightly after the
                // offset.
                while (written[digit] == '\\' || written[digit] == '/')
                    ++digit;
                QByteArray unicodeEscape = written;
                unicodeEscape.replace(digit, 1, QByteArray("\\u00") + QByteArray::number(int(written[digit]), 16));
                QTest::addRow("%d bytes, \\u escape near %lld", length, qlonglong(offset)) << unicodeEscape;
                for (const QByteArray& flaw :
                     {QByteArray("="), QByteArray("\\n"), QByteArray("\x80"), QByteArray("\\\""), QByteArray("\x01")}) {
                    QByteArray bad = written;
                    bad.replace(digit, 1, flaw);
                    // The last byte of each flaw differs (61, 110, 128, 34 and 1), which keeps the
                    // row names apart. Through quint8 the 0x80 shows as 128, not as a negative
                    // number.
                    QTest::addRow("%d bytes, flaw %d near %lld", length, int(quint8(flaw.back())), qlonglong(offset))
                        << bad;
                }
            }
        }
    }
    void longCiphertextsAgreeWithTheReference()
    {
        QFETCH(QByteArray, json);
        const std::optional<VaultEnvelope> ours = decoded(json);
        const std::optional<VaultEnvelope> reference = ReferenceEnvelope::decode(json);
        // No strict-only case is needed here. QJsonDocument lets a raw 0x01 through, but inside
        // the ciphertext it then fails as Base64, so the reference refuses it as well.
        QCOMPARE(ours.has_value(), reference.has_value());
        if (ours) QVERIFY(sameEnvelope(*ours, *reference));
    }

    void largeCiphertextIsReadExactly()
    {
        // Long enough for the word-at-a-time scan, with a flaw placed at every offset of the last words.
        const QByteArray cipher = bytesOf(3000, 5);
        // 3000 bytes give 4000 digits and no padding, so a "=" in the tested places is a flaw.
        // with() leaves "/" unescaped, so the text is one run without a backslash.
        const QByteArray good = with("ciphertext", quoted(cipher.toBase64()));
        QCOMPARE(VaultCrypto::decodeEnvelope(good).ciphertext, cipher);
        const qsizetype at = good.indexOf(cipher.toBase64());
        const qsizetype length = cipher.toBase64().size();
        // Covers digits 3980 to 3997. The last two are left out because a "=" there could be read
        // as padding.
        for (qsizetype i = length - 20; i < length - 2; ++i) {
            for (const char flaw : {'\x01', '\x1f', '"', '\\', '\x80', '='}) {
                QByteArray bad = good;
                // Overwrites one byte, so the length stays the same. A backslash may form a valid
                // escape with the next character, but then two characters become one, and 3999
                // digits are no longer a multiple of four.
                bad[at + i] = flaw;
                QVERIFY2(!decoded(bad), qPrintable(QStringLiteral("flaw %1 at %2").arg(int(flaw)).arg(i)));
                QVERIFY(!ReferenceEnvelope::decode(bad));
            }
        }
    }
};

// Gives the test a QCoreApplication without any GUI. The .moc file has to be included after the
// class because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(EnvelopeReaderTest)
#include "tst_envelope_reader.moc"
