/*
 * Checks the PBKDF2-HMAC-SHA256 code in three ways: against fixed known answers, against OpenSSL
 * on generated inputs, and through VaultCrypto::deriveKey with its limits on salt and iterations.
 * The helper ours runs the derivation between guard bytes, and openSslPbkdf2 gives the reference
 * result for the same inputs. One test instead builds a Pbkdf2::Derivation in its own storage, to
 * look at the bytes before and after destruction. Generated inputs come from fixed seeds, so a
 * failing row can be repeated.
 */
#include "vault/Pbkdf2.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultError.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <new>
#include <openssl/evp.h>
#include <optional>

namespace {

// Reference result from OpenSSL. It stops the program on failure, because this helper is not a
// test function and returning the zero-filled buffer would look like a real key.
QByteArray openSslPbkdf2(const QByteArray& password, const QByteArray& salt, int iterations, int length)
{
    QByteArray out(length, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                                     reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                                     iterations, EVP_sha256(), length, reinterpret_cast<unsigned char*>(out.data()));
    if (ok != 1) qFatal("PKCS5_PBKDF2_HMAC failed");
    return out;
}

// Derives into a buffer with guard bytes on both sides and checks that the guards survive.
QByteArray ours(const QByteArray& password, const QByteArray& salt, unsigned iterations, int length)
{
    // For a 40-byte key the buffer has 16 + 40 + 16 = 72 bytes and the derivation is given offset
    // 16, so a write just before or after the key changes a guard byte.
    constexpr int guard = 16;
    QByteArray buffer(guard + length + guard, char(0xA5));
    auto* out = reinterpret_cast<unsigned char*>(buffer.data()) + guard;
    // A refusal or an overrun is returned as readable text in place of the key. The caller's
    // comparison then fails without a second way of reporting errors.
    if (!Pbkdf2::hmacSha256(password, salt, iterations, out, size_t(length))) return QByteArray("failed");
    const QByteArray untouched(guard, char(0xA5));
    if (buffer.left(guard) != untouched || buffer.right(guard) != untouched) return QByteArray("wrote outside");
    return buffer.mid(guard, length);
}

// Takes one draw from the caller's generator for each byte, so every call shifts the values that
// later calls receive.
QByteArray randomBytes(QRandomGenerator& rng, int length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    for (char& c : bytes) c = char(rng.bounded(256));
    return bytes;
}

QByteArray sha256(const QByteArray& data)
{
    QByteArray digest(32, '\0');
    unsigned int length = 0;
    EVP_Digest(data.constData(), size_t(data.size()), reinterpret_cast<unsigned char*>(digest.data()), &length,
               EVP_sha256(), nullptr);
    return digest;
}

// Turns the outcome into a value: the error case if deriveKey threw a VaultError, or nullopt if it
// accepted the arguments.
std::optional<VaultError::Case> deriveKeyError(const QString& password, const QByteArray& salt, quint32 iterations)
{
    try {
        VaultCrypto::deriveKey(password, salt, iterations);
    } catch (const VaultError& e) {
        return e.errorCase();
    }
    return std::nullopt;
}

} // namespace

class Pbkdf2Test : public QObject {
    Q_OBJECT
private slots:
    void knownAnswers_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<unsigned>("iterations");
        QTest::addColumn<QByteArray>("expectedHex");

