// Cross-check against an independent implementation of the envelope (Python with the cryptography package):
// what it seals, we open; what we seal, it opens; both derive the same key and bind the same associated data.

#include "VaultFixtures.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace VaultFixtures;

namespace {

// Debian's interpreter, which has python3-cryptography; a python3 earlier on PATH may not.
const QString python = QStringLiteral("/usr/bin/python3");
// ORVESSA_SUPPORT has to be a string literal supplied by the build, since it is joined to the file
// name by literal concatenation.
const QString script = QStringLiteral(ORVESSA_SUPPORT "/vault_reference.py");

// Runs the script once per call: one JSON object on its standard input, one JSON object back on
// its standard output. Nothing is thrown; a process that cannot start, hangs, crashes or exits
// non-zero comes back as an object with a "failure" key, which REFERENCE turns into a test
// failure. Output that is not a JSON object gives an empty object without that key, so callers
// also compare a value they expect to find.
QJsonObject reference(const QJsonObject& request)
{
    QProcess p;
    p.start(python, {script});
    if (!p.waitForStarted(30000)) return {{"failure", QStringLiteral("cannot start %1").arg(python)}};
    p.write(QJsonDocument(request).toJson(QJsonDocument::Compact));
    // Sends end of input once the request is written. A script that reads its input to the end
    // would otherwise wait until the timeout below.
    p.closeWriteChannel();
    // The exit status is tested before the exit code because the code means nothing after a crash.
    // On a timeout the QProcess destructor kills the child as the function returns.
    if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {{"failure", QString::fromUtf8(p.readAllStandardError())}};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// A macro rather than a function, because QVERIFY2 returns from the function it stands in and must
// end the test itself, and because it declares the answer in the caller's scope. Callers wrap the
// request in parentheses, otherwise the commas inside its braces would split it into several macro
// arguments. It expands to two statements, so it cannot be the body of an unbraced if.
#define REFERENCE(answer, request)                                                                                     \
    const QJsonObject answer = reference(request);                                                                     \
    QVERIFY2(!answer.contains(QLatin1String("failure")), qPrintable(answer.value("failure").toString()))

QString b64(const QByteArray& b)
{
    return QString::fromLatin1(b.toBase64());
}

// Turns the outcome of a call into a number that QCOMPARE can show: the error case of a thrown
// VaultError, or -1 when nothing was thrown. Any other exception passes through and is not
// mistaken for a refusal.
int errorCaseOf(const std::function<void()>& f)
{
    try {
        f();
        return -1;
    } catch (const VaultError& e) {
        return e.errorCase();
    }
}

// Goes through QJsonObject, which keeps its keys sorted, so the result differs from the sealed
// envelope in key order as well as in the one value. Rows that must still open therefore also rely
// on key order not mattering.
QByteArray withField(const QByteArray& envelope, const QString& key, const QJsonValue& value)
{
    QJsonObject o = QJsonDocument::fromJson(envelope).object();
    o[key] = value;
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Rows shared by the two tests that derive a key from a password, one for each direction, so both
// directions are tried with the same passwords and iteration counts.
void passwords()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("iterations");
    QTest::newRow("ascii, 600000") << QStringLiteral("correct horse battery staple") << 600000;
    // Holds a four-byte UTF-8 character, an e with a separate combining accent next to a
    // precomposed é, and a trailing blank. If either side trimmed or normalised the text, the two
    // would derive different keys.
    QTest::newRow("chinese, emoji, decomposed accent, 1000003")
        << QString::fromUtf8("主密码：正确的马 \xf0\x9f\x90\x8e e\xcc\x81t\xc3\xa9 ") << 1000003;
}

// A content as another correct writer writes it: a raw U+FEFF opening strings, a number below the double range.
QByteArray anotherWritersContent()
{
    // Two rows below edit this text by replacing "1e-400" and the bytes EF BB BF. Keep both in it,
    // or the replacement changes nothing and a row meant to be refused opens. It also leaves out
    // "types" and orders the keys alphabetically.
    return "{\"categories\":[\"\xEF\xBB\xBF\"],\"items\":[{\"category\":\"c\",\"createdAt\":1e-400,"
           "\"id\":\"0E5B7C1A-9F4D-4B2E-8C3A-1D2E3F4A5B6C\",\"kind\":\"登录账号\","
           "\"name\":\"\xEF\xBB\xBF银行卡\",\"notes\":\"\",\"password\":\"\",\"tags\":\"\",\"updatedAt\":7.25,"
           "\"username\":\"\",\"website\":\"\"}]}";
}

} // namespace

// Each test sends the reference an "op" of seal, open or derive and compares its answer with what
// VaultCrypto does on the same input. Tests that pass a password pay for key derivation on both
// sides; those that pass fixedKey() as "key" skip it, so they can afford many rows.
class VaultCrossCheckTest : public QObject {
    Q_OBJECT
private slots:
    // The reference derives the key and seals; we unlock with the password.
    void referenceSealedVaultUnlocks_data() { passwords(); }
    void referenceSealedVaultUnlocks()
    {
        QFETCH(QString, password);
        QFETCH(int, iterations);
        const VaultContent content = sampleContent();
        // Another writer's layout: sorted keys, indentation.
        const QByteArray plaintext =
            QJsonDocument::fromJson(VaultJson::encode(content)).toJson(QJsonDocument::Indented);
        const QByteArray salt = VaultCrypto::randomBytes(32);
        REFERENCE(sealed, (QJsonObject{{"op", "seal"},
                                       {"password", password},
                                       {"salt", b64(salt)},
                                       {"iterations", iterations},
                                       {"vaultID", QStringLiteral("6b1f0c6e-3d2a-4e8b-9a51-0f2c7d9e4b13")},
                                       {"plaintext", b64(plaintext)}}));
        const QByteArray envelope = sealed.value("envelope").toString().toUtf8();
        // Decoded on its own before unlocking, so that a parameter the reference wrote differently
        // shows up by name here and not as a mere wrongPassword later.
        const VaultEnvelope e = VaultCrypto::decodeEnvelope(envelope);
        // The request gave the id in lower case; the comparison is of ids, not of their spelling.
        QCOMPARE(e.vaultID, fixedVaultID());
        QCOMPARE(e.iterations, quint32(iterations));
        QCOMPARE(e.salt, salt);
        const VaultCrypto::Unlocked unlocked = VaultCrypto::unlock(envelope, password);
        QCOMPARE(unlocked.content, content);
        QCOMPARE(errorCaseOf([&] { VaultCrypto::unlock(envelope, password + QLatin1Char('x')); }),
                 int(VaultError::wrongPassword));

        // Both sides derive the same key.
        REFERENCE(
            derived,
            (QJsonObject{{"op", "derive"}, {"password", password}, {"salt", b64(salt)}, {"iterations", iterations}}));
        // Compared as text, so the reference has to answer in lower-case hex, which is what
        // toHex() produces.
        QCOMPARE(unlocked.key.toHex(), derived.value("key").toString().toLatin1());
    }

