// Update archives are extracted only inside their folder; feeds are read only in their one strict form.
#include "UpdateTestKit.h"

#include "platform/UpdateArchive.h"
#include "platform/UpdateFeed.h"
#include "platform/UpdateSignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Exercises the update code from its smallest pieces up to a whole publishing run. Hand-built tar
// bytes go to the extractor and hand-built XML to the feed parser, and each table of bad input
// states the one rule that its row breaks. Signature checks use freshly made key pairs, so nothing
// depends on a stored key. The last test joins the pieces: it runs the real shell script and feeds
// its key, feed, signature and archive through the same calls. Results come back as optionals,
// where the extractor returns an error text and the other calls return the decoded value.
class UpdateArchiveTest : public QObject {
    Q_OBJECT
private slots:
    void extractsFilesFoldersAndLinks();
    void refusesUnsafeEntries_data();
    void refusesUnsafeEntries();
    void refusesDamagedArchives_data();
    void refusesDamagedArchives();
    void signatures();
    void feedReading_data();
    void feedReading();
    void versionOrder_data();
    void versionOrder();
    void publishingScriptOutputIsAccepted();
};

// Covers the three entry kinds that must survive extraction: a program with its executable bit, a
// plain file without it, and a link that still works.
void UpdateArchiveTest::extractsFilesFoldersAndLinks()
{
    QTemporaryDir dir;
    const auto error = UpdateArchive::extract(versionArchive(QStringLiteral("2.0.0")), dir.path());
    // An empty optional means success; value_or gives the failure message something to print in
    // either case.
    QVERIFY2(!error, qPrintable(error.value_or(QString())));
    const QFileInfo program(dir.filePath(QStringLiteral("bin/orvessa")));
    QVERIFY(program.isFile() && program.isExecutable());
    QFile library(dir.filePath(QStringLiteral("lib/libexample.so")));
    QVERIFY(QFileInfo(library.fileName()).isSymLink());
    // Opening follows the link, so the bytes read belong to the file behind it and prove that the
    // link resolves inside the folder.
    QVERIFY(library.open(QIODevice::ReadOnly));
    QCOMPARE(library.readAll(), QByteArray("library 2.0.0"));
    // The mode comes from the entry. An extractor that marked everything executable would pass the
    // check on bin/orvessa and fail here.
    QVERIFY(!QFileInfo(dir.filePath(QStringLiteral("lib/libexample.so.1"))).isExecutable());
}

// An empty second column means there is no path beside the folder to look for. The "climb behind a
// link" row needs the real tree to be judged: read as text, d/e/s/../.. is d and stays inside, but
// s leads to x, so the first .. reaches the top and the second leaves it.
void UpdateArchiveTest::refusesUnsafeEntries_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("outside"); // a path beside the folder that must not appear
    QTest::newRow("parent folder") << TarWriter().file("../escaped", "x").finish() << QStringLiteral("escaped");
    // bin/.. is back at the top and the next .. leaves it, so checking only the start of the path
    // would miss this.
    QTest::newRow("parent inside a path")
        << TarWriter().file("bin/../../escaped", "x").finish() << QStringLiteral("escaped");
    QTest::newRow("absolute path") << TarWriter().file("/tmp/orvessa-escaped", "x").finish() << QString();
    // The file entry looks harmless by itself; through the link it would land at /tmp/escaped,
    // which the test looks for.
    QTest::newRow("absolute link") << TarWriter().link("bin", "/tmp").file("bin/escaped", "x").finish() << QString();
    QTest::newRow("link climbing out") << TarWriter().link("up", "..").file("up/escaped", "x").finish()
                                       << QStringLiteral("escaped");
    QTest::newRow("link climbing out of a folder")
        << TarWriter().folder("a/").link("a/up", "../../").finish() << QString();
    // This link stays inside the folder, yet the archive is still refused: no file may be written
    // through a link, wherever it leads.
    QTest::newRow("file through a link inside")
        << TarWriter().folder("real/").link("alias", "real").file("alias/file", "x").finish() << QString();
    // A link that reaches the top through another link, then climbs once more.
    QTest::newRow("climb behind a link")
        << TarWriter().folder("d/e/").link("d/e/s", "../../x").folder("x/").link("d/e/t", "s/../..").finish()
        << QString();
    QTest::newRow("hard link") << TarWriter().file("a", "x").hardLink("b", "/etc/passwd").finish() << QString();
    // A second entry for the same path is an error, not an overwrite, so the outcome cannot depend
    // on entry order.
    QTest::newRow("duplicate file") << TarWriter().file("a", "x").file("a", "y").finish() << QString();
    // Writing to a would follow the link and create b instead.
    QTest::newRow("file over a link") << TarWriter().link("a", "b").file("a", "y").finish() << QString();
}