        // Published PBKDF2-HMAC-SHA256 vectors (RFC 6070 inputs).
        QTest::newRow("1 iteration") << QByteArray("password") << QByteArray("salt") << 1u
                                     << QByteArray("120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
        QTest::newRow("2 iterations") << QByteArray("password") << QByteArray("salt") << 2u
                                      << QByteArray("ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
        QTest::newRow("4096 iterations") << QByteArray("password") << QByteArray("salt") << 4096u
                                         << QByteArray(
                                                "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
        // 40 bytes need two SHA-256 blocks: all 32 bytes of the first and 8 of the second.
        QTest::newRow("long password and salt, 40-byte output")
            << QByteArray("passwordPASSWORDpassword") << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << 4096u
            << QByteArray("348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9");
        // The sizes 9 and 5 are passed explicitly, because a QByteArray built from the literal
        // alone would end at the zero byte.
        QTest::newRow("embedded zero bytes, 16-byte output") << QByteArray("pass\0word", 9) << QByteArray("sa\0lt", 5)
                                                             << 4096u << QByteArray("89b69d0516f829893c696226650a8687");
        // RFC 7914, section 11.
        QTest::newRow("RFC 7914 passwd, 64-byte output")
            << QByteArray("passwd") << QByteArray("salt") << 1u
            << QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                          "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
        QTest::newRow("RFC 7914 Password/NaCl, 80000 iterations")
            << QByteArray("Password") << QByteArray("NaCl") << 80000u
            << QByteArray("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                          "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
        // Checked against Python's hashlib.pbkdf2_hmac.
        QTest::newRow("password of 65 bytes is hashed first")
            << QByteArray(65, 'x') << QByteArray("salt") << 2u
            << QByteArray("b5a1700563b197a9ddfcdd1e02aa3bb0882203a3246ba1811de32290e7df8f7a");
        QTest::newRow("password of 128 bytes")
            << QByteArray("0123456789abcdef").repeated(8) << QByteArray("NaCl") << 1000u
            << QByteArray("d82d6f3998269029b617abed42dd668def367a85edbd373794485919c506ffb1");
        QTest::newRow("empty password") << QByteArray() << QByteArray("salt") << 1u
                                        << QByteArray(
                                               "f135c27993baf98773c5cdb40a5706ce6a345cde61b000a67858650cd6a324d7");
        QTest::newRow("empty password and salt")
            << QByteArray() << QByteArray() << 3u
            << QByteArray("b372796454d37ac042a195b62eeb7cfed38ddd92f757e2fee04210df03ac1d2e");
        QTest::newRow("empty salt") << QByteArray("password") << QByteArray() << 2u
                                    << QByteArray("8bc2f9167a81cdcfad1235cd9047f1136271c1f978fcfcb35e22dbeafa4634f6");
        // 100 = 3 × 32 + 4, so only the first 4 bytes of the fourth block may be copied out.
        QTest::newRow("100-byte output, partial last block")
            << QByteArray("password") << QByteArray("salt") << 5u
            << QByteArray("65cc4b332e89aa90252ddca8fd3641d5b830f2216a6ab2669c15f30e652f542c"
                          "1d55596e5443a6b5cd644c445bb9577fdfe74eab5c3c594b96956c228363c7e9"
                          "7297fbaffc410875ca61438ff49ce9a0ff383061f49adfd3987465e1eaf89598"
                          "6b39ee9e");
        QTest::newRow("UTF-8 password") << QStringLiteral("主密码 пароль").toUtf8() << QByteArray("salt") << 10u
                                        << QByteArray(
                                               "f3eb1a35c3fbcb741fe69a0b61118453e52fd17c3369d4787371294bc8fc3a39");
    }

    void knownAnswers()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(unsigned, iterations);
        QFETCH(QByteArray, expectedHex);
        const QByteArray expected = QByteArray::fromHex(expectedHex);
        // The length asked for comes from the expected value, so a row sets its output size by the
        // hex it lists. Hex on both sides keeps a failure readable.
        QCOMPARE(ours(password, salt, iterations, int(expected.size())).toHex(), expected.toHex());
    }

    // Every length boundary of the SHA-256 padding and the HMAC key, at low iteration counts.
    void matchesOpenSslAtBoundaries_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<unsigned>("iterations");
        QTest::addColumn<int>("length");
        // The order of draws is part of the data: iterations, output length, password bytes, salt
        // bytes. Adding or moving a draw changes every later row.
        QRandomGenerator rng(20261217);
        // 55 bytes is the most that fits in one 64-byte SHA-256 block with the 0x80 marker and the
        // 8-byte length, 55 + 1 + 8 = 64. The values around 64 also cover the change from padding
        // an HMAC key to hashing it.
        const int lengths[] = {0, 1, 31, 32, 33, 51, 52, 55, 56, 63, 64, 65, 119, 120, 127, 128, 129, 300};
        for (int passwordLength : lengths) {
            // PBKDF2 appends a 4-byte block number to the salt. A 52-byte salt thus makes 56
            // bytes, which pushes the padding into another block, and a 60-byte salt fills a block
            // exactly.
            for (int saltLength : {0, 4, 32, 52, 60, 64, 200}) {
                // bounded(3u) gives 0 to 2, so there are 1 to 3 iterations. The output is 1 to 97
                // bytes, at most three full blocks and one byte of a fourth.
                const unsigned iterations = 1 + rng.bounded(3u);
                const int length = 1 + int(rng.bounded(97u));
                QTest::addRow("password %d, salt %d, %u iterations, %d bytes", passwordLength, saltLength, iterations,
                              length)
                    << randomBytes(rng, passwordLength) << randomBytes(rng, saltLength) << iterations << length;
            }
        }
    }

    void matchesOpenSslAtBoundaries()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(unsigned, iterations);
        QFETCH(int, length);
        QCOMPARE(ours(password, salt, iterations, length).toHex(),
                 openSslPbkdf2(password, salt, int(iterations), length).toHex());
    }

