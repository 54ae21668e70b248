// The sealed envelope: checked decoding, key derivation, associated data, sealing and opening.

#include "VaultFixtures.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace VaultFixtures;

namespace {

// Marks a field to leave out. It is not a JSON value, so it cannot clash with one that a row wants
// to insert.
const QByteArray dropKey = "<drop>";

// Adds the quotes and escapes nothing: a backslash in the argument becomes part of a JSON escape,
// which the line break row relies on.
QByteArray quoted(const QByteArray& s)
{
    return '"' + s + '"';
}

// Repeatable filler, not random: each byte is 7 more than the last, wrapping at 256. From start 1
// it runs 1, 8, 15 and so on; index 36 gives 253 and index 37 gives 260, stored as 4. A length of
// 0 gives an empty array.
QByteArray bytesOf(int n, char start = 1)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(start + i * 7);
    return b;
}

// An envelope with one field's raw JSON value replaced (or dropped).
QByteArray envelopeJson(const QByteArray& key = {}, const QByteArray& value = {})
{
    // The values are raw JSON text, so a row can put in a wrong type, a fraction or an oversized
    // number that a JSON writer would not produce. Unchanged, they form an envelope that decodes;
    // its ciphertext is filler and does not open.
    const QList<QPair<QByteArray, QByteArray>> fields = {
        {"format", "1"},
        {"vaultID", quoted("6B1F0C6E-3D2A-4E8B-9A51-0F2C7D9E4B13")},
        {"iterations", "600000"},
        {"salt", quoted(bytesOf(32).toBase64())},
        {"ciphertext", quoted(bytesOf(40).toBase64())},
    };
    QByteArrayList parts;
    for (const auto& [k, v] : fields) {
        if (k == key && value == dropKey) continue;
        parts << quoted(k) + ':' + (k == key ? value : v);
    }
    // A key that is not among the five fields is appended at the end, which is how the unknown key
    // row gets its extra member.
    if (!key.isEmpty() && value != dropKey &&
        std::none_of(fields.begin(), fields.end(), [&](const auto& f) { return f.first == key; }))
        parts << quoted(key) + ':' + value;
    return '{' + parts.join(',') + '}';
}

// Gives the error case of the VaultError thrown by the call, or -1 if it returns normally. Other
// exceptions are not caught.
template <typename F> int errorCaseOf(F&& f)
{
    try {
        f();
        return -1;
    } catch (const VaultError& e) {
        return e.errorCase();
    }
}

// Rewrites one field of a sealed envelope, keeping the others.
QByteArray withField(const QByteArray& envelope, const QString& key, const QJsonValue& value)
{
    QJsonObject o = QJsonDocument::fromJson(envelope).object();
    o[key] = value;
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Uses the real decoder, so the envelope must itself be valid; otherwise this throws VaultError
// into the test.
QByteArray ciphertextOf(const QByteArray& envelope)
{
    return VaultCrypto::decodeEnvelope(envelope).ciphertext;
}

// Encodes with the standard alphabet and padding, the form the decoder accepts, so a changed
// ciphertext of at least 28 bytes gets past decoding and is judged by opening.
QByteArray withCiphertext(const QByteArray& envelope, const QByteArray& ciphertext)
{
    return withField(envelope, QStringLiteral("ciphertext"), QString::fromLatin1(ciphertext.toBase64()));
}

} // namespace

// The tests pin down a split between two errors: invalidFormat for an envelope that decoding
// refuses, and wrongPassword for one that decodes but does not open. Tests of tampering therefore
// keep the changed envelope decodable, or they would meet the first error and prove nothing about
// authentication. Most use a fixed key and so avoid the cost of deriving one.
class VaultCryptoTest : public QObject {
    Q_OBJECT
private slots:
    // ---- decoding