void UpdateArchiveTest::refusesUnsafeEntries()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, outside);
    QTemporaryDir parent;
    // The target sits one level down, so an entry that climbs one step lands in parent, where it
    // can be seen and is removed with the temporary folder.
    const QString folder = parent.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(folder));
    const auto error = UpdateArchive::extract(archive, folder);
    QVERIFY(error.has_value());
    // With an empty name filePath would give parent itself, which exists, so the check has to be
    // skipped.
    if (!outside.isEmpty()) QVERIFY(!QFileInfo::exists(parent.filePath(outside)));
    // Checked for every row. A leftover from an earlier run also fails here and has to be deleted
    // by hand.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/orvessa-escaped")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/escaped")));
}

// Each row must yield an error and not an empty but successful extraction. This includes the bare
// end marker, which is well-formed tar but holds no entries.
void UpdateArchiveTest::refusesDamagedArchives_data()
{
    QTest::addColumn<QByteArray>("archive");
    const QByteArray good = versionArchive(QStringLiteral("2.0.0"));
    QByteArray badChecksum = good;
    // Headers are 512 bytes long and start with a 100-byte name, so 600 - 512 = 88 falls within
    // it. The stored sum covers the name and no longer matches.
    badChecksum[600] = 'X'; // inside the second header's name
    // Keeps exactly three 512-byte blocks. The cut falls on a block boundary, so an incomplete
    // last block cannot be what gives it away.
    QByteArray cut = good.left(1024 + 512);
    QByteArray notTar(4096, 'a');
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("only end marker") << QByteArray(1024, 0);
    QTest::newRow("bad checksum") << badChecksum;
    QTest::newRow("cut short") << cut;
    QTest::newRow("not a tar") << notTar;
}

void UpdateArchiveTest::refusesDamagedArchives()
{
    QFETCH(QByteArray, archive);
    QTemporaryDir dir;
    QVERIFY(UpdateArchive::extract(archive, dir.path()).has_value());
}

// verify works on raw signature bytes, while decodeSignature turns base64 text into them. The
// refusals change one thing at a time: the message, the signing key, then a single bit.
void UpdateArchiveTest::signatures()
{
    TestSigningKey key;
    TestSigningKey other;
    const QByteArray message = "feed bytes";
    const auto publicKey = UpdateSignature::decodePublicKey(key.publicKeyBase64());
    // Must stop the test on failure, because the optional is dereferenced below.
    QVERIFY(publicKey);
    QVERIFY(UpdateSignature::verify(*publicKey, message, key.sign(message)));
    QVERIFY(!UpdateSignature::verify(*publicKey, message + ' ', key.sign(message)));
    QVERIFY(!UpdateSignature::verify(*publicKey, message, other.sign(message)));
    QByteArray flipped = key.sign(message);
    flipped[10] = char(flipped[10] ^ 1);
    QVERIFY(!UpdateSignature::verify(*publicKey, message, flipped));
    // A trailing line break is accepted, as a signature kept in a text file may end with one.
    QVERIFY(UpdateSignature::decodeSignature(key.sign(message).toBase64() + "\n"));
    // 63 bytes give 84 characters of valid base64, so only the decoded length can refuse them.
    QVERIFY(!UpdateSignature::decodeSignature(key.sign(message).left(63).toBase64()));
    QVERIFY(!UpdateSignature::decodeSignature("not base64 !"));
}