    void matchesOpenSslAtVaultCost_data()
    {
        // Only seeds and sizes are stored in the table; the test draws the bytes itself. Each row
        // has its own seed, so rows can be added or reordered without changing the others.
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("passwordLength");
        QTest::addColumn<int>("saltLength");
        QTest::addColumn<int>("length");
        QTest::newRow("vault shape") << 1u << 20 << 32 << 32;
        QTest::newRow("block-sized password") << 2u << 64 << 32 << 32;
        QTest::newRow("long password, odd salt, two blocks") << 3u << 150 << 45 << 40;
    }

    void matchesOpenSslAtVaultCost()
    {
        QFETCH(quint32, seed);
        QFETCH(int, passwordLength);
        QFETCH(int, saltLength);
        QFETCH(int, length);
        QRandomGenerator rng(seed);
        const QByteArray password = randomBytes(rng, passwordLength);
        const QByteArray salt = randomBytes(rng, saltLength);
        // 600000 is the lowest iteration count that deriveKey accepts, as its own test below
        // shows. Running so many rounds catches an error that appears only after a long chain.
        QCOMPARE(ours(password, salt, 600000, length).toHex(), openSslPbkdf2(password, salt, 600000, length).toHex());
    }

    void refusesDegenerateRequests()
    {
        unsigned char out[32] = {};
        QVERIFY(!Pbkdf2::hmacSha256("password", "salt", 0, out, sizeof(out)));
        QVERIFY(!Pbkdf2::hmacSha256("password", "salt", 1, out, 0));
        QVERIFY(!Pbkdf2::hmacSha256("password", "salt", 1, nullptr, 32));
        // The three calls ask for zero iterations, zero bytes and a null output. After the
        // refusals the buffer must still hold its initial zeros.
        QVERIFY(std::all_of(std::begin(out), std::end(out), [](unsigned char b) { return b == 0; }));
    }