    void decodeEnvelope_data()
    {
        // Each envelopeJson() row departs from a valid envelope in a single field, so a refusal
        // can be traced to that field. Accepted rows must keep the default vault id, in either
        // case, because the test compares it for all of them.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("valid") << envelopeJson() << true;
        QTest::newRow("format 2") << envelopeJson("format", "2") << false;
        QTest::newRow("format 0") << envelopeJson("format", "0") << false;
        QTest::newRow("format as text") << envelopeJson("format", "\"1\"") << false;
        QTest::newRow("format fraction") << envelopeJson("format", "1.5") << false;
        QTest::newRow("salt 31 bytes") << envelopeJson("salt", quoted(bytesOf(31).toBase64())) << false;
        QTest::newRow("salt 33 bytes") << envelopeJson("salt", quoted(bytesOf(33).toBase64())) << false;
        QTest::newRow("salt 16 bytes") << envelopeJson("salt", quoted(bytesOf(16).toBase64())) << false;
        QTest::newRow("salt missing") << envelopeJson("salt", dropKey) << false;
        QTest::newRow("salt null") << envelopeJson("salt", "null") << false;
        // 32 bytes encode to 44 characters, the last of them "="; without it 43 remain.
        QTest::newRow("salt without padding")
            << envelopeJson("salt", quoted(bytesOf(32).toBase64(QByteArray::OmitTrailingEquals))) << false;
        // Three bytes of 0xFB encode to "+/v7" in the standard alphabet and to "-_v7" in the URL
        // one, so this salt contains both characters in which the alphabets differ. The row after
        // it shows that the same bytes are accepted in the standard form.
        QTest::newRow("salt base64url")
            << envelopeJson("salt", quoted(QByteArray(32, char(0xFB)).toBase64(QByteArray::Base64UrlEncoding)))
            << false;
        QTest::newRow("salt standard alphabet with + and /")
            << envelopeJson("salt", quoted(QByteArray(32, char(0xFB)).toBase64())) << true;
        // The backslash and n are two characters in the JSON text, so the JSON is valid and the
        // line break appears only in the decoded string. Base64 decoders that skip such characters
        // would let it through.
        QTest::newRow("salt with a line break")
            << envelopeJson("salt", quoted(bytesOf(32).toBase64().insert(20, "\\n"))) << false;
        QTest::newRow("salt with a blank")
            << envelopeJson("salt", quoted(bytesOf(32).toBase64().insert(20, ' '))) << false;
        // Position 40 lies in the last group of four. The length stays 44 and the real padding at
        // position 43 remains, so only the place of the extra "=" is wrong.
        QTest::newRow("salt with padding inside")
            << envelopeJson("salt", quoted(bytesOf(32).toBase64().replace(40, 1, "="))) << false;
        QTest::newRow("salt not base64") << envelopeJson("salt", quoted("not base64 at all!!!!!!!!!!!!!!!!!!!!!!!!!"))
                                         << false;
        QTest::newRow("salt as number") << envelopeJson("salt", "32") << false;
        // 28 bytes is the least a ciphertext can have: a 12-byte nonce and a 16-byte tag around no
        // content at all.
        QTest::newRow("ciphertext 27 bytes") << envelopeJson("ciphertext", quoted(bytesOf(27).toBase64())) << false;
        QTest::newRow("ciphertext 28 bytes") << envelopeJson("ciphertext", quoted(bytesOf(28).toBase64())) << true;
        QTest::newRow("ciphertext empty") << envelopeJson("ciphertext", quoted("")) << false;
        QTest::newRow("ciphertext missing") << envelopeJson("ciphertext", dropKey) << false;
        // 40 bytes encode to 56 characters ending in "==", so the added letter follows the padding
        // and makes the length 57, no multiple of four.
        QTest::newRow("ciphertext bad base64")
            << envelopeJson("ciphertext", quoted(bytesOf(40).toBase64() + "A")) << false;
        // Both ends of the range, 600000 and 2000000, are accepted, and the next value outside
        // each is refused.
        QTest::newRow("iterations 599999") << envelopeJson("iterations", "599999") << false;
        QTest::newRow("iterations 600000") << envelopeJson("iterations", "600000") << true;
        QTest::newRow("iterations 2000000") << envelopeJson("iterations", "2000000") << true;
        QTest::newRow("iterations 2000001") << envelopeJson("iterations", "2000001") << false;
        QTest::newRow("iterations negative") << envelopeJson("iterations", "-600000") << false;
        QTest::newRow("iterations 2^32") << envelopeJson("iterations", "4294967296") << false;
        // Cut to 32 bits this would be 600000, a valid count, so the range has to be checked
        // before the number is narrowed. The next row does the same for 64 bits.
        QTest::newRow("iterations 2^32 + 600000") << envelopeJson("iterations", "4295567296") << false;
        QTest::newRow("iterations 2^64 + 600000") << envelopeJson("iterations", "18446744073710151616") << false;
        QTest::newRow("iterations 1e30") << envelopeJson("iterations", "1e30") << false;
        // Rounding down would give a valid 600000; the fraction has to be refused, not dropped.
        QTest::newRow("iterations fraction") << envelopeJson("iterations", "600000.5") << false;
        QTest::newRow("iterations as text") << envelopeJson("iterations", "\"600000\"") << false;
        QTest::newRow("iterations missing") << envelopeJson("iterations", dropKey) << false;
        QTest::newRow("vaultID lower case")
            << envelopeJson("vaultID", quoted("6b1f0c6e-3d2a-4e8b-9a51-0f2c7d9e4b13")) << true;
        // QUuid::fromString() accepts braces, so the decoder has to check the text form as well.
        QTest::newRow("vaultID with braces")
            << envelopeJson("vaultID", quoted("{6B1F0C6E-3D2A-4E8B-9A51-0F2C7D9E4B13}")) << false;
        // One digit short, 35 characters in place of 36.
        QTest::newRow("vaultID short") << envelopeJson("vaultID", quoted("6B1F0C6E-3D2A-4E8B-9A51-0F2C7D9E4B1"))
                                       << false;
        QTest::newRow("vaultID missing") << envelopeJson("vaultID", dropKey) << false;
        QTest::newRow("format missing") << envelopeJson("format", dropKey) << false;
        QTest::newRow("unknown key ignored") << envelopeJson("comment", quoted("x")) << true;
        QTest::newRow("top-level array") << QByteArray("[1]") << false;
        QTest::newRow("not JSON") << QByteArray("{\"format\":1,") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("trailing garbage") << envelopeJson() + "x" << false;
    }
    void decodeEnvelope()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        if (!accepted) {
            // Whatever the reason for the refusal, the caller sees the same error case.
            QCOMPARE(errorCaseOf([&] { VaultCrypto::decodeEnvelope(json); }), int(VaultError::invalidFormat));
            return;
        }
        const VaultEnvelope e = VaultCrypto::decodeEnvelope(json);
        QCOMPARE(e.format, 1);
        QCOMPARE(e.vaultID, fixedVaultID());
        QVERIFY(e.iterations >= 600000 && e.iterations <= 2000000);
        QCOMPARE(e.salt.size(), 32);
        QVERIFY(e.ciphertext.size() >= 28);
    }

    void decodedFieldsAreTheStoredOnes()
    {
        const QByteArray salt = QByteArray(32, char(0xFB));
        // The keys stand in another order than encode() writes and the id is in lower case, so
        // this also shows that decoding finds the fields by name.
        const QByteArray json =
            "{\"ciphertext\":\"" + bytesOf(30).toBase64() + "\",\"salt\":\"" + salt.toBase64() +
            "\",\"iterations\":1234567,\"vaultID\":\"6b1f0c6e-3d2a-4e8b-9a51-0f2c7d9e4b13\",\"format\":1}";
        const VaultEnvelope e = VaultCrypto::decodeEnvelope(json);
        QCOMPARE(e.iterations, 1234567u);
        QCOMPARE(e.salt, salt);
        QCOMPARE(e.ciphertext, bytesOf(30));
        QCOMPARE(e.vaultID, fixedVaultID());
        // Written back, the id is upper case and the keys are in field order.
        QCOMPARE(e.encode(),
                 "{\"format\":1,\"vaultID\":\"6B1F0C6E-3D2A-4E8B-9A51-0F2C7D9E4B13\",\"iterations\":1234567,"
                 "\"salt\":\"" +
                     salt.toBase64().replace("/", "\\/") + "\",\"ciphertext\":\"" +
                     bytesOf(30).toBase64().replace("/", "\\/") + "\"}");
        // Guards the comparison above: without a slash in the encoded salt, the escaping of "/" as
        // "\/" would not be exercised there.
        QVERIFY(salt.toBase64().contains('/'));
    }

    void sizeLimitRunsBeforeParsing()
    {
        // A valid envelope padded with blanks to exactly the limit; one byte more is refused.
        const qsizetype limit = 52428800;
        QCOMPARE(VaultCrypto::maximumEnvelopeBytes, limit);
        // Mostly ciphertext, so the whole 50 MiB really is parsed and decoded.
        QByteArray json = envelopeJson("ciphertext", quoted(bytesOf(39321000).toBase64()));
        // 39321000 bytes become 52428000 characters of base64, which leaves 800 for the other
        // fields and the padding. A larger ciphertext could make the pad length below negative.
        QVERIFY(json.size() < limit);
        // Blanks after the closing brace are legal JSON, so the size grows and the envelope stays
        // valid.
        json.append(QByteArray(limit - json.size(), ' '));
        QCOMPARE(json.size(), limit);
        QCOMPARE(VaultCrypto::decodeEnvelope(json).ciphertext.size(), 39321000);
        // Another legal blank, so the size is the only thing that can be wrong now.
        json.append(' ');
        QCOMPARE(errorCaseOf([&] { VaultCrypto::decodeEnvelope(json); }), int(VaultError::invalidFormat));
        // Over the limit even garbage fails the same way, not as a parse of it.
        QCOMPARE(errorCaseOf([&] { VaultCrypto::decodeEnvelope(QByteArray(limit + 1, '{')); }),
                 int(VaultError::invalidFormat));
    }

    // ---- key derivation, random bytes, associated data

    void deriveKeyRefusesBadParameters_data()
    {
        // The same limits that decoding applies, a salt of exactly 32 bytes and 600000 to 2000000
        // iterations, hold for direct callers of deriveKey() too. Each row breaks one of them and
        // keeps the other.
        QTest::addColumn<int>("saltLength");
        QTest::addColumn<uint>("iterations");
        QTest::newRow("16-byte salt") << 16 << 600000u;
        QTest::newRow("33-byte salt") << 33 << 600000u;
        QTest::newRow("empty salt") << 0 << 600000u;
        QTest::newRow("100000 iterations") << 32 << 100000u;
        QTest::newRow("599999 iterations") << 32 << 599999u;
        QTest::newRow("2000001 iterations") << 32 << 2000001u;
        QTest::newRow("0 iterations") << 32 << 0u;
    }
    void deriveKeyRefusesBadParameters()
    {
        QFETCH(int, saltLength);
        QFETCH(uint, iterations);
        QCOMPARE(errorCaseOf([&] {
                     VaultCrypto::deriveKey(QStringLiteral("correct horse battery"), bytesOf(saltLength), iterations);
                 }),
                 int(VaultError::invalidFormat));
    }

    void deriveKeyUsesTheUnnormalisedUtf8Bytes()
    {
        // "é" precomposed and decomposed are one text to the vault, but two different passwords.
        const QString nfc = QString::fromUtf8("mot de passe \xc3\xa9t\xc3\xa9");
        // After the common text the precomposed form takes 5 bytes and this one 7, which makes 18
        // against 20 in all. Normalising before derivation would make the two keys equal and fail
        // the comparison below.
        const QString nfd = QString::fromUtf8("mot de passe e\xcc\x81te\xcc\x81");
        const QByteArray a = VaultCrypto::deriveKey(nfc, fixedSalt(), 600000);
        const QByteArray b = VaultCrypto::deriveKey(nfd, fixedSalt(), 600000);
        QCOMPARE(a.size(), 32);
        QCOMPARE(b.size(), 32);
        QVERIFY(a != b);
        QCOMPARE(VaultCrypto::deriveKey(nfc, fixedSalt(), 600000), a); // deterministic
    }

    void randomBytes()
    {
        const QByteArray a = VaultCrypto::randomBytes(32);
        const QByteArray b = VaultCrypto::randomBytes(32);
        QCOMPARE(a.size(), 32);
        // Two equal results by chance have a probability of 2^-256, so equality means the
        // generator is broken.
        QVERIFY(a != b);
        // Zero bytes is a valid request with an empty result; only a negative count is an error.
        QVERIFY(VaultCrypto::randomBytes(0).isEmpty());
        QCOMPARE(errorCaseOf([] { VaultCrypto::randomBytes(-1); }), int(VaultError::randomFailure));
    }

    void associatedDataLayout()
    {
        const QByteArray ad = VaultCrypto::associatedData(fixedVaultID(), 600000, fixedSalt());
        // 8 bytes of prefix, 36 of id, a bar, 6 digits, a bar and 32 bytes of salt make 84. The
        // salt goes in raw, not as base64. A change to this layout makes existing vaults fail to
        // open, as the associated data must match byte for byte.
        QCOMPARE(ad.size(), 84);
        QCOMPARE(ad.left(8), QByteArray("ORVESS1|"));
        QCOMPARE(ad.mid(8, 44), QByteArray("6B1F0C6E-3D2A-4E8B-9A51-0F2C7D9E4B13|600000|"));
        QCOMPARE(ad.mid(52), fixedSalt());
        const QByteArray two = VaultCrypto::associatedData(fixedVaultID(), 2000000, fixedSalt());
        // Seven digits make this stretch one byte longer, 45 in place of 44: the count is plain
        // decimal without padding to a fixed width.
        QCOMPARE(two.mid(8, 45), QByteArray("6B1F0C6E-3D2A-4E8B-9A51-0F2C7D9E4B13|2000000|"));
    }

    // ---- sealing and opening

    void sealedContentOpensWithTheSameKey()
    {
        // The texts include a quote, a slash, a line break and Chinese characters, which the JSON
        // inside the ciphertext has to carry through unchanged.
        VaultContent content = VaultContent::empty();
        content.items.append(VaultItem(QUuid::createUuid(), QStringLiteral("邮箱"), QStringLiteral("me@example.com"),
                                       QStringLiteral("p/ss\"word"), QStringLiteral("https://mail.example.com"),
                                       QStringLiteral("第一行\n第二行"), QStringLiteral("未分类"), QString(),
                                       ItemKind::login, std::nullopt));
        const QByteArray salt = VaultCrypto::randomBytes(32);
        const QByteArray key = VaultCrypto::deriveKey(QStringLiteral("correct horse battery"), salt, 600000);
        const QUuid id = QUuid::createUuid();
        const QByteArray sealed = VaultCrypto::seal(content, key, id, 600000, salt);
        QCOMPARE(VaultCrypto::open(sealed, key), content);
        // Only the password is given here; unlock() takes the salt and iterations from the
        // envelope, derives the key again and returns it with the content.
        const auto unlocked = VaultCrypto::unlock(sealed, QStringLiteral("correct horse battery"));
        QCOMPARE(unlocked.key, key);
        QCOMPARE(unlocked.content, content);
        // Differs from the right password only in the case of the last letter.
        QCOMPARE(errorCaseOf([&] { VaultCrypto::unlock(sealed, QStringLiteral("correct horse batterY")); }),
                 int(VaultError::wrongPassword));
    }

    void sealProducesACheckedEnvelope()
    {
        const VaultContent content = sampleContent();
        const QByteArray sealed = sealFixed(content, 1500000);
        const VaultEnvelope e = VaultCrypto::decodeEnvelope(sealed);
        QCOMPARE(e.vaultID, fixedVaultID());
        QCOMPARE(e.iterations, 1500000u);
        QCOMPARE(e.salt, fixedSalt());
        // A 12-byte nonce, the encrypted JSON at its own length and a 16-byte tag. Nothing is
        // padded, so the size of the envelope follows the size of the content.
        QCOMPARE(e.ciphertext.size(), 12 + VaultJson::encode(content).size() + 16);
        QVERIFY(sealed.startsWith("{\"format\":1,\"vaultID\":\"6B1F0C6E-3D2A-4E8B-9A51-0F2C7D9E4B13\","
                                  "\"iterations\":1500000,\"salt\":\""));
        QVERIFY(!sealed.contains("邮箱")); // nothing of the content in the clear
        QCOMPARE(VaultCrypto::open(sealed, fixedKey()), content);
    }

    void twoSealsDifferOnlyInTheCiphertext()
    {
        const QByteArray a = sealFixed(sampleContent());
        const QByteArray b = sealFixed(sampleContent());
        QVERIFY(a != b);
        const VaultEnvelope ea = VaultCrypto::decodeEnvelope(a), eb = VaultCrypto::decodeEnvelope(b);
        QVERIFY(ea.ciphertext != eb.ciphertext);
        // The first 12 bytes are the nonce. With key, parameters and content all equal, it is the
        // only thing that makes the results differ, and using one twice under the same key would
        // break the encryption.
        QVERIFY(ea.ciphertext.left(12) != eb.ciphertext.left(12)); // fresh nonce
        QCOMPARE(ea.vaultID, eb.vaultID);
        QCOMPARE(ea.iterations, eb.iterations);
        QCOMPARE(ea.salt, eb.salt);
    }

    void sealRefusesAKeyOfTheWrongLength_data()
    {
        // The only length that seal() takes is 32; the rows sit on both sides of it and include
        // the empty key.
        QTest::addColumn<int>("keyLength");
        QTest::newRow("16") << 16;
        QTest::newRow("31") << 31;
        QTest::newRow("33") << 33;
        QTest::newRow("0") << 0;
    }
    void sealRefusesAKeyOfTheWrongLength()
    {
        QFETCH(int, keyLength);
        // Here a key of the wrong length is invalidFormat, whereas open() reports wrongPassword
        // for one.
        QCOMPARE(errorCaseOf([&] {
                     VaultCrypto::seal(sampleContent(), bytesOf(keyLength), fixedVaultID(), 600000, fixedSalt());
                 }),
                 int(VaultError::invalidFormat));
    }

    void sealDoesNotCheckParametersButDecodingDoes()
    {
        // seal() accepts a 16-byte salt and writes an envelope that nothing can open again.
        // Callers must bring valid parameters themselves; going through deriveKey() with the same
        // values ensures that, as it refuses the others.
        const QByteArray shortSalt =
            VaultCrypto::seal(sampleContent(), fixedKey(), fixedVaultID(), 600000, bytesOf(16));
        QCOMPARE(errorCaseOf([&] { VaultCrypto::decodeEnvelope(shortSalt); }), int(VaultError::invalidFormat));
        const QByteArray fewRounds = VaultCrypto::seal(sampleContent(), fixedKey(), fixedVaultID(), 1000, fixedSalt());
        // open() decodes first, so the iteration count is refused even though the key is the right
        // one.
        QCOMPARE(errorCaseOf([&] { VaultCrypto::open(fewRounds, fixedKey()); }), int(VaultError::invalidFormat));
    }

    void openingWithAWrongKey_data()
    {
        QTest::addColumn<QByteArray>("key");
        QByteArray flipped = fixedKey();
        // The lowest bit of the last byte, so a comparison or copy that stops short of the full 32
        // bytes would show.
        flipped[31] = char(flipped[31] ^ 1);
        QTest::newRow("one bit") << flipped;
        QTest::newRow("16 bytes") << fixedKey().left(16);
        QTest::newRow("33 bytes") << fixedKey() + 'x';
        QTest::newRow("empty") << QByteArray();
    }
    void openingWithAWrongKey()
    {
        QFETCH(QByteArray, key);
        const QByteArray sealed = sealFixed(sampleContent());
        // A key of the wrong length is treated like any wrong key and does not get an error of its
        // own.
        QCOMPARE(errorCaseOf([&] { VaultCrypto::open(sealed, key); }), int(VaultError::wrongPassword));
    }

    void openingAnInvalidEnvelopeIsInvalidFormat()
    {
        // The key is a proper one, so the error can only come from the envelope.
        QCOMPARE(errorCaseOf([] { VaultCrypto::open(envelopeJson("format", "2"), fixedKey()); }),
                 int(VaultError::invalidFormat));
        // Decoding precedes key derivation, which needs the salt and iterations from the envelope,
        // so text that is no envelope is not blamed on the password.
        QCOMPARE(errorCaseOf([] { VaultCrypto::unlock("nonsense", QStringLiteral("correct horse battery")); }),
                 int(VaultError::invalidFormat));
    }

    void shortestCiphertextDecodesButDoesNotOpen()
    {
        // Long enough for a nonce and a tag with nothing between them, but the tag is filler and
        // does not match.
        const QByteArray json = envelopeJson("ciphertext", quoted(bytesOf(28).toBase64()));
        QCOMPARE(VaultCrypto::decodeEnvelope(json).ciphertext.size(), 28);
        QCOMPARE(errorCaseOf([&] { VaultCrypto::open(json, fixedKey()); }), int(VaultError::wrongPassword));
    }

    void lowerCaseVaultIDOpens()
    {
        const QByteArray sealed = sealFixed(sampleContent());
        const QByteArray lower =
            withField(sealed, QStringLiteral("vaultID"), QStringLiteral("6b1f0c6e-3d2a-4e8b-9a51-0f2c7d9e4b13"));
        QVERIFY(lower != sealed);
        // Opens because the associated data is built from the decoded id, written in upper case,
        // and not from the text stored in the envelope.
        QCOMPARE(VaultCrypto::open(lower, fixedKey()), sampleContent());
    }

    void everyChangedCiphertextByteIsRefused()
    {
        const QByteArray sealed = sealFixed(sampleContent());
        const QByteArray ciphertext = ciphertextOf(sealed);
        // Walks through the nonce, the encrypted content and the tag, so none of the three can be
        // left unauthenticated unnoticed.
        for (qsizetype i = 0; i < ciphertext.size(); ++i) {
            QByteArray changed = ciphertext;
            // Flips one bit and moves it along with the index: bit 0 in byte 0, bit 1 in byte 1,
            // and bit 0 again in byte 8.
            changed[i] = char(changed[i] ^ (1 << (i % 8)));
            const int result = errorCaseOf([&] { VaultCrypto::open(withCiphertext(sealed, changed), fixedKey()); });
            // A plain comparison with QFAIL in place of QCOMPARE, so that the message can name the
            // byte that went unnoticed.
            if (result != VaultError::wrongPassword)
                QFAIL(qPrintable(QStringLiteral("byte %1 of %2 changed, yet the result was %3")
                                     .arg(i)
                                     .arg(ciphertext.size())
                                     .arg(result)));
        }
        // Cut or extended ciphertext, too.
        QCOMPARE(errorCaseOf([&] { VaultCrypto::open(withCiphertext(sealed, ciphertext.chopped(1)), fixedKey()); }),
                 int(VaultError::wrongPassword));
        // An extra byte shifts which 16 bytes count as the tag, so even an appended zero has to
        // make the check fail.
        QCOMPARE(errorCaseOf([&] { VaultCrypto::open(withCiphertext(sealed, ciphertext + '\0'), fixedKey()); }),
                 int(VaultError::wrongPassword));
        // The untouched copy still opens, so the failures above came from the changes.
        QCOMPARE(VaultCrypto::open(withCiphertext(sealed, ciphertext), fixedKey()), sampleContent());
    }

    void changedEnvelopeParametersAreRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        const QString id = uuidText(fixedVaultID());
        // One row for each of the 32 hex digits. The hyphens are skipped because replacing one
        // would break the form of the id and be refused in decoding.
        for (int i = 0; i < id.size(); ++i) {
            if (id[i] == QLatin1Char('-')) continue;
            QString changed = id;
            // A zero becomes 1 and any other digit becomes 0, so the digit always changes and
            // stays valid hex: an id starting 6B1F starts 0B1F in the first row.
            changed[i] = id[i] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
            QTest::addRow("vault id digit %d", i) << "vaultID" << QJsonValue(changed);
        }
        // This count and the next are within the accepted range, so they get as far as the
        // authentication.
        QTest::newRow("iterations + 1") << "iterations" << QJsonValue(600001);
        QTest::newRow("iterations 2000000") << "iterations" << QJsonValue(2000000);
        for (int i = 0; i < 32; ++i) {
            QByteArray salt = fixedSalt();
            // Flips the top bit of one byte and leaves the length at 32, so the altered salt still
            // decodes.
            salt[i] = char(salt[i] ^ 0x80);
            QTest::addRow("salt byte %d", i) << "salt" << QJsonValue(QString::fromLatin1(salt.toBase64()));
        }
    }
    void changedEnvelopeParametersAreRefused()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        const QByteArray changed = withField(sealFixed(sampleContent()), key, value);
        (void)VaultCrypto::decodeEnvelope(changed); // still a valid envelope
        // The key is given directly and is still right, so the refusal comes from the associated
        // data alone and not from a differently derived key.
        QCOMPARE(errorCaseOf([&] { VaultCrypto::open(changed, fixedKey()); }), int(VaultError::wrongPassword));
    }

    void anotherVaultsCiphertextIsRefused()
    {
        // Same key and parameters, ciphertext moved from a vault with another id.
        const QUuid other = QUuid::createUuid();
        const QByteArray foreign = VaultCrypto::seal(sampleContent(), fixedKey(), other, 600000, fixedSalt());
        // The receiving envelope keeps its own id, so opening rebuilds the associated data with
        // fixedVaultID() while the tag was made with the other id. The ciphertext is intact and
        // the key fits, yet the two do not match.
        const QByteArray moved = withCiphertext(sealFixed(VaultContent::empty()), ciphertextOf(foreign));
        QCOMPARE(errorCaseOf([&] { VaultCrypto::open(moved, fixedKey()); }), int(VaultError::wrongPassword));
    }
};

QTEST_GUILESS_MAIN(VaultCryptoTest)
#include "tst_vault_crypto.moc"