void UpdateArchiveTest::feedReading_data()
{
    QTest::addColumn<QByteArray>("feed");
    QTest::addColumn<bool>("valid");
    // The right length but made by no key: parsing checks the shape of a signature and leaves
    // verification to a separate call.
    const QByteArray signature = QByteArray(64, 's').toBase64();
    // Builds a feed that differs from the valid one only in the arguments; extra is placed between
    // displayVersion and url.
    auto feed = [&](const QByteArray& version, const QByteArray& url, const QByteArray& length,
                    const QByteArray& extra = {}) {
        return "<appcast><item><version>" + version + "</version><displayVersion>2.0</displayVersion>" + extra +
               "<url>" + url + "</url><length>" + length + "</length><signature>" + signature +
               "</signature></item></appcast>";
    };
    QTest::newRow("valid") << feed("2.0.0", "https://h.example/o.tar", "10") << true;
    QTest::newRow("http archive") << feed("2.0.0", "http://h.example/o.tar", "10") << false;
    QTest::newRow("bad version") << feed("2.0-beta", "https://h.example/o.tar", "10") << false;
    QTest::newRow("zero length") << feed("2.0.0", "https://h.example/o.tar", "0") << false;
    // The number fits in 64 bits, so a successful conversion is not enough to accept it.
    QTest::newRow("huge length") << feed("2.0.0", "https://h.example/o.tar", "99999999999") << false;
    QTest::newRow("two items")
        << QByteArray(feed("2.0.0", "https://h.example/o.tar", "10")).replace("</appcast>", "<item></item></appcast>")
        << false;
    QTest::newRow("duplicate field") << feed("2.0.0", "https://h.example/o.tar", "10", "<version>9</version>") << false;
    QTest::newRow("entity") << "<!DOCTYPE a [<!ENTITY x \"y\">]>" + feed("2.0.0", "https://h.example/o.tar", "10")
                            << false;
    // Removes "cast>" and leaves "</app", so every field is complete and only the closing tag is
    // broken.
    QTest::newRow("truncated") << feed("2.0.0", "https://h.example/o.tar", "10").chopped(5) << false;
}

void UpdateArchiveTest::feedReading()
{
    QFETCH(QByteArray, feed);
    QFETCH(bool, valid);
    const auto item = UpdateFeed::parse(feed);
    // A mismatch returns from the test here, so the block below runs only for a row that is meant
    // to be valid.
    QCOMPARE(item.has_value(), valid);
    if (item) {
        QCOMPARE(item->version, QStringLiteral("2.0.0"));
        QCOMPARE(item->displayVersion, QStringLiteral("2.0"));
        QCOMPARE(item->archiveLength, 10);
    }
}

// Parts compare as numbers from the left, and a missing part counts as zero: 1.2.0 equals 1.2, 10
// beats 9, and 1.2.3 is older than 1.3 because 2 < 3 decides before the last part matters.
void UpdateArchiveTest::versionOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("equal") << "1.2.0"
                           << "1.2" << 0;
    QTest::newRow("numeric not text") << "1.10"
                                      << "1.9" << 1;
    QTest::newRow("older") << "1.2.3"
                           << "1.3" << -1;
}

void UpdateArchiveTest::versionOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(UpdateFeed::compareVersions(a, b), order);
    // Swapping the arguments must negate the result, which also pins it to exactly -1, 0 or 1.
    QCOMPARE(UpdateFeed::compareVersions(b, a), -order);
}

namespace {

// Runs the script with folder as its working directory and returns what it printed. A failed
// start, a timeout of 30 seconds or a non-zero exit code logs the error output and returns an
// empty array.
QByteArray script(const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(ORVESSA_SOURCE_DIR "/scripts/orvessa-update.sh"), arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning().noquote() << process.readAllStandardError();
        return {};
    }
    return process.readAllStandardOutput();
}