    // We derive and seal; the reference opens with the password and sees exactly our content bytes.
    void projectSealedVaultOpensInTheReference_data() { passwords(); }
    void projectSealedVaultOpensInTheReference()
    {
        QFETCH(QString, password);
        QFETCH(int, iterations);
        const VaultContent content = sampleContent();
        const QByteArray salt = VaultCrypto::randomBytes(32);
        const QByteArray key = VaultCrypto::deriveKey(password, salt, quint32(iterations));
        const QUuid id = QUuid::createUuid();
        // seal() takes a finished key and only records the salt and iterations beside it. They
        // must be the very values given to deriveKey(), or the password would lead to another key
        // on opening.
        const QByteArray envelope = VaultCrypto::seal(content, key, id, quint32(iterations), salt);
        REFERENCE(opened,
                  (QJsonObject{{"op", "open"}, {"password", password}, {"envelope", QString::fromUtf8(envelope)}}));
        // A missing "error" reads as an empty string, so this passes only when the reference
        // reported none. It comes first so that a refusal is shown by its name and not as an empty
        // key.
        QCOMPARE(opened.value("error").toString(), QString());
        QCOMPARE(opened.value("key").toString().toLatin1(), key.toHex());
        QCOMPARE(QByteArray::fromBase64(opened.value("plaintext").toString().toLatin1()), VaultJson::encode(content));
    }

