// Item model, vault content, its JSON form and the integrity check of decoding.

#include "VaultFixtures.h"
#include "vault/JsonWriter.h"
#include "vault/VaultContent.h"
#include "vault/VaultError.h"
#include "vault/VaultText.h"

#include <QJsonDocument>
#include <QTest>
#include <cmath>
#include <cstring>
#include <random>

using namespace VaultFixtures;

namespace {

// What decoding a document can come to. integrityError stands for a VaultError of case
// invalidFormat, raised for well-formed data that breaks a vault rule; structureError stands for a
// JsonReadError, raised for bad JSON, a missing member or a value of the wrong type.
enum Outcome { decodes, integrityError, structureError };

const char* const idA = "0E5B7C1A-9F4D-4B2E-8C3A-1D2E3F4A5B6C";
// The same UUID as idA in other letter case, so a duplicate check that compared texts instead of
// parsed ids would miss the pair.
const char* const idALower = "0e5b7c1a-9f4d-4b2e-8c3a-1d2e3f4a5b6c";
const char* const idB = "1F6C8D2B-A05E-4C3F-9D4B-2E3F4A5B6C7D";
const char* const login = "登录账号";
const char* const note = "安全笔记";
// The JSON of the four built-in types, with id, name and kind alike. typeAndContentJson compares
// it byte for byte with the writer's output, so order, member order and the lack of blanks count;
// typesWith relies on the closing bracket being the last byte.
const char* const defaultTypes = R"([{"id":"登录账号","name":"登录账号","kind":"登录账号"},)"
                                 R"({"id":"安全笔记","name":"安全笔记","kind":"安全笔记"},)"
                                 R"({"id":"Wi-Fi","name":"Wi-Fi","kind":"Wi-Fi"},)"
                                 R"({"id":"API 密钥","name":"API 密钥","kind":"API 密钥"}])";
// The writer's escaping written the plain way, one character at a time: the reference for the fast writer.
QByteArray plainEscaped(const QString& s)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray out("\"");
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (c < 0x80) {
            switch (c) {
            case u'"': out.append("\\\""); break;
            case u'\\': out.append("\\\\"); break;
            // JSON allows a solidus to stand unescaped, but this writer's form escapes it: p/q
            // becomes p\/q.
            case u'/': out.append("\\/"); break;
            case u'\b': out.append("\\b"); break;
            case u'\f': out.append("\\f"); break;
            case u'\n': out.append("\\n"); break;
            case u'\r': out.append("\\r"); break;
            case u'\t': out.append("\\t"); break;
            default:
                // U+007F is not below 0x20, so it goes out as a plain byte; JSON demands escapes
                // just for the characters under 0x20, the quote and the backslash.
                if (c < 0x20)
                    out.append("\\u00").append(hex[c >> 4]).append(hex[c & 0xF]);
                else
                    out.append(char(c));
            }
        } else if (c == 0xFEFF && i == 0) {
            // Escaped in the first place of a string only, where a UTF-8 converter could take the
            // raw bytes for a byte-order mark and drop them. Further in, U+FEFF falls to the last
            // branch and is written raw.
            out.append("\\ufeff");
        } else if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            out.append(QString(s.mid(i, 2)).toUtf8());
            // Steps over the low half, which would otherwise be met again on its own and add a
            // replacement character.
            ++i;
        } else if (QChar::isSurrogate(c)) {
            // A surrogate without its partner has no UTF-8 form, so U+FFFD takes its place, the
            // bytes EF BF BD.
            out.append(QString(QChar(QChar::ReplacementCharacter)).toUtf8());
        } else {
            out.append(QString(QChar(c)).toUtf8());
        }
    }
    return out.append('"');
}

// Random text from the pieces that take different paths through the writer.
QString randomText(std::mt19937& rng)
{
    // Holds characters with an escape of their own, controls, both sides of the step from two to
    // three UTF-8 bytes (7FF and 800) and single surrogate units. The units are drawn one by one,
    // so D83D forms a pair just when DD11 or DC00 happens to follow, and stays lone otherwise.
    static const char16_t pieces[] = {u'a', u'Z', u'0', u' ',  u'~',  0x7F,   u'"',   u'\\',  u'/',   u'\n',  u'\t',
                                      0x01, 0x1F, 0xE9, 0x7FF, 0x800, 0x5DE5, 0xFEFF, 0xFFFD, 0xD83D, 0xDD11, 0xDC00};
    // A value of 0 out of 0 to 3 picks a special piece, so about one character in four is special
    // and the others form runs of letters.
    std::uniform_int_distribution<int> length(0, 40), piece(0, int(std::size(pieces)) - 1), ascii(0, 3);
    QString out;
    for (int n = length(rng); n > 0; --n) {
        // Long plain ASCII runs too, so that the eight-at-a-time path meets every kind of ending.
        out.append(ascii(rng) == 0 ? QChar(pieces[piece(rng)]) : QChar(char16_t(u'a' + n % 26)));
    }
    return out;
}

// "é" precomposed and decomposed.
const char* const eNfc = "\xc3\xa9";
// The two differ as bytes and as plain QStrings, so they count as equal only to code that compares
// by canonical equivalence.
const char* const eNfd = "e\xcc\x81";

// One item as JSON with createdAt 1 and updatedAt 2. The parts are pasted in unescaped, and extra
// lands between kind and createdAt, so it has to start with its own comma. Rows further down also
// replace parts of this text, which works only while their search text matches it exactly.
QByteArray itemJson(const char* id, const char* kind, const QByteArray& extra = {})
{
    return QByteArray(R"({"id":")") + id +
           R"(","name":"n","username":"","password":"","website":"","notes":"","category":"c","tags":"","kind":")" +
           kind + "\"" + extra + R"(,"createdAt":1,"updatedAt":2})";
}

// id and name are pasted in as JSON source, not as finished text: a backslash and n in the
// argument reach the reader as an escape and come out as a line break.
QByteArray typeJson(const QByteArray& id, const QByteArray& name, const char* kind)
{
    return R"({"id":")" + id + R"(","name":")" + name + R"(","kind":")" + kind + "\"}";
}

// types: nullptr leaves the key out.
QByteArray contentJson(const QByteArrayList& items, const QByteArray& types, const QByteArray& categories = "[]")
{
    QByteArray json = R"({"items":[)" + items.join(',') + R"(],"categories":)" + categories;
    // isNull, not isEmpty, decides: QByteArray() drops the member, while the text "null" writes it
    // with the value null. The two are tested as separate cases.
    if (!types.isNull()) json += R"(,"types":)" + types;
    return json + "}";
}

QByteArray typesWith(const QByteArrayList& extra)
{
    QByteArray t = defaultTypes;
    // Takes off the closing bracket so that further entries can be joined on; the last line puts
    // it back.
    t.chop(1);
    for (const QByteArray& e : extra)
        t += "," + e;
    return t + "]";
}

// Runs the decoder and turns its result or exception into an Outcome, so that one table can list
// good and bad documents side by side. The target of out is written only after a successful decode
// and keeps its old value otherwise.
Outcome decodeOutcome(const QByteArray& json, VaultContent* out = nullptr)
{
    try {
        VaultContent c = VaultJson::decodeContent(json);
        if (out) *out = c;
        return decodes;
    } catch (const VaultError& e) {
        // A VaultError of another case is not what a bad document should give. The value -1 equals
        // none of the enumerators, so whatever the row expects, its comparison fails.
        if (e.errorCase() != VaultError::invalidFormat) return Outcome(-1);
        return integrityError;
    } catch (const JsonReadError&) {
        return structureError;
    }
}

// An item whose name, createdAt and further members are given as JSON text.
QByteArray itemDoc(const QByteArray& name, const QByteArray& createdAt = "1", const QByteArray& extra = {},
                   const char* kind = login)
{
    // The name is pasted in without added quotes, so a caller passes them itself and can just as
    // well pass a broken string or a number. The id is fixed to idA, which the id rows later
    // search for and replace.
    return R"({"id":")" + QByteArray(idA) + R"(","name":)" + name +
           R"(,"username":"","password":"","website":"","notes":"","category":"c","tags":"","kind":")" + kind + "\"" +
           extra + R"(,"createdAt":)" + createdAt + R"(,"updatedAt":2})";
}