// A file that cannot be opened reads as empty, so output the script did not write shows up as a
// failed decode or comparison in the caller.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// What the publishing script makes is what the updater accepts: key, feed, its signature and the archive.
void UpdateArchiveTest::publishingScriptOutputIsAccepted()
{
    QTemporaryDir dir;
    // keygen prints the public key on standard output; its line break is trimmed before decoding.
    const QByteArray publicKeyText =
        script({QStringLiteral("keygen"), dir.filePath(QStringLiteral("keys"))}, dir.path());
    const auto publicKey = UpdateSignature::decodePublicKey(QString::fromLatin1(publicKeyText.trimmed()));
    QVERIFY(publicKey);
    const QString keyFile = dir.filePath(QStringLiteral("keys/update-signing-key.pem"));
    // The private key must not be readable by group or others, so masking those two bits has to
    // leave nothing.
    QCOMPARE(QFileInfo(keyFile).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("install/bin"))));
    QFile program(dir.filePath(QStringLiteral("install/bin/orvessa")));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.write(standInProgram(QStringLiteral("3.1.0")));
    program.close();
    // The archive can only carry the executable bit if the packaged file has it, and the last part
    // of the test expects it back.
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The relative target resolves beside the link, so it still points inside after extraction to
    // another folder.
    QVERIFY(QFile::link(QStringLiteral("orvessa"), dir.filePath(QStringLiteral("install/bin/orvessa-alias"))));
    script({QStringLiteral("package"), QStringLiteral("install"), QStringLiteral("o.tar")}, dir.path());
    QFile notes(dir.filePath(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    // The angle brackets and the ampersand have to be escaped in the XML and come back unchanged
    // from the parser.
    notes.write("修复 <剪贴板> & 同步\n");
    notes.close();
    script({QStringLiteral("feed"), keyFile, QStringLiteral("3.1.0"), QStringLiteral("3.1 正式版"),
            QStringLiteral("o.tar"), QStringLiteral("https://updates.example.cn/o.tar"), QStringLiteral("notes.txt"),
            QStringLiteral("6.4")},
           dir.path());

    const QByteArray feed = contents(dir.filePath(QStringLiteral("appcast.xml")));
    const auto feedSignature =
        UpdateSignature::decodeSignature(contents(dir.filePath(QStringLiteral("appcast.xml.sig"))));
    QVERIFY(feedSignature);
    // The signature covers the exact bytes of the file, so it is checked on them before they are
    // parsed.
    QVERIFY(UpdateSignature::verify(*publicKey, feed, *feedSignature));
    const auto item = UpdateFeed::parse(feed);
    QVERIFY(item);
    QCOMPARE(item->version, QStringLiteral("3.1.0"));
    QCOMPARE(item->displayVersion, QStringLiteral("3.1 正式版"));
    QCOMPARE(item->minimumSystem, QStringLiteral("6.4"));
    QVERIFY(item->notes.startsWith(QStringLiteral("修复 <剪贴板> & 同步")));
    const QByteArray archive = contents(dir.filePath(QStringLiteral("o.tar")));
    QCOMPARE(item->archiveLength, archive.size());
    // The same key signs the feed and the archive; the archive's signature travels inside the
    // feed.
    QVERIFY(UpdateSignature::verify(*publicKey, archive, item->archiveSignature));

    QTemporaryDir target;
    const auto error = UpdateArchive::extract(archive, target.path());
    QVERIFY2(!error, qPrintable(error.value_or(QString())));
    QVERIFY(QFileInfo(target.filePath(QStringLiteral("bin/orvessa"))).isExecutable());
    // symLinkTarget returns an absolute path, so equality shows that the link leads to the
    // extracted program and not back to the install folder.
    QCOMPARE(QFile::symLinkTarget(target.filePath(QStringLiteral("bin/orvessa-alias"))),
             target.filePath(QStringLiteral("bin/orvessa")));
}

QTEST_GUILESS_MAIN(UpdateArchiveTest)
#include "tst_update_archive.moc"