    // The state held the keyed pads of a long password's digest during the run; after destruction every byte
    // of it is zero.
    void derivationStateIsWipedOnDestruction()
    {
        const QByteArray password = QByteArray("a master password longer than one SHA-256 block, ").repeated(3);
        // The text is repeated to 147 bytes. It must exceed 64, or the key would be padded
        // directly and the pad computed below would not match.
        QVERIFY(password.size() > 64);
        const QByteArray salt(32, 's');
        // The object is built in a local array so that its bytes can still be read once its
        // lifetime has ended. alignas is needed because an unsigned char array has no suitable
        // alignment of its own.
        alignas(Pbkdf2::Derivation) unsigned char storage[sizeof(Pbkdf2::Derivation)];
        // The fill is not zero, so bytes that nobody clears, padding between fields included, show
        // up in the final count.
        std::fill(std::begin(storage), std::end(storage), 0xEE);

        auto* derivation = new (storage) Pbkdf2::Derivation;
        // 64 bytes make exactly two blocks, so the state should end the run holding the second
        // one, which is key + 32.
        unsigned char key[64];
        QVERIFY(derivation->run(reinterpret_cast<const unsigned char*>(password.constData()), size_t(password.size()),
                                reinterpret_cast<const unsigned char*>(salt.constData()), size_t(salt.size()), 3, key,
                                sizeof(key)));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(key), sizeof(key)),
                 openSslPbkdf2(password, salt, 3, int(sizeof(key))));

        // Rebuilds HMAC's outer pad by hand: the 32-byte digest, zeros up to 64, then each byte
        // XORed with 0x5c. The second half is therefore 0x5c throughout.
        QByteArray outerPad = sha256(password) + QByteArray(32, '\0');
        for (char& c : outerPad) c = char(c ^ 0x5c);
        // QByteArray copies the storage here, so the snapshot does not change when the object is
        // destroyed.
        const QByteArray held(reinterpret_cast<const char*>(storage), sizeof(storage));
        // Shows that key material was present before destruction. Without this, the zero check at
        // the end could pass on a state that had held nothing.
        QVERIFY2(held.contains(outerPad), "the state should hold the pad of the hashed password");
        QVERIFY(held.contains(QByteArray(reinterpret_cast<const char*>(key) + 32, 32))); // the last block of T

        // Placement new has no matching delete for a local array, so the destructor is called by
        // hand, and exactly once.
        derivation->~Derivation();
        const QByteArray after(reinterpret_cast<const char*>(storage), sizeof(storage));
        QCOMPARE(after.count('\0'), qsizetype(sizeof(storage)));
    }

    void deriveKeyChecksSaltAndIterations_data()
    {
        QTest::addColumn<int>("saltLength");
        QTest::addColumn<quint32>("iterations");
        QTest::addColumn<bool>("accepted");
        // Salts must be exactly 32 bytes and iterations must lie between 600000 and 2000000, both
        // ends included. The rows sit on each side of these limits, and a refused row breaks just
        // one rule.
        QTest::newRow("16-byte salt") << 16 << 600000u << false;
        QTest::newRow("31-byte salt") << 31 << 600000u << false;
        QTest::newRow("33-byte salt") << 33 << 600000u << false;
        QTest::newRow("100 000 iterations") << 32 << 100000u << false;
        QTest::newRow("599 999 iterations") << 32 << 599999u << false;
        QTest::newRow("2 000 001 iterations") << 32 << 2000001u << false;
        QTest::newRow("600 000 iterations") << 32 << 600000u << true;
        QTest::newRow("2 000 000 iterations") << 32 << 2000000u << true;
    }

    void deriveKeyChecksSaltAndIterations()
    {
        QFETCH(int, saltLength);
        QFETCH(quint32, iterations);
        QFETCH(bool, accepted);
        const QString password = QStringLiteral("correct horse battery");
        const QByteArray salt(saltLength, '\x42');
        if (!accepted) {
            const auto error = deriveKeyError(password, salt, iterations);
            QVERIFY2(error.has_value(), "the derivation should have been refused");
            // Both kinds of refusal must give the same error case, so a caller cannot tell from it
            // whether the salt or the count was wrong.
            QCOMPARE(*error, VaultError::invalidFormat);
            return;
        }
        const QByteArray key = VaultCrypto::deriveKey(password, salt, iterations);
        // An accepted row must also give the right key: 32 bytes derived from the password's UTF-8
        // form.
        QCOMPARE(key.toHex(), openSslPbkdf2(password.toUtf8(), salt, int(iterations), 32).toHex());
    }

    // The password's UTF-8 bytes are used as they are: no normalisation, no trimming.
    void deriveKeyUsesRawUtf8Bytes_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        // The two spellings look alike but encode differently, C3 A9 against 65 CC 81 for the last
        // letter, so they must give different keys.
        QTest::newRow("composed and decomposed é")
            << QStringLiteral("caf\u00e9 密码") << QStringLiteral("cafe\u0301 密码");
        QTest::newRow("trailing space") << QStringLiteral("主密码") << QStringLiteral("主密码 ");
    }

    void deriveKeyUsesRawUtf8Bytes()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
        const QByteArray keyA = VaultCrypto::deriveKey(a, salt, 600000);
        const QByteArray keyB = VaultCrypto::deriveKey(b, salt, 600000);
        // Different keys alone would not prove that the raw bytes were used. The two comparisons
        // after this tie each key to OpenSSL's result for its unchanged UTF-8 bytes.
        QVERIFY(keyA != keyB);
        QCOMPARE(keyA.toHex(), openSslPbkdf2(a.toUtf8(), salt, 600000, 32).toHex());
        QCOMPARE(keyB.toHex(), openSslPbkdf2(b.toUtf8(), salt, 600000, 32).toHex());
    }
};

// Runs under QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(Pbkdf2Test)
#include "tst_pbkdf2.moc"