// Text with the characters one cannot see written as escapes, for readable comparisons.
QString visible(const QString& text)
{
    QString out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Besides the controls this catches U+FEFF, U+FFFD and U+200B, which are invisible or
        // easily mistaken in a failure message. The expected texts of the tables are written in
        // the same form.
        if (u < 0x20 || u == 0xFEFF || u == 0xFFFD || u == 0x200B)
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString number(double d)
{
    // Negative zero compares equal to zero, so the sign bit has to be asked for separately; the
    // row for -1e-400 depends on telling them apart.
    if (d == 0) return std::signbit(d) ? QStringLiteral("-0") : QStringLiteral("0");
    // Seventeen significant digits are enough to tell any two different doubles apart, so equal
    // texts mean equal values.
    return QString::number(d, 'g', 17);
}

// The decoded content in one line: items (name|kind|typeID|deletedAt|createdAt|updatedAt), categories, type names.
QString describe(const VaultContent& c)
{
    // An absent typeID or deletedAt shows as a hyphen. A single plain item without categories
    // gives "n|登录账号|-|-|1|2 /  / built-in", where the two blanks in a row enclose the empty
    // category list.
    QStringList items;
    for (const VaultItem& i : c.items)
        items.append(QStringList{visible(i.name), ItemKinds::rawValue(i.kind), i.typeID ? visible(*i.typeID) : "-",
                                 i.deletedAt ? number(*i.deletedAt) : "-", number(i.createdAt), number(i.updatedAt)}
                         .join(u'|'));
    QStringList categories;
    for (const QString& category : c.categories)
        categories.append(visible(category));
    QStringList types;
    for (const ItemType& t : c.types)
        types.append(visible(t.name));
    // Built-in types are shortened to one word only if the whole list equals the defaults, in
    // order; any other list shows its names.
    return items.join(QStringLiteral("; ")) + QStringLiteral(" / ") + categories.join(u',') + QStringLiteral(" / ") +
           (c.types == ItemType::defaults() ? QStringLiteral("built-in") : types.join(u','));
}

// Compares representations, not values: zero and negative zero differ here although == calls them
// equal. Callers that accept either zero have to say so themselves.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// Qt Test calls the private slots in turn. A slot ending in _data only fills the table for the
// slot of the same name, which then runs once per row and fetches its columns by name, so a column
// name in QFETCH has to match the one in addColumn.
class VaultContentTest : public QObject {
    Q_OBJECT
private slots:
    // ---- kinds and built-in types

    void kindFromRawValueIsExact_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("kind"); // -1: no kind
        QTest::newRow("login") << QStringLiteral("登录账号") << int(ItemKind::login);
        QTest::newRow("note") << QStringLiteral("安全笔记") << int(ItemKind::note);
        QTest::newRow("wifi") << QStringLiteral("Wi-Fi") << int(ItemKind::wifi);
        QTest::newRow("api") << QStringLiteral("API 密钥") << int(ItemKind::api);
        QTest::newRow("case differs") << QStringLiteral("wi-fi") << -1;
        // The C++ enumerator's name is not a raw value, so it must not be taken for one.
        QTest::newRow("case name") << QStringLiteral("login") << -1;
        QTest::newRow("missing blank") << QStringLiteral("API密钥") << -1;
        QTest::newRow("leading blank") << QStringLiteral(" Wi-Fi") << -1;
        QTest::newRow("empty") << QString() << -1;
    }
    void kindFromRawValueIsExact()
    {
        QFETCH(QString, raw);
        QFETCH(int, kind);
        const auto k = ItemKinds::fromRawValue(raw);
        // A row with -1 expects an empty optional. For those rows the checks below are skipped,
        // since there is no kind to look at.
        QCOMPARE(k.has_value(), kind >= 0);
        if (k) {
            QCOMPARE(int(*k), kind);
            QCOMPARE(ItemKinds::rawValue(*k), raw);
            // For the four kinds the title is the same text as the raw value.
            QCOMPARE(ItemKinds::title(*k), raw);
        }
    }

    void kindListAndSymbols()
    {
        const QList<ItemKind> all = ItemKinds::allCases();
        // The order is part of the contract: the built-in types are expected in the same order
        // below.
        QCOMPARE(all, (QList<ItemKind>{ItemKind::login, ItemKind::note, ItemKind::wifi, ItemKind::api}));
        QCOMPARE(ItemKinds::symbolName(ItemKind::login), QStringLiteral("key.horizontal"));
        QCOMPARE(ItemKinds::symbolName(ItemKind::note), QStringLiteral("note.text"));
        QCOMPARE(ItemKinds::symbolName(ItemKind::wifi), QStringLiteral("wifi"));
        QCOMPARE(ItemKinds::symbolName(ItemKind::api), QStringLiteral("chevron.left.forwardslash.chevron.right"));
    }

    void defaultTypesAreFreshEachCall()
    {
        QList<ItemType> first = ItemType::defaults();
        QCOMPARE(first.size(), 4);
        for (int i = 0; i < 4; ++i) {
            // Ties the two lists together by position: default type i belongs to kind i and has
            // that kind's raw value both as id and as name.
            const ItemKind k = ItemKinds::allCases().at(i);
            QCOMPARE(first[i].kind, k);
            QCOMPARE(first[i].id, ItemKinds::rawValue(k));
            QCOMPARE(first[i].name, ItemKinds::rawValue(k));
        }
        // Changes one entry and drops another in the returned list. If defaults() handed out
        // shared state, the second call would show the new name or just three types.
        first[0].name = QStringLiteral("改过");
        first.removeLast();
        const QList<ItemType> second = ItemType::defaults();
        QCOMPARE(second.size(), 4);
        QCOMPARE(second[0].name, QStringLiteral("登录账号"));
    }

    // ---- item model

    void showsCredentialFields_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("website");
        QTest::addColumn<bool>("shows");
        // Of the kinds tested, the note alone can hide the fields, and only while username,
        // password and website are all empty.
        QTest::newRow("empty note") << int(ItemKind::note) << QString() << QString() << QString() << false;
        QTest::newRow("note with website")
            << int(ItemKind::note) << QString() << QString() << QStringLiteral("x") << true;
        // Text is not trimmed before the question is asked: a single blank counts as content.
        QTest::newRow("note with blank username")
            << int(ItemKind::note) << QStringLiteral(" ") << QString() << QString() << true;
        QTest::newRow("note with password")
            << int(ItemKind::note) << QString() << QStringLiteral("p") << QString() << true;
        // A login shows its fields even with nothing in them, and so does the Wi-Fi item in the
        // next row.
        QTest::newRow("empty login") << int(ItemKind::login) << QString() << QString() << QString() << true;
        QTest::newRow("empty wifi") << int(ItemKind::wifi) << QString() << QString() << QString() << true;
    }
    void showsCredentialFields()
    {
        QFETCH(int, kind);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, website);
        QFETCH(bool, shows);
        VaultItem i = item(QString::fromLatin1(idA), QStringLiteral("x"), ItemKind(kind));
        i.username = username;
        i.password = password;
        i.website = website;
        QCOMPARE(i.showsCredentialFields(), shows);
    }

    void effectiveTypeID()
    {
        VaultItem i = item(QString::fromLatin1(idA), QStringLiteral("x"), ItemKind::wifi);
        // Without a typeID the item falls back on the raw value of its kind, which is also the id
        // of the built-in type.
        QCOMPARE(i.effectiveTypeID(), QStringLiteral("Wi-Fi"));
        i.typeID = QString(""); // present though empty
        // The fallback depends on the optional being absent, not on the text being empty. The
        // integrity check has a matching rule: an empty typeID is looked up as it stands.
        QCOMPARE(i.effectiveTypeID(), QString(""));
        i.typeID = QStringLiteral("CUSTOM");
        QCOMPARE(i.effectiveTypeID(), QStringLiteral("CUSTOM"));
    }

    void constructorStampsBothDatesFromTheClock()
    {
        // Advances by one second with each reading, so the two dates reveal how often and in what
        // order the constructor asks for the time: 101 for the first reading, 102 for the second.
        // The counter is mutable because now() is const.
        struct StepClock : Clock {
            mutable double t = 100.0;
            double now() const override { return t += 1.0; }
        } clock;
        const VaultItem i(QUuid::createUuid(), QStringLiteral(" 名 "), QString(), QString(), QString(), QString(),
                          QString(), QString(), ItemKind::api, QStringLiteral(""), clock);
        QCOMPARE(i.createdAt, 101.0);
        QCOMPARE(i.updatedAt, 102.0);
        QVERIFY(!i.deletedAt);
        QCOMPARE(i.name, QStringLiteral(" 名 ")); // nothing trimmed
        // An empty typeID stays present and is not turned into an absent one.
        QCOMPARE(i.typeID, std::optional<QString>(QString("")));
    }

    // Every one of the 13 fields takes part in equality; canonically equivalent texts are equal and hash alike.
    void itemEquality_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("equal");
        QTest::newRow("id") << "id" << false;
        QTest::newRow("name") << "name" << false;
        QTest::newRow("username") << "username" << false;
        QTest::newRow("password") << "password" << false;
        QTest::newRow("website") << "website" << false;
        QTest::newRow("notes") << "notes" << false;
        QTest::newRow("category") << "category" << false;
        QTest::newRow("tags") << "tags" << false;
        QTest::newRow("kind") << "kind" << false;
        // Absent and empty lead to different results in effectiveTypeID, so equality has to keep
        // them apart as well.
        QTest::newRow("typeID absent vs empty") << "typeID" << false;
        QTest::newRow("deletedAt") << "deletedAt" << false;
        QTest::newRow("createdAt") << "createdAt" << false;
        QTest::newRow("updatedAt below a microsecond") << "updatedAt" << false;
        QTest::newRow("name NFC vs NFD") << "nameNfd" << true;
        QTest::newRow("notes NFC vs NFD") << "notesNfd" << true;
        QTest::newRow("typeID NFC vs NFD") << "typeIDNfd" << true;
        QTest::newRow("hangul syllable vs jamo") << "hangul" << true;
        QTest::newRow("letter case") << "case" << false;
    }
    void itemEquality()
    {
        QFETCH(QString, field);
        QFETCH(bool, equal);
        VaultItem a = item(QString::fromLatin1(idA), QString::fromUtf8("caf\xc3\xa9"));
        a.typeID = QString::fromUtf8(login);
        // Copied before the notes are set, hence the separate assignment to b below. From here on
        // the items are equal, and each row changes one thing, so a wrong result points at one
        // field.
        VaultItem b = a;
        a.notes = QString::fromUtf8("r\xc3\xa9sum\xc3\xa9");
        b.notes = a.notes;
        if (field == "id") b.id = QUuid::fromString(QString::fromLatin1(idB));
        if (field == "name") b.name += QLatin1Char('x');
        if (field == "username") b.username += QLatin1Char('x');
        if (field == "password") b.password += QLatin1Char('x');
        if (field == "website") b.website += QLatin1Char('/');
        if (field == "notes") b.notes += QLatin1Char('\n');
        if (field == "category") b.category += QLatin1Char(' ');
        // Needs a fixture item with tags: clearing an empty text would leave the two equal and
        // fail the row.
        if (field == "tags") b.tags.clear();
        if (field == "kind") b.kind = ItemKind::api;
        if (field == "typeID") {
            a.typeID.reset();
            // A present optional holding an empty text, against an absent one in a.
            b.typeID = QString();
        }
        // Zero is a valid deletion date, so this compares a present 0 with an absent date.
        if (field == "deletedAt") b.deletedAt = 0.0;
        // The next double upwards, the smallest change there is; a comparison with a tolerance
        // would miss it.
        if (field == "createdAt") b.createdAt = std::nextafter(b.createdAt, 1e12);
        // A comparison that rounded to microseconds could call these two equal.
        if (field == "updatedAt") b.updatedAt += 4e-7;
        if (field == "nameNfd") b.name = QString::fromUtf8("cafe\xcc\x81");
        if (field == "notesNfd") b.notes = QString::fromUtf8("re\xcc\x81sume\xcc\x81");
        if (field == "typeIDNfd") {
            a.typeID = QString::fromUtf8(eNfc);
            b.typeID = QString::fromUtf8(eNfd);
        }
        if (field == "hangul") {
            // One code point, U+D55C, against the three it decomposes to: U+1112, U+1161 and
            // U+11AB. This pair is composed by rule rather than by a table entry.
            a.tags = QString::fromUtf8("\xed\x95\x9c");                         // 한
            b.tags = QString::fromUtf8("\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab"); // ᄒ ᅡ ᆫ
        }
        if (field == "case") b.name = a.name.toUpper();
        QCOMPARE(a == b, equal);
        QCOMPARE(a != b, !equal);
        // Equal items must hash alike under the same seed, or lookups in a hash would miss them.
        // Unequal items are not checked, because their hashes may collide without harm.
        if (equal) QCOMPARE(qHash(a, 7), qHash(b, 7));
    }

    void typeAndContentEquality()
    {
        const ItemType nfc{QString::fromUtf8(eNfc), QString::fromUtf8(eNfc), ItemKind::note};
        const ItemType nfd{QString::fromUtf8(eNfd), QString::fromUtf8(eNfd), ItemKind::note};
        QVERIFY(nfc == nfd);
        QCOMPARE(qHash(nfc, 3), qHash(nfd, 3));
        // Same id and name with another kind: the kind takes part in the comparison too.
        QVERIFY(nfc != (ItemType{nfc.id, nfc.name, ItemKind::api}));
        QVERIFY(nfc != (ItemType{nfc.id, QStringLiteral("E"), ItemKind::note}));

        VaultContent a = sampleContent();
        VaultContent b = a;
        a.categories.append(QString::fromUtf8(eNfc));
        b.categories.append(QString::fromUtf8(eNfd));
        // The appended categories differ only in normal form, so comparing the content has to use
        // the canonical comparison for plain strings in a list as well.
        QVERIFY(a == b);
        b.categories.swapItemsAt(0, 1);
        QVERIFY(a != b); // order matters
        // Starts again from a before each change, so that the next inequality has a single cause.
        b = a;
        b.items.swapItemsAt(0, 1);
        QVERIFY(a != b);
        b = a;
        b.types.append(ItemType{QStringLiteral("X"), QStringLiteral("X"), ItemKind::api});
        QVERIFY(a != b);
    }

    void canonicalTextHelpers()
    {
        QVERIFY(VaultText::equal(QString::fromUtf8(eNfc), QString::fromUtf8(eNfd)));
        // Both calls use the same seed; with different seeds the hashes would not be comparable.
        QCOMPARE(VaultText::hash(QString::fromUtf8(eNfc), 9), VaultText::hash(QString::fromUtf8(eNfd), 9));
        QVERIFY(!VaultText::equal(QStringLiteral("abc"), QStringLiteral("ABC")));
        // Neither letter case nor a trailing blank is ignored; canonical equivalence covers just
        // different encodings of the same characters.
        QVERIFY(!VaultText::equal(QStringLiteral("a "), QStringLiteral("a")));
        // Compatibility forms are not canonical equivalents.
        QVERIFY(!VaultText::equal(QStringLiteral("ﬁ"), QStringLiteral("fi")));
    }

    // ---- decoding and the integrity check

    void decodeContent_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("outcome");
        const QByteArray itemA = itemJson(idA, login);
        const QByteArray noteA = itemJson(idA, note);

        // A document without types is valid: the built-in list stands in, and it contains the
        // types both items fall back on.
        QTest::newRow("types missing") << contentJson({itemJson(idA, login), itemJson(idB, note)}, QByteArray())
                                       << int(decodes);
        QTest::newRow("types null") << contentJson({itemJson(idA, "Wi-Fi"), itemJson(idB, "API 密钥")}, "null")
                                    << int(decodes);
        // An empty list is not the same as a missing one. It is refused even when no item needs a
        // type.
        QTest::newRow("types empty") << contentJson({}, "[]") << int(integrityError);
        QTest::newRow("types empty with items") << contentJson({itemA}, "[]") << int(integrityError);
        QTest::newRow("duplicate item ids")
            << contentJson({itemA, itemJson(idA, note)}, defaultTypes) << int(integrityError);
        // Both texts parse to the same UUID, so the second item is a duplicate.
        QTest::newRow("item ids differ only in letter case")
            << contentJson({itemA, itemJson(idALower, login)}, defaultTypes) << int(integrityError);
        QTest::newRow("lower-case item id alone")
            << contentJson({itemJson(idALower, login)}, defaultTypes) << int(decodes);
        QTest::newRow("duplicate type ids")
            << contentJson({}, typesWith({typeJson("T", "一", login), typeJson("T", "二", login)}))
            << int(integrityError);
        // The built-in entries get no special treatment: the added entry repeats the id Wi-Fi and
        // is refused like any other duplicate, even though its kind agrees.
        QTest::newRow("type id equal to a built-in id")
            << contentJson({}, typesWith({typeJson("Wi-Fi", "无线", "Wi-Fi")})) << int(integrityError);
        // The ids are one precomposed and one decomposed é. Uniqueness follows the same canonical
        // equality as the model, otherwise two types that compare as the same id could both get
        // in.
        QTest::newRow("canonically equal type ids")
            << contentJson({}, typesWith({typeJson(eNfc, "一", login), typeJson(eNfd, "二", login)}))
            << int(integrityError);
        // Names must be unique across kinds: one type here is a login, the other a note.
        QTest::newRow("duplicate type names")
            << contentJson({}, typesWith({typeJson("T1", "同名", login), typeJson("T2", "同名", note)}))
            << int(integrityError);
        QTest::newRow("canonically equal type names")
            << contentJson({}, typesWith({typeJson("T1", eNfc, login), typeJson("T2", eNfd, login)}))
            << int(integrityError);
        QTest::newRow("type names differing in letter case")
            << contentJson({}, typesWith({typeJson("T1", "Card", login), typeJson("T2", "card", login)}))
            << int(decodes);
        QTest::newRow("empty type id") << contentJson({}, typesWith({typeJson("", "名", login)}))
                                       << int(integrityError);
        // The doubled backslashes leave JSON escapes in the document. The reader turns them into a
        // line break and a tab, so the name consists of white space and counts as blank.
        QTest::newRow("type name of blanks and a line break")
            << contentJson({}, typesWith({typeJson("T", " \\n\\t ", login)})) << int(integrityError);
        // The bytes are U+3000, U+2028 and U+0085, white space outside ASCII. A test for blanks
        // and tabs alone would let this name through.
        QTest::newRow("type name of ideographic space and line separator")
            << contentJson({}, typesWith({typeJson("T", "\xe3\x80\x80\xe2\x80\xa8\xc2\x85", login)}))
            << int(integrityError);
        QTest::newRow("empty type name") << contentJson({}, typesWith({typeJson("T", "", login)}))
                                         << int(integrityError);
        QTest::newRow("type name of a zero-width space") // not white space
            << contentJson({}, typesWith({typeJson("T", "\xe2\x80\x8b", login)})) << int(decodes);
        // The id exists, but it belongs to the note type while the item is a login. An item's type
        // must have the item's own kind.
        QTest::newRow("typeID of a type of another kind")
            << contentJson({itemJson(idA, login, R"(,"typeID":"安全笔记")")}, defaultTypes) << int(integrityError);
        QTest::newRow("typeID of a custom type of the same kind")
            << contentJson({itemJson(idA, note, R"(,"typeID":"T")")}, typesWith({typeJson("T", "卡片", note)}))
            << int(decodes);
        // The item holds the decomposed é and the type the precomposed one; the lookup has to find
        // it by canonical equality.
        QTest::newRow("typeID canonically equal to a type id")
            << contentJson({itemJson(idA, note, QByteArray(R"(,"typeID":")") + eNfd + "\"")},
                           typesWith({typeJson(eNfc, "卡片", note)}))
            << int(decodes);
        QTest::newRow("typeID of an unknown type")
            << contentJson({itemJson(idA, login, R"(,"typeID":"NOPE")")}, defaultTypes) << int(integrityError);
        // No type has an empty id, so the lookup fails. Compare the null typeID in the next row,
        // which counts as absent and leads to the built-in type.
        QTest::newRow("empty typeID is looked up as empty")
            << contentJson({itemJson(idA, login, R"(,"typeID":"")")}, defaultTypes) << int(integrityError);
        QTest::newRow("null typeID means the built-in type")
            << contentJson({itemJson(idA, login, R"(,"typeID":null)")}, defaultTypes) << int(decodes);
        // The item names no type, so it falls back on the id 安全笔记, and this list holds just the
        // login type. Built-in types are not added silently to a list that is present.
        QTest::newRow("note without its built-in type")
            << contentJson({noteA}, "[" + typeJson(login, login, login) + "]") << int(integrityError);
        // The id is found, but the type behind it is a login type, so the fallback has to pass the
        // check of kinds as well.
        QTest::newRow("built-in id present with another kind")
            << contentJson({noteA}, "[" + typeJson(note, "笔记", login) + "]") << int(integrityError);
        // Repeated, empty and blank categories pass; the rules cover items and types only.
        QTest::newRow("categories unchecked")
            << contentJson({itemJson(idA, login)}, defaultTypes, R"(["甲","甲","",""," "])") << int(decodes);
        QTest::newRow("unknown keys ignored")
            << contentJson({itemJson(idA, login, R"(,"extra":{"x":[1,2]})")}, defaultTypes)
                   .replace("{\"items\"", "{\"version\":7,\"items\"")
            << int(decodes);
        QTest::newRow("deletedAt null") << contentJson({itemJson(idA, login, R"(,"deletedAt":null)")}, QByteArray())
                                        << int(decodes);

        QTest::newRow("unknown kind") << contentJson({itemJson(idA, "login")}, QByteArray()) << int(structureError);
        QTest::newRow("kind in other letter case")
            << contentJson({itemJson(idA, "wi-fi")}, QByteArray()) << int(structureError);
        // Two faults at once show the order of work: the kind is read before the integrity check
        // runs, so the unknown kind wins over the empty type list.
        QTest::newRow("unknown kind also with a broken integrity")
            << contentJson({itemJson(idA, "login")}, "[]") << int(structureError);
        QTest::newRow("unknown kind of a type")
            << contentJson({}, typesWith({typeJson("T", "名", "Note")})) << int(structureError);
        QTest::newRow("items missing") << QByteArray(R"({"categories":[]})") << int(structureError);
        QTest::newRow("categories missing") << QByteArray(R"({"items":[]})") << int(structureError);
        QTest::newRow("items null") << QByteArray(R"({"items":null,"categories":[]})") << int(structureError);
        QTest::newRow("types an object") << contentJson({}, "{}") << int(structureError);
        QTest::newRow("category a number") << contentJson({}, QByteArray(), "[1]") << int(structureError);
        // QUuid::fromString takes a UUID in braces; the vault format does not, so the text has to
        // be checked beyond what that function accepts.
        QTest::newRow("item id with braces")
            << contentJson({itemJson("{0E5B7C1A-9F4D-4B2E-8C3A-1D2E3F4A5B6C}", login)}, QByteArray())
            << int(structureError);
        QTest::newRow("item id without hyphens")
            << contentJson({itemJson("0E5B7C1A9F4D4B2E8C3A1D2E3F4A5B6C", login)}, QByteArray()) << int(structureError);
        QTest::newRow("item id with a non-hex digit")
            << contentJson({itemJson("0E5B7C1A-9F4D-4B2E-8C3A-1D2E3F4A5B6G", login)}, QByteArray())
            << int(structureError);
        // The replacement has to match the text from itemJson exactly. If it did not, the document
        // would stay valid and the row would fail.
        QTest::newRow("createdAt a string")
            << contentJson({itemJson(idA, login).replace(R"("createdAt":1)", R"("createdAt":"1")")}, QByteArray())
            << int(structureError);
        QTest::newRow("tags missing") << contentJson({itemJson(idA, login).replace(R"("tags":"",)", "")}, QByteArray())
                                      << int(structureError);
        // Null is accepted for the optional members typeID and deletedAt and for types, but not
        // for a required text.
        QTest::newRow("name null") << contentJson({itemJson(idA, login).replace(R"("name":"n")", R"("name":null)")},
                                                  QByteArray())
                                   << int(structureError);
        QTest::newRow("typeID a number") << contentJson({itemJson(idA, login, R"(,"typeID":3)")}, QByteArray())
                                         << int(structureError);
        QTest::newRow("not JSON") << QByteArray("{\"items\":[") << int(structureError);
        QTest::newRow("top level array") << QByteArray("[]") << int(structureError);
        QTest::newRow("empty") << QByteArray() << int(structureError);
        // Overflow is an error, not infinity. The opposite case, a number too small for a double,
        // is read as zero.
        QTest::newRow("number out of double range")
            << contentJson({itemJson(idA, login).replace(R"("createdAt":1)", R"("createdAt":1e999)")}, QByteArray())
            << int(structureError);
    }
    void decodeContent()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, outcome);
        VaultContent content;
        // When the decoder throws, content keeps its initial value and is not looked at again.
        QCOMPARE(int(decodeOutcome(json, &content)), outcome);
        if (outcome == decodes) {
            // A decoded content encodes to bytes that decode to an equal content.
            QCOMPARE(VaultJson::decodeContent(VaultJson::encode(content)), content);
        }
    }

    // ---- content documents: what JSON means, every character kept

    void contentDocuments_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("decoded"); // describe() of the content when it decodes
        // Wraps one item in a document. Without further arguments the types member is missing, so
        // the built-in types apply.
        const auto doc = [](const QByteArray& item, const QByteArray& types = QByteArray(),
                            const QByteArray& categories = "[]") { return contentJson({item}, types, categories); };
        // What describe() makes of the plain item. Rows that only change the spelling of the JSON
        // expect exactly this text.
        const QString one = QStringLiteral("n|登录账号|-|-|1|2 /  / built-in");
        // Six visible characters starting with a backslash, as visible() writes them, and not
        // U+FEFF itself.
        const QString bom = QStringLiteral("\\ufeff");

        // U+FEFF at the start of a string is a character like any other.
        QTest::newRow("raw U+FEFF opening a name")
            << doc(itemDoc("\"\xEF\xBB\xBFn\"")) << int(decodes) << bom + "n|登录账号|-|-|1|2 /  / built-in";
        QTest::newRow("two raw U+FEFF opening a name") << doc(itemDoc("\"\xEF\xBB\xBF\xEF\xBB\xBFn\"")) << int(decodes)
                                                       << bom + bom + "n|登录账号|-|-|1|2 /  / built-in";
        // The name must come out as one character; a converter that took it for a byte-order mark
        // would leave it empty.
        QTest::newRow("raw U+FEFF alone as a name")
            << doc(itemDoc("\"\xEF\xBB\xBF\"")) << int(decodes) << bom + "|登录账号|-|-|1|2 /  / built-in";
        QTest::newRow("raw U+FEFF opening a name with escapes")
            << doc(itemDoc("\"\xEF\xBB\xBFn\\t\"")) << int(decodes) << bom + "n\\u0009|登录账号|-|-|1|2 /  / built-in";
        QTest::newRow("escaped U+FEFF opening a name")
            << doc(itemDoc(R"("\ufeffn")")) << int(decodes) << bom + "n|登录账号|-|-|1|2 /  / built-in";
        QTest::newRow("raw U+FEFF inside a name")
            << doc(itemDoc("\"n\xEF\xBB\xBF\"")) << int(decodes) << "n" + bom + "|登录账号|-|-|1|2 /  / built-in";
        QTest::newRow("raw U+FEFF opening a category")
            << doc(itemDoc("\"n\""), QByteArray(), "[\"\xEF\xBB\xBF\xE5\xB7\xA5\xE4\xBD\x9C\"]") << int(decodes)
            << "n|登录账号|-|-|1|2 / " + bom + "工作 / built-in";
        // A kind must match a raw value exactly, and the extra character prevents that. Reading
        // the kind fails, so this is an error of structure.
        QTest::newRow("raw U+FEFF opening a kind")
            << doc(itemDoc("\"n\"", "1", {}, "\xEF\xBB\xBF登录账号")) << int(structureError) << QString();
        QTest::newRow("raw U+FEFF opening a type's kind")
            << contentJson({}, typesWith({typeJson("T", "名", "\xEF\xBB\xBF安全笔记")})) << int(structureError)
            << QString();
        // A typeID may be any text, so it reads without trouble and fails later, when no type with
        // that id is found. Hence integrityError here and structureError for the kind above.
        QTest::newRow("raw U+FEFF opening a typeID")
            << doc(itemDoc("\"n\"", "1", ",\"typeID\":\"\xEF\xBB\xBF登录账号\"")) << int(integrityError) << QString();
        // The two names look alike on screen but differ by one character, so the rule on unique
        // names is not broken.
        QTest::newRow("raw U+FEFF opening a type name beside the same name")
            << contentJson({}, typesWith({typeJson("T", "\xEF\xBB\xBF登录账号", login)})) << int(decodes)
            << QStringLiteral(" /  / 登录账号,安全笔记,Wi-Fi,API 密钥,") + bom + "登录账号";
        // The key is a different one now and is ignored as unknown; what fails is the missing
        // name.
        QTest::newRow("raw U+FEFF opening a key")
            << doc(itemDoc("\"n\"").replace("\"name\"", "\"\xEF\xBB\xBFname\"")) << int(structureError) << QString();
        // In front of the whole document the mark is not part of any string, and the reader skips
        // it.
        QTest::newRow("byte-order mark before the document")
            << "\xEF\xBB\xBF" + doc(itemDoc("\"n\"")) << int(decodes) << one;

        // Text that is not JSON.
        QTest::newRow("number .5") << doc(itemDoc("\"n\"", ".5")) << int(structureError) << QString();
        // JSON wants at least one digit on either side of the decimal point, no leading zero and
        // no plus sign. A lenient number parser would take several of these rows.
        QTest::newRow("number -.5") << doc(itemDoc("\"n\"", "-.5")) << int(structureError) << QString();
        QTest::newRow("number 1.") << doc(itemDoc("\"n\"", "1.")) << int(structureError) << QString();
        QTest::newRow("number 01") << doc(itemDoc("\"n\"", "01")) << int(structureError) << QString();
        QTest::newRow("number +1") << doc(itemDoc("\"n\"", "+1")) << int(structureError) << QString();
        QTest::newRow("raw U+0001 in a name") << doc(itemDoc("\"a\x01\"")) << int(structureError) << QString();
        QTest::newRow("raw tab in a name") << doc(itemDoc("\"a\tb\"")) << int(structureError) << QString();
        // An unknown member is ignored but still has to be valid JSON. The same holds for the lone
        // surrogate in an unknown member further down.
        QTest::newRow("raw U+0001 in an unknown member")
            << doc(itemDoc("\"n\"", "1", ",\"x\":\"\x01\"")) << int(structureError) << QString();
        QTest::newRow("escape \\q") << doc(itemDoc(R"("\q")")) << int(structureError) << QString();
        QTest::newRow("escaped apostrophe") << doc(itemDoc("\"\\\x27\"")) << int(structureError) << QString();
        QTest::newRow("lone \\ud800") << doc(itemDoc(R"("\ud800")")) << int(structureError) << QString();
        QTest::newRow("lone \\udc00") << doc(itemDoc(R"("a\udc00")")) << int(structureError) << QString();
        // Low half first, high half second: both are lone, since a pair counts only in the order
        // high, low.
        QTest::newRow("surrogates in the wrong order")
            << doc(itemDoc(R"("\ude00\ud83d")")) << int(structureError) << QString();
        QTest::newRow("lone \\ud800 in a category")
            << doc(itemDoc("\"n\""), QByteArray(), R"(["\ud800"])") << int(structureError) << QString();
        QTest::newRow("lone \\ud800 in an unknown member")
            << doc(itemDoc("\"n\"", "1", R"(,"x":"\ud800")")) << int(structureError) << QString();
        QTest::newRow("surrogate pair") << doc(itemDoc(R"("\ud83d\ude00")")) << int(decodes)
                                        << QStringLiteral("😀|登录账号|-|-|1|2 /  / built-in");
        // ED A0 80 would be U+D800 in three bytes; UTF-8 excludes surrogates, so the sequence is
        // invalid.
        QTest::newRow("surrogate encoded in UTF-8")
            << doc(itemDoc("\"\xED\xA0\x80\"")) << int(structureError) << QString();
        // E9 announces a sequence of three bytes, and the closing quote that follows is no
        // continuation byte.
        QTest::newRow("Latin-1 byte") << doc(itemDoc("\"caf\xE9\"")) << int(structureError) << QString();
        QTest::newRow("trailing comma in an item")
            << doc(itemDoc("\"n\"").replace("}", ",}")) << int(structureError) << QString();
        QTest::newRow("text after the document") << doc(itemDoc("\"n\"")) + "x" << int(structureError) << QString();
        QTest::newRow("two documents") << doc(itemDoc("\"n\"")) + "{}" << int(structureError) << QString();
        // JSON allows blank, tab, line feed and carriage return between tokens and nothing else,
        // so a check with isspace would be too wide.
        QTest::newRow("form feed between tokens")
            << doc(itemDoc("\"n\"")).replace(",", ",\f") << int(structureError) << QString();
        // The wrong type comes first and the broken syntax later; whichever the reader notices
        // first, the outcome is the same kind of error.
        QTest::newRow("malformed after a wrong type")
            << QByteArray(R"({"items":7,"categories":[]],)") << int(structureError) << QString();

        // Every JSON number reads as the nearest double; one too small for a double is zero.
        QTest::newRow("createdAt 1e-400")
            << doc(itemDoc("\"n\"", "1e-400")) << int(decodes) << QStringLiteral("n|登录账号|-|-|0|2 /  / built-in");
        // Underflow keeps the sign, so the result is negative zero.
        QTest::newRow("createdAt -1e-400")
            << doc(itemDoc("\"n\"", "-1e-400")) << int(decodes) << QStringLiteral("n|登录账号|-|-|-0|2 /  / built-in");
        // Mantissa and exponent have to be taken together: this is 1e-327, far below the smallest
        // double, although the exponent alone is still within the subnormal range.
        QTest::newRow("createdAt 0.0000001e-320") << doc(itemDoc("\"n\"", "0.0000001e-320")) << int(decodes)
                                                  << QStringLiteral("n|登录账号|-|-|0|2 /  / built-in");
        QTest::newRow("createdAt 1000e-400")
            << doc(itemDoc("\"n\"", "1000e-400")) << int(decodes) << QStringLiteral("n|登录账号|-|-|0|2 /  / built-in");
        // The smallest subnormal is about 4.94e-324, and 2e-324 lies under half of it, so the
        // nearest double is zero. The next row, 5e-324, rounds to the subnormal itself.
        QTest::newRow("createdAt 2e-324 rounds to zero")
            << doc(itemDoc("\"n\"", "2e-324")) << int(decodes) << QStringLiteral("n|登录账号|-|-|0|2 /  / built-in");
        QTest::newRow("createdAt smallest subnormal")
            << doc(itemDoc("\"n\"", "5e-324")) << int(decodes)
            << QStringLiteral("n|登录账号|-|-|4.9406564584124654e-324|2 /  / built-in");
        // The date reads as 0 but is present, so the item counts as deleted at 0 and shows a 0 in
        // place of the hyphen.
        QTest::newRow("deletedAt 1e-400") << doc(itemDoc("\"n\"", "1", ",\"deletedAt\":1e-400")) << int(decodes)
                                          << QStringLiteral("n|登录账号|-|0|1|2 /  / built-in");
        QTest::newRow("1e-400 in an unknown member")
            << doc(itemDoc("\"n\"", "1", ",\"x\":[1e-400]")) << int(decodes) << one;
        QTest::newRow("createdAt 1e400") << doc(itemDoc("\"n\"", "1e400")) << int(structureError) << QString();
        // The exponent does not fit into 64 bits. Wrapping it around could yield a large number or
        // an error; the value is still just too small and reads as zero.
        QTest::newRow("createdAt 1e-99999999999999999999999")
            << doc(itemDoc("\"n\"", "1e-99999999999999999999999")) << int(decodes)
            << QStringLiteral("n|登录账号|-|-|0|2 /  / built-in");
        QTest::newRow("createdAt 0.1e1") << doc(itemDoc("\"n\"", "0.1e1")) << int(decodes) << one;
        QTest::newRow("createdAt 1E0") << doc(itemDoc("\"n\"", "1E+0")) << int(decodes) << one;
        // Doubles near 787654321 lie about 1.2e-7 apart, so the last digits written here fall
        // between two of them and the nearest one prints as ...12345684.
        QTest::newRow("createdAt with 17 digits")
            << doc(itemDoc("\"n\"", "787654321.12345678")) << int(decodes)
            << QStringLiteral("n|登录账号|-|-|787654321.12345684|2 /  / built-in");
        // One more than a signed 64-bit integer can hold, so a reader that treats whole numbers as
        // integers must not overflow here.
        QTest::newRow("createdAt 2^63") << doc(itemDoc("\"n\"", "9223372036854775808")) << int(decodes)
                                        << QStringLiteral("n|登录账号|-|-|9.2233720368547758e+18|2 /  / built-in");

        // Ids and kinds, plain or escaped.
        const auto withID = [&](const QByteArray& id) {
            return doc(itemDoc("\"n\"").replace(QByteArray(idA), id));
        };
        // An escape takes exactly four hex digits, so the first one ends after 0030 and E5B7
        // belongs to the id again. The codes stand for the digits 0 and C.
        QTest::newRow("item id escaped") << withID("\\u0030E5B7C1A-9F4D-4B2E-8C3A-1D2E3F4A5B6\\u0043") << int(decodes)
                                         << one;
        // The length is still 36 and there are four hyphens, but the first sits one place too
        // late, so positions have to be checked, not just the count.
        QTest::newRow("item id with a hyphen moved") << withID("0E5B7C1A9-F4D-4B2E-8C3A-1D2E3F4A5B6C")
                                                     << int(structureError) << QString();
        QTest::newRow("item id with a blank") << withID("0E5B7C1A-9F4D-4B2E-8C3A-1D2E3F4A5B6 ") << int(structureError)
                                              << QString();
        // The right length with a 0 in each place where a hyphen belongs.
        QTest::newRow("item id of 36 hex digits and no hyphens")
            << withID("0E5B7C1A09F4D04B2E08C3A01D2E3F4A5B6C") << int(structureError) << QString();
        // QUuid::fromString returns the nil id for text it cannot parse, so a nil result alone
        // does not prove a bad id: here it is what the document says.
        QTest::newRow("nil item id") << withID("00000000-0000-0000-0000-000000000000") << int(decodes) << one;
        QTest::newRow("kind escaped") << doc(itemDoc("\"n\"", "1", {}, "\\u767b\\u5f55账号")) << int(decodes) << one;
        QTest::newRow("kind with a trailing blank") << doc(itemDoc("\"n\"", "1", {}, "登录账号 ")) << int(structureError)
                                                    << QString();

        // Keys: escapes resolved, a repeated key counts with its last value.
        QTest::newRow("escaped key") << doc(itemDoc("\"n\"").replace("\"name\"", R"("n\u0061me")")) << int(decodes)
                                     << one;
        // The first value has the wrong type but is overridden, so types may be checked only
        // against the last one. The next row swaps the two and fails.
        QTest::newRow("repeated name, the last a string")
            << doc(itemDoc("\"n\"").replace("\"name\"", R"("name":1,"name")")) << int(decodes) << one;
        QTest::newRow("repeated name, the last a number")
            << doc(itemDoc("\"n\"").replace("\"name\":\"n\"", R"("name":"n","name":1)")) << int(structureError)
            << QString();
        // The overridden list contains a number where an item belongs, and that must not matter.
        QTest::newRow("repeated items, the first broken")
            << QByteArray(R"({"items":[5],"categories":[],"items":[)") + itemDoc("\"n\"") + "]}" << int(decodes) << one;
        QTest::newRow("repeated items, the last broken")
            << QByteArray(R"({"items":[)") + itemDoc("\"n\"") + R"(],"categories":[],"items":[5]})"
            << int(structureError) << QString();
        // An empty list alone would break the integrity rule, but the later null replaces it and
        // brings in the built-in types.
        QTest::newRow("repeated types, the last null")
            << QByteArray(R"({"items":[],"categories":[],"types":[],"types":null})") << int(decodes)
            << QStringLiteral(" /  / built-in");

        // The integrity rules, with what the content holds when it passes.
        QTest::newRow("integrity: types missing")
            << contentJson({itemJson(idA, login), itemJson(idB, "API 密钥")}, QByteArray()) << int(decodes)
            << QStringLiteral("n|登录账号|-|-|1|2; n|API 密钥|-|-|1|2 /  / built-in");
        QTest::newRow("integrity: types null") << contentJson({itemJson(idA, note)}, "null") << int(decodes)
                                               << QStringLiteral("n|安全笔记|-|-|1|2 /  / built-in");
        QTest::newRow("integrity: types empty") << contentJson({}, "[]") << int(integrityError) << QString();
        QTest::newRow("integrity: duplicate item ids")
            << contentJson({itemJson(idA, login), itemJson(idALower, note)}, QByteArray()) << int(integrityError)
            << QString();
        QTest::newRow("integrity: duplicate type ids")
            << contentJson({}, typesWith({typeJson("T", "一", login), typeJson("T", "二", login)}))
            << int(integrityError) << QString();
        QTest::newRow("integrity: duplicate type names")
            << contentJson({}, typesWith({typeJson("T1", "同名", login), typeJson("T2", "同名", note)}))
            << int(integrityError) << QString();
        // This list has no built-in type at all and still passes: a built-in type is required only
        // if some item falls back on it.
        QTest::newRow("integrity: type names differing in letter case")
            << contentJson({}, "[" + typeJson("T1", "Card", login) + "," + typeJson("T2", "card", login) + "]")
            << int(decodes) << QStringLiteral(" /  / Card,card");
        QTest::newRow("integrity: empty type id")
            << contentJson({}, typesWith({typeJson("", "名", login)})) << int(integrityError) << QString();
        QTest::newRow("integrity: type name of blanks and a line break")
            << contentJson({}, typesWith({typeJson("T", " \\n ", login)})) << int(integrityError) << QString();
        // A name is judged blank or not by its non-space characters, yet it is stored with its
        // blanks, as the expected text shows.
        QTest::newRow("integrity: type name with blanks around")
            << contentJson({itemJson(idA, note, R"(,"typeID":"T")")}, "[" + typeJson("T", " 卡片 ", note) + "]")
            << int(decodes) << QStringLiteral("n|安全笔记|T|-|1|2 /  /  卡片 ");
        QTest::newRow("integrity: typeID of a type of another kind")
            << contentJson({itemJson(idA, login, R"(,"typeID":"安全笔记")")}, defaultTypes) << int(integrityError)
            << QString();
        QTest::newRow("integrity: note without its built-in type")
            << contentJson({itemJson(idA, note)}, "[" + typeJson(login, login, login) + "]") << int(integrityError)
            << QString();
        QTest::newRow("integrity: empty typeID")
            << contentJson({itemJson(idA, login, R"(,"typeID":"")")}, defaultTypes) << int(integrityError) << QString();
        QTest::newRow("integrity: unknown kind is a reader error")
            << contentJson({itemJson(idA, "login")}, "[]") << int(structureError) << QString();
        // Four categories, the last two empty, hence the two commas at the end of that part.
        QTest::newRow("integrity: categories unchecked")
            << contentJson({itemJson(idA, login, R"(,"deletedAt":7.5)")}, defaultTypes, R"(["甲","甲","",""])")
            << int(decodes) << QStringLiteral("n|登录账号|-|7.5|1|2 / 甲,甲,, / built-in");
    }
    void contentDocuments()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, outcome);
        QFETCH(QString, decoded);
        VaultContent content;
        QCOMPARE(int(decodeOutcome(json, &content)), outcome);
        // Failing rows carry an empty expected text and leave nothing to describe.
        if (outcome != decodes) return;
        QCOMPARE(describe(content), decoded);
        // What the writer makes of it reads back as the same content and the same bytes.
        const QByteArray bytes = VaultJson::encode(content);
        const VaultContent back = VaultJson::decodeContent(bytes);
        QVERIFY(back == content);
        // Equal contents need not have equal bytes, for example with two normal forms of a name,
        // so the bytes are compared in addition to the content.
        QCOMPARE(VaultJson::encode(back), bytes);
    }

    void itemIdsReadAsWritten()
    {
        // Decodes a single item with the given id text and returns the id as uuidText prints it,
        // in upper case whatever the input looked like.
        const auto idOf = [](const QByteArray& text) {
            return uuidText(VaultJson::decodeItem(itemDoc("\"n\"").replace(QByteArray(idA), text)).id);
        };
        QCOMPARE(idOf(idA), QString::fromLatin1(idA));
        QCOMPARE(idOf(idALower), QString::fromLatin1(idA));
        QCOMPARE(idOf("\\u0030E5B7C1A-9F4D-4B2E-8C3A-1D2E3F4A5B6\\u0063"), QString::fromLatin1(idA));
        QCOMPARE(idOf("00000000-0000-0000-0000-000000000000"), QStringLiteral("00000000-0000-0000-0000-000000000000"));
        // Mixed letter case within one id is accepted too.
        QCOMPARE(idOf("FFFFFFFF-ffff-FFFF-ffff-FFFFFFFFFFFF"), QStringLiteral("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"));
    }

    void missingOrNullTypesGiveTheBuiltIns()
    {
        // The null array leaves the member out and the text writes a JSON null; both have to give
        // the same content.
        for (const QByteArray& types : {QByteArray(), QByteArray("null")}) {
            const VaultContent c = VaultJson::decodeContent(
                contentJson({itemJson(idA, login), itemJson(idB, note)}, types, R"(["个人生活"])"));
            QCOMPARE(c.types, ItemType::defaults());
            QCOMPARE(c.items.size(), 2);
            QCOMPARE(c.categories, QStringList{QStringLiteral("个人生活")});
        }
    }

    void decodingKeepsEverythingAsRead()
    {
        const QByteArray json =
            contentJson({itemJson(idB, note, R"(,"typeID":"T2")"), itemJson(idALower, login, R"(,"deletedAt":5.5)")},
                        "[" + typeJson("T2", "  卡片 ", note) + "," + typeJson(login, login, login) + "]",
                        R"(["乙","甲","乙",""])");
        // The type list has no Wi-Fi and no API type. That is allowed, because the first item
        // names T2 and the second falls back on the login type, which is there.
        const VaultContent c = VaultJson::decodeContent(json);
        QCOMPARE(c.items.size(), 2);
        QCOMPARE(uuidText(c.items[0].id), QString::fromLatin1(idB));
        // Written in lower case in the document; the items also stay in document order, B before
        // A, without being sorted.
        QCOMPARE(uuidText(c.items[1].id), QString::fromLatin1(idA));
        QCOMPARE(c.items[0].typeID, std::optional<QString>(QStringLiteral("T2")));
        QVERIFY(!c.items[1].typeID);
        QCOMPARE(c.items[1].deletedAt, std::optional<double>(5.5));
        QCOMPARE(c.items[0].createdAt, 1.0);
        QCOMPARE(c.items[0].updatedAt, 2.0);
        QCOMPARE(c.types.size(), 2);
        QCOMPARE(c.types[0].name, QStringLiteral("  卡片 ")); // blanks kept
        QCOMPARE(c.categories,
                 (QStringList{QStringLiteral("乙"), QStringLiteral("甲"), QStringLiteral("乙"), QString()}));
    }

    void checkIntegrityOnBuiltContent()
    {
        VaultContent c = sampleContent();
        // Reports a problem by throwing, so reaching the next line is the check that the sample is
        // valid.
        c.checkIntegrity();
        // A copy keeps its id, which makes it a duplicate.
        c.items.append(c.items.first());
        QVERIFY_THROWS_EXCEPTION(VaultError, c.checkIntegrity());
    }

    // ---- JSON form

    void itemJsonIsCompactOrderedAndEscaped()
    {
        VaultItem i;
        i.id = QUuid::fromString(QString::fromLatin1(idALower));
        i.name = QString::fromUtf8("邮箱 \xf0\x9f\x94\x91"); // CJK and an emoji as UTF-8
        i.username = QStringLiteral("a\"b\\c");
        i.password = QStringLiteral("p/q");
        i.website = QStringLiteral("https://x.cn/a?b=1");
        // Line breaks and tab have short escapes, 0x01 and 0x1f need the long form, and 0x7f is
        // written raw.
        i.notes = QStringLiteral("l1\nl2\r\t") + QChar(0x01) + QChar(0x1f) + QChar(0x7f);
        i.category = QString::fromUtf8("caf\xc3\xa9");
        i.tags = QString();
        i.kind = ItemKind::wifi;
        // 0.125 is a power of two, so the value is exact as a double and its shortest decimal form
        // is short as well.
        i.createdAt = 787654321.125;
        i.updatedAt = 1.0;
        // Keys come in a fixed order with no blanks between them. The absent typeID and deletedAt
        // leave no trace, not even a null, and a whole number such as 1.0 is written as 1.
        const QByteArray expected = "{\"id\":\"0E5B7C1A-9F4D-4B2E-8C3A-1D2E3F4A5B6C\","
                                    "\"name\":\"邮箱 \xf0\x9f\x94\x91\","
                                    "\"username\":\"a\\\"b\\\\c\","
                                    "\"password\":\"p\\/q\","
                                    "\"website\":\"https:\\/\\/x.cn\\/a?b=1\","
                                    "\"notes\":\"l1\\nl2\\r\\t\\u0001\\u001f\x7f\","
                                    "\"category\":\"caf\xc3\xa9\","
                                    "\"tags\":\"\","
                                    "\"kind\":\"Wi-Fi\","
                                    "\"createdAt\":787654321.125,"
                                    "\"updatedAt\":1}";
        QCOMPARE(VaultJson::encode(i), expected);
        QCOMPARE(VaultJson::decodeItem(expected), i);

        i.typeID = QStringLiteral("T/1");
        i.deletedAt = 787654400.5;
        const QByteArray withOptionals = VaultJson::encode(i);
        // The optional members have their fixed place between kind and createdAt, and a typeID is
        // escaped like other text.
        QVERIFY(withOptionals.contains(
            R"("kind":"Wi-Fi","typeID":"T\/1","deletedAt":787654400.5,"createdAt":787654321.125,"updatedAt":1})"));
        QCOMPARE(VaultJson::decodeItem(withOptionals), i);
    }

    void typeAndContentJson()
    {
        const ItemType t{QStringLiteral("6F1E"), QStringLiteral("银行卡"), ItemKind::note};
        QCOMPARE(VaultJson::encode(t), QByteArray(R"({"id":"6F1E","name":"银行卡","kind":"安全笔记"})"));
        QCOMPARE(VaultJson::decodeType(VaultJson::encode(t)), t);

        VaultContent c = VaultContent::empty();
        c.categories = {QStringLiteral("a/b")};
        QCOMPARE(VaultJson::encode(c),
                 QByteArray(R"({"items":[],"categories":["a\/b"],"types":)") + defaultTypes + "}");
        // The writer does not check integrity: it writes an empty type list as it stands, although
        // decodeContent refuses such a document.
        VaultContent none;
        none.types = {};
        QCOMPARE(VaultJson::encode(none), QByteArray(R"({"items":[],"categories":[],"types":[]})"));
    }

    void writerEscapesAsThePlainWay()
    {
        // A fixed seed repeats the same texts on each run with the same standard library, so a
        // failure can be reproduced. The distributions may give other numbers with another
        // library.
        std::mt19937 rng(20261217);
        for (int n = 0; n < 20000; ++n) {
            const QString text = randomText(rng);
            // Starts with something in the buffer, to show that the writer appends and leaves the
            // earlier bytes alone.
            QByteArray out("prefix");
            JsonWriter::appendEscaped(out, text);
            // Compared by hand so that the message can give the text as hex; control characters
            // and the like would be unreadable in it.
            if (out != "prefix" + plainEscaped(text))
                QFAIL(qPrintable(
                    QStringLiteral("escaped differently: %1").arg(QString::fromLatin1(text.toUtf8().toHex()))));
        }
    }

    void base64TextIsTheEscapedStandardForm()
    {
        std::mt19937 rng(17);
        // Sizes from 0 to 299 cover each remainder modulo 3 many times over, and with it the
        // endings without padding, with one sign and with two, as well as the empty input.
        for (int size = 0; size < 300; ++size) {
            QByteArray bytes(size, Qt::Uninitialized);
            for (char& b : bytes)
                b = char(rng());
            // The encoding of these five bytes begins with six solidi, followed by an 8 and one
            // padding sign, so escapes follow one another without a gap.
            if (size == 5) bytes.fill('\xFF'); // every digit 63: all solidi
            QByteArray out("x");
            JsonWriter::appendBase64(out, bytes);
            // The expected text goes through the plain escaper, so it has quotes around it and a
            // backslash before each solidus of the standard alphabet.
            QCOMPARE(out, "x" + plainEscaped(QString::fromLatin1(bytes.toBase64())));
        }
    }

    void timestampsRoundTripExactly_data()
    {
        QTest::addColumn<double>("t");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("whole") << 787654321.0;
        QTest::newRow("negative") << -978307200.5;
        QTest::newRow("tenth") << 0.1;
        QTest::newRow("sub-microsecond") << 787654321.1234567;
        // One step above a whole number, about 1.2e-7 more; losing a single digit in the output
        // would bring it back to 787654321.
        QTest::newRow("next after") << std::nextafter(787654321.0, 1e10);
        QTest::newRow("tiny") << 1e-7;
        QTest::newRow("subnormal") << 5e-324;
        QTest::newRow("huge") << 1e20;
        QTest::newRow("largest") << 1.7976931348623157e308;
        // This is 2^53 + 2. Above 2^53 doubles lie two apart, so not every integer exists there.
        QTest::newRow("beyond 2^53") << 9007199254740994.0;
        QTest::newRow("third") << 1.0 / 3.0;
    }
    void timestampsRoundTripExactly()
    {
        QFETCH(double, t);
        VaultItem i = item(QString::fromLatin1(idA), QStringLiteral("t"));
        i.createdAt = t;
        // Tests the opposite sign in the same run; for the zero row this is a negative zero.
        i.updatedAt = -t;
        i.deletedAt = t;
        const VaultItem back = VaultJson::decodeItem(VaultJson::encode(i));
        // Compared by bits because QCOMPARE on doubles allows a small relative difference and
        // would hide a lost last digit. Zero is excepted, as the writer drops the sign of a
        // negative zero.
        QVERIFY(sameBits(back.createdAt, t) || (t == 0 && back.createdAt == 0));
        QVERIFY(sameBits(*back.deletedAt, t) || (t == 0 && *back.deletedAt == 0));
        QCOMPARE(back.updatedAt, -t);
        // Goes through the equality of items, which has no tolerance, and so covers updatedAt
        // exactly as well.
        QCOMPARE(back, i);
    }

    void randomTimestampsRoundTripExactly()
    {
        std::mt19937_64 rng(20261217);
        std::uniform_real_distribution<double> recent(0.0, 2e9);
        for (int n = 0; n < 20000; ++n) {
            double t;
            // Odd rounds draw from the range of ordinary dates. Even rounds fill all 64 bits at
            // random, which reaches the whole range of exponents, very large and very small
            // numbers included.
            if (n % 2) {
                t = recent(rng);
            } else {
                const quint64 bits = rng();
                std::memcpy(&t, &bits, sizeof t);
                // About one bit pattern in 2048 is an infinity or a NaN, which JSON cannot
                // express.
                if (!std::isfinite(t)) continue;
            }
            QByteArray text;
            // Needed just for the message: it shows the digits the writer chose for the value that
            // failed.
            JsonWriter::appendDouble(text, t);
            VaultItem i = item(QString::fromLatin1(idA), QStringLiteral("t"));
            i.updatedAt = t;
            const VaultItem back = VaultJson::decodeItem(VaultJson::encode(i));
            if (!sameBits(back.updatedAt, t) && !(t == 0 && back.updatedAt == 0))
                QFAIL(qPrintable(QStringLiteral("%1 did not read back").arg(QString::fromLatin1(text))));
        }
    }

    void timestampsBelowAMicrosecondApartStayApart()
    {
        VaultItem a = item(QString::fromLatin1(idA), QStringLiteral("t"));
        VaultItem b = a;
        b.updatedAt = a.updatedAt + 2e-7;
        // Also makes sure that the added 2e-7 was not lost to rounding, without which the rest
        // would prove nothing.
        QVERIFY(a != b);
        const QByteArray ja = VaultJson::encode(a), jb = VaultJson::encode(b);
        QVERIFY(ja != jb);
        QCOMPARE(VaultJson::decodeItem(ja), a);
        QCOMPARE(VaultJson::decodeItem(jb), b);
        // Both read back as themselves, and the difference survives the trip through text.
        QVERIFY(VaultJson::decodeItem(ja) != VaultJson::decodeItem(jb));
    }

    void identicalValuesGiveIdenticalBytes()
    {
        const VaultContent a = sampleContent();
        const VaultContent b = sampleContent(); // built separately
        const QByteArray bytes = VaultJson::encode(a);
        QCOMPARE(VaultJson::encode(b), bytes);
        // Reading and writing again changes nothing, so a vault that was not edited gives the same
        // plain bytes.
        QCOMPARE(VaultJson::encode(VaultJson::decodeContent(bytes)), bytes);
        // Another writer's key order and layout do not leak into the next encoding.
        const QByteArray spaced = QJsonDocument::fromJson(bytes).toJson(QJsonDocument::Indented);
        // Guards the next check: if QJsonDocument produced the same layout, decoding its output
        // would show nothing new. It sorts keys by name and adds line breaks and indents.
        QVERIFY(spaced != bytes);
        QCOMPARE(VaultJson::encode(VaultJson::decodeContent(spaced)), bytes);
    }

    void negativeZeroIsWrittenAsZero()
    {
        VaultItem a = item(QString::fromLatin1(idA), QStringLiteral("t"));
        VaultItem b = a;
        a.createdAt = 0.0;
        b.createdAt = -0.0;
        QVERIFY(a == b);
        // Zero and negative zero are equal as numbers but differ in their bits, so a hash over the
        // raw bits would break the rule that equal items hash alike.
        QCOMPARE(qHash(a, 5), qHash(b, 5));
        // Equal items also have to give equal bytes, and for that the writer leaves out the minus
        // sign.
        QCOMPARE(VaultJson::encode(b), VaultJson::encode(a));
        QVERIFY(VaultJson::encode(a).contains(",\"createdAt\":0,"));
    }

    void encodedContentDecodesEqual()
    {
        VaultContent c = sampleContent();
        // The type has to be in the list before decoding, as the item added next refers to A1B2
        // and must share its kind.
        c.types.append(ItemType{QStringLiteral("A1B2"), QStringLiteral("自定义"), ItemKind::api});
        c.items.append(item(QStringLiteral("2A7D9E3C-B16F-4D40-AE5C-3F4A5B6C7D8E"), QStringLiteral("key"),
                            ItemKind::api, QStringLiteral("A1B2")));
        // Checks writer and reader together: the leading U+FEFF is written as an escape and has to
        // come back as a character. The category below consists of nothing else.
        c.items.last().name = QString(QChar(0xFEFF)) + QStringLiteral("starts with a byte order mark");
        c.categories.append(QString(QChar(0xFEFF)));
        QCOMPARE(VaultJson::decodeContent(VaultJson::encode(c)), c);
    }

    void loneSurrogateIsWrittenAsReplacementCharacter()
    {
        // No JSON reader takes the escape of a lone surrogate, so the writer never produces one: the content still
        // opens, with U+FFFD in place of the surrogate, and reads back byte-identically from then on.
        VaultContent c = sampleContent();
        // The first surrogate is followed by a letter and the last one preceded by a letter, so
        // neither has a partner.
        c.items.last().notes = QString(QChar(0xD800)) + QStringLiteral("lone surrogate") + QChar(0xDC00);
        const QByteArray bytes = VaultJson::encode(c);
        QVERIFY(!bytes.contains("\\ud800") && !bytes.contains("\\udc00"));
        const VaultContent back = VaultJson::decodeContent(bytes);
        // The result is not equal to c, whose notes still hold the surrogates, so it is compared
        // with the replaced text instead.
        QCOMPARE(back.items.last().notes, QString(QChar(0xFFFD)) + QStringLiteral("lone surrogate") + QChar(0xFFFD));
        // U+FFFD is an ordinary character to the writer, so the replacement happens once and the
        // bytes stay the same afterwards.
        QCOMPARE(VaultJson::encode(back), bytes);
    }

    void nonFiniteTimestampIsAWriterError()
    {
        VaultItem i = item(QString::fromLatin1(idA), QStringLiteral("t"));
        // JSON has no notation for NaN. The writer throws rather than put out a document that its
        // own reader would refuse.
        i.createdAt = std::nan("");
        QVERIFY_THROWS_EXCEPTION(JsonWriteError, VaultJson::encode(i));
    }
};

// Builds a main() around a QCoreApplication, so the tests run without a display. The include after
// it brings in the meta-object code that Q_OBJECT needs for a class defined in a source file.
QTEST_GUILESS_MAIN(VaultContentTest)
#include "tst_vault_content.moc"