    // Without key derivation: the reference seals arbitrary plaintext under a known key.
    void authenticatedPlaintextMustBeAValidContent_data()
    {
        // Every row is sealed under the right key, so authentication succeeds and a refusal can
        // only come from the check of the decrypted bytes.
        QTest::addColumn<QByteArray>("plaintext");
        QTest::addColumn<bool>("opens");
        QTest::newRow("our encoding") << VaultJson::encode(sampleContent()) << true;
        QTest::newRow("minimal, types left out") << QByteArray("{\"categories\":[],\"items\":[]}") << true;
        QTest::newRow("not JSON") << QByteArray("hello") << false;
        QTest::newRow("empty plaintext") << QByteArray() << false;
        // Leaving "types" out, as in the minimal row, is accepted, but an empty list is not.
        QTest::newRow("integrity: empty types") << QByteArray("{\"items\":[],\"categories\":[],\"types\":[]}") << false;
        QTest::newRow("structure: categories missing") << QByteArray("{\"items\":[]}") << false;
        QTest::newRow("structure: unknown kind")
            << QByteArray(
                   "{\"items\":[{\"id\":\"0E5B7C1A-9F4D-4B2E-8C3A-1D2E3F4A5B6C\",\"name\":\"\",\"username\":\"\","
                   "\"password\":\"\",\"website\":\"\",\"notes\":\"\",\"category\":\"\",\"tags\":\"\",\"kind\":"
                   "\"login\","
                   "\"createdAt\":0,\"updatedAt\":0}],\"categories\":[]}")
            << false;
        QTest::newRow("another writer: raw U+FEFF opening texts, a number below the double range")
            << anotherWritersContent() << true;
        // JSON needs a digit before the decimal point. The replacement works on a copy, as
        // replace() changes the array it is called on.
        QTest::newRow("not JSON: number .5") << QByteArray(anotherWritersContent()).replace("1e-400", ".5") << false;
        // The replacement is the six characters of a JSON escape, put in both places where U+FEFF
        // stood. A high surrogate without its partner is no character.
        QTest::newRow("not JSON: lone surrogate escape")
            << QByteArray(anotherWritersContent()).replace("\xEF\xBB\xBF", "\\ud800") << false;
        // JSON allows characters below U+0020 in a string only as escapes.
        QTest::newRow("not JSON: raw U+0001")
            << QByteArray(anotherWritersContent()).replace("\xEF\xBB\xBF", "\x01") << false;
    }
    void authenticatedPlaintextMustBeAValidContent()
    {
        QFETCH(QByteArray, plaintext);
        QFETCH(bool, opens);
        // The key is passed ready-made, so the 2000000 iterations cost nothing here; the count is
        // only written to the envelope and bound to it.
        REFERENCE(sealed, (QJsonObject{{"op", "seal"},
                                       {"key", QString::fromLatin1(fixedKey().toHex())},
                                       {"salt", b64(fixedSalt())},
                                       {"iterations", 2000000},
                                       {"vaultID", uuidText(fixedVaultID())},
                                       {"plaintext", b64(plaintext)}}));
        const QByteArray envelope = sealed.value("envelope").toString().toUtf8();
        if (opens) {
            // The expected value comes from decodeContent() itself, so this shows that opening and
            // decoding agree; the next test checks the actual values.
            QCOMPARE(VaultCrypto::open(envelope, fixedKey()), VaultJson::decodeContent(plaintext));
        } else {
            // Authenticated plaintext that is no valid content is reported as wrongPassword, the
            // same case as a failed authentication.
            QCOMPARE(errorCaseOf([&] { VaultCrypto::open(envelope, fixedKey()); }), int(VaultError::wrongPassword));
        }
    }

    // Content another correct writer may produce opens exactly as written.
    void anotherWritersContentOpensAsWritten()
    {
        REFERENCE(sealed, (QJsonObject{{"op", "seal"},
                                       {"key", QString::fromLatin1(fixedKey().toHex())},
                                       {"salt", b64(fixedSalt())},
                                       {"iterations", 600000},
                                       {"vaultID", uuidText(fixedVaultID())},
                                       {"plaintext", b64(anotherWritersContent())}}));
        const VaultContent content = VaultCrypto::open(sealed.value("envelope").toString().toUtf8(), fixedKey());
        // Ends the test if the count is off, which keeps the items[0] accesses below in range.
        QCOMPARE(content.items.size(), 1);
        QCOMPARE(content.items[0].name, QStringLiteral("\uFEFF银行卡"));
        // 1e-400 is smaller than the smallest positive double, about 4.9e-324, so it reads as zero
        // and is not refused.
        QCOMPARE(content.items[0].createdAt, 0.0);
        QCOMPARE(content.items[0].updatedAt, 7.25);
        QCOMPARE(content.categories, QStringList{QStringLiteral("\uFEFF")});
        // Our writer keeps both characters; the bytes it writes read back identically.
        const QByteArray ours = VaultJson::encode(content);
        QCOMPARE(VaultJson::decodeContent(ours), content);
        QCOMPARE(VaultJson::encode(VaultJson::decodeContent(ours)), ours);
    }

    // Both sides bind the same associated data: a changed parameter fails in both.
    void associatedDataAgrees_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected");
        // An empty field means the envelope goes to both sides exactly as sealed, and an empty
        // expected text means both must open it.
        QTest::newRow("unchanged") << QString() << QJsonValue() << QString();
        // Must open: the id is bound in one spelling, whatever case the envelope stores.
        QTest::newRow("lower-case vault id")
            << "vaultID" << QJsonValue(uuidText(fixedVaultID()).toLower()) << QString();
        QTest::newRow("other vault id") << "vaultID"
                                        << QJsonValue(QStringLiteral("6B1F0C6E-3D2A-4E8B-9A51-0F2C7D9E4B14"))
                                        << "wrongPassword";
        // Still within the accepted range of 600000 to 2000000, so the envelope decodes and only
        // the associated data can give the change away.
        QTest::newRow("other iterations") << "iterations" << QJsonValue(600001) << "wrongPassword";
        QByteArray salt = fixedSalt();
        // One flipped bit keeps the salt at 32 bytes, so the length check passes.
        salt[5] = char(salt[5] ^ 1);
        QTest::newRow("other salt") << "salt" << QJsonValue(b64(salt)) << "wrongPassword";
    }
    void associatedDataAgrees()
    {
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        QByteArray envelope = sealFixed(sampleContent());
        if (!field.isEmpty()) envelope = withField(envelope, field, value);
        REFERENCE(opened, (QJsonObject{{"op", "open"},
                                       {"key", QString::fromLatin1(fixedKey().toHex())},
                                       {"envelope", QString::fromUtf8(envelope)}}));
        QCOMPARE(opened.value("error").toString(), expected);
        const int ours = errorCaseOf([&] { VaultCrypto::open(envelope, fixedKey()); });
        // The expected name comes from the reference, our error is a number: an empty name maps to
        // -1, nothing thrown, and the other name used in the rows to wrongPassword.
        QCOMPARE(ours, expected.isEmpty() ? -1 : int(VaultError::wrongPassword));
        if (expected.isEmpty())
            QCOMPARE(QByteArray::fromBase64(opened.value("plaintext").toString().toLatin1()),
                     VaultJson::encode(sampleContent()));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The generated moc file has to
// be included after it because the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(VaultCrossCheckTest)
#include "tst_vault_crosscheck.moc"
