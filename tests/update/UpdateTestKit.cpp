/*
 * Everything an update test needs outside the updater itself: Ed25519 signatures, tar archives
 * built in memory, a local HTTPS server and an install folder on disk. A test starts the server,
 * signs an archive, and publishes it with a feed that is signed in turn; the server process serves
 * what was written to the files folder. The programs put into archives and install folders are
 * shell scripts that leave a marker file, so a test can tell which version ran and with which
 * arguments. The server has to be started before its port, its base address or its CA certificate
 * can be used.
 */
#include "UpdateTestKit.h"

#include "platform/Updater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QTest>

#include <openssl/evp.h>

TestSigningKey::TestSigningKey()
{
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    // The key object belongs to this instance until the destructor frees it. The untyped pointer
    // keeps OpenSSL's types out of the header.
    m_key = key;
}

TestSigningKey::~TestSigningKey()
{
    EVP_PKEY_free(static_cast<EVP_PKEY*>(m_key));
}

QString TestSigningKey::publicKeyBase64() const
{
    // A raw Ed25519 public key is 32 bytes, which gives 44 characters of Base64.
    unsigned char raw[32];
    size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(m_key), raw, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<char*>(raw), int(length)).toBase64());
}

QByteArray TestSigningKey::sign(const QByteArray& message) const
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The digest stays null because Ed25519 does its own hashing; OpenSSL accepts such a key only
    // in the one-shot EVP_DigestSign call, not in piecewise updates. The signature is 64 bytes for
    // a message of any length.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(m_key));
    QByteArray signature(64, 0);
    size_t length = 64;
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
    EVP_MD_CTX_free(ctx);
    return signature;
}

// Appends one 512-byte ustar header. Unset fields stay zero, and names and link targets are cut at
// the 100 bytes their fields hold. The checksum has to come last, since it covers all the other
// fields.
void TarWriter::header(const QByteArray& name, char type, qint64 size, int mode, const QByteArray& link)
{
    QByteArray h(512, 0);
    memcpy(h.data(), name.constData(), size_t(std::min<qsizetype>(name.size(), 100)));
    // Writes a zero-padded octal number and leaves the field's last byte as the NUL that ends it:
    // mode 0755 in a field of 8 becomes 0000755 and a NUL. The value must fit in width - 1 digits.
    auto octal = [&h](int at, int width, qint64 value) {
        const QByteArray text = QByteArray::number(value, 8).rightJustified(width - 1, '0');
        memcpy(h.data() + at, text.constData(), size_t(width - 1));
    };
    octal(100, 8, mode);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, size);
    octal(136, 12, 1700000000);
    h[156] = type;
    memcpy(h.data() + 157, link.constData(), size_t(std::min<qsizetype>(link.size(), 100)));
    // The literal is split because \0 followed directly by 00 would be read as a single octal
    // escape, losing the two version digits.
    memcpy(h.data() + 257,
           "ustar\0"
           "00",
           8);
    // The checksum is defined as if its own field held eight spaces, so they go in before summing.
    // Bytes are added as unsigned, otherwise a non-ASCII name would lower the sum where char is
    // signed.
    memset(h.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (char c : h)
        sum += uchar(c);
    const QByteArray checksum = QByteArray::number(sum, 8).rightJustified(6, '0');
    memcpy(h.data() + 148, checksum.constData(), 6);
    // The field ends up as six octal digits, a NUL and a space.
    h[154] = 0;
    h[155] = ' ';
    m_data += h;
}

TarWriter& TarWriter::file(const QByteArray& name, const QByteArray& content, int mode)
{
    header(name, '0', content.size(), mode);
    m_data += content;
    // Content is filled up to a whole block: 700 bytes get 324 zeros to reach 1024. The outer
    // remainder makes the padding 0, not 512, when the size is already a multiple of 512 or is
    // zero.
    m_data += QByteArray((512 - content.size() % 512) % 512, 0);
    return *this;
}

TarWriter& TarWriter::folder(const QByteArray& name)
{
    header(name, '5', 0, 0755);
    return *this;
}

TarWriter& TarWriter::link(const QByteArray& name, const QByteArray& target)
{
    header(name, '2', 0, 0777, target);
    return *this;
}

TarWriter& TarWriter::hardLink(const QByteArray& name, const QByteArray& target)
{
    header(name, '1', 0, 0644, target);
    return *this;
}

QByteArray TarWriter::finish() const
{
    // Two zero blocks mark the end of a tar archive. They go on the returned copy only, so more
    // entries may still be added afterwards.
    return m_data + QByteArray(1024, 0);
}

// The marker is written under a temporary name and then renamed, so a test waiting for it does not
// read it half written. The version lands inside a double-quoted shell string and must not contain
// characters special there.
QByteArray standInProgram(const QString& version)
{
    return "#!/bin/sh\necho \"" + version.toUtf8() +
           " $*\" > \"$ORVESSA_TEST_MARKER.tmp\"\n"
           "mv \"$ORVESSA_TEST_MARKER.tmp\" \"$ORVESSA_TEST_MARKER\"\n";
}

QByteArray versionArchive(const QString& version)
{
    return TarWriter()
        .folder("./")
        .folder("bin/")
        .file("bin/orvessa", standInProgram(version), 0755)
        .folder("lib/")
        .file("lib/libexample.so.1", "library " + version.toUtf8())
        .link("lib/libexample.so", "libexample.so.1")
        .finish();
}

namespace {

// Runs a tool to its end in the given folder. A program that cannot start, takes over 30 seconds
// or exits with a nonzero code gives false, with its combined output logged.
bool run(const QString& program, const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(u' ') << process.readAll();
        return false;
    }
    return true;
}

} // namespace

TestUpdateServer::TestUpdateServer() = default;

TestUpdateServer::~TestUpdateServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Makes a CA, a server key with its request, and a server certificate signed by that CA, then
// launches the server with them. The steps depend on each other's files in the certificate folder,
// so the first failure ends the start.
bool TestUpdateServer::start()
{
    const QString dir = m_certificates.path();
    QFile extensions(dir + QStringLiteral("/server.ext"));
    if (!extensions.open(QIODevice::WriteOnly)) return false;
    extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                     "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
    extensions.close();
    const QString openssl = QStringLiteral("openssl");
    if (!run(openssl,
             {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
              QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
              QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem"),
              QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
              QStringLiteral("/CN=Update Test CA")},
             dir) ||
        !run(openssl,
             {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
              QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
              QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("server.csr"),
              QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
             dir) ||
        !run(openssl,
             {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
              QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
              QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.pem"),
              QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")},
             dir)) {
        return false;
    }
    // Errors go to the test's own output, leaving standard output for the port number alone.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("python3"),
                    {QStringLiteral(ORVESSA_SUPPORT "/update_server.py"), m_files.path(),
                     dir + QStringLiteral("/server.pem"), dir + QStringLiteral("/server.key")});
    if (!m_process.waitForStarted(10000)) return false;
    QByteArray line;
    // The port is expected as the first line, which may arrive in pieces. The loop gives it about
    // 10 seconds; without a number the port becomes 0 and the start fails.
    for (int i = 0; i < 100 && !line.contains('\n'); ++i) {
        m_process.waitForReadyRead(100);
        line += m_process.readAllStandardOutput();
    }
    m_port = line.trimmed().toInt();
    return m_port > 0;
}

QSslConfiguration TestUpdateServer::trustingConfiguration() const
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // The CA file exists only after start() has run. Just the returned copy gets the extra
    // certificate; the default configuration stays as it was.
    ssl.addCaCertificates(m_certificates.filePath(QStringLiteral("ca.pem")));
    return ssl;
}

void TestUpdateServer::put(const QString& name, const QByteArray& bytes) const
{
    const QString path = m_files.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // On failure this marks the running test as failed and returns from this helper only; the
    // caller carries on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void TestUpdateServer::publish(const TestSigningKey& feedKey, const QString& version, const QByteArray& archive,
                               const QString& archiveURL, const QByteArray& archiveSignature, qint64 length,
                               const QString& minimumSystem) const
{
    // The stored name depends on the version alone, while archiveURL goes into the feed unchanged,
    // so the two need not agree. The signature and a length of 0 or more are also taken as given,
    // which lets a feed disagree with its archive; a negative length means the real size.
    put(QStringLiteral("orvessa-%1.tar").arg(version), archive);
    QByteArray feed = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<appcast>\n  <item>\n";
    feed += "    <version>" + version.toUtf8() + "</version>\n";
    feed += "    <displayVersion>" + version.toUtf8() + "</displayVersion>\n";
    if (!minimumSystem.isEmpty()) feed += "    <minimumSystem>" + minimumSystem.toUtf8() + "</minimumSystem>\n";
    feed += "    <notes>修复了若干问题。\n提升了稳定性。</notes>\n";
    feed += "    <url>" + archiveURL.toUtf8() + "</url>\n";
    feed += "    <length>" + QByteArray::number(length < 0 ? archive.size() : length) + "</length>\n";
    feed += "    <signature>" + archiveSignature.toBase64() + "</signature>\n  </item>\n</appcast>\n";
    put(QStringLiteral("appcast.xml"), feed);
    // The signature covers the exact bytes stored as the feed, so any later change to them needs a
    // new signature.
    put(QStringLiteral("appcast.xml.sig"), feedKey.sign(feed).toBase64() + "\n");
}

TestInstallation::TestInstallation(const QString& version)
{
    const QString folder = root() + QLatin1Char('/') + version + QStringLiteral("/bin");
    QDir().mkpath(folder);
    QFile program(folder + QStringLiteral("/orvessa"));
    if (program.open(QIODevice::WriteOnly)) program.write(standInProgram(version));
    program.close();
    // A newly written file is not executable, so the owner's run permission has to be added.
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The link target is the bare version name, relative to the root, so it resolves to the
    // version folder beside the link.
    QFile::link(version, root() + QStringLiteral("/current"));
}

QString TestInstallation::current() const
{
    // Qt returns the target as an absolute path; its last part is the version, such as 1.0.0.
    // Without a link the result is empty.
    return QFile::symLinkTarget(root() + QStringLiteral("/current")).section(u'/', -1);
}

QStringList TestInstallation::entries() const
{
    // Hidden and System bring in dot-named leftovers and dangling links too. A fresh installation
    // of 1.0.0 lists 1.0.0 and current.
    QStringList names = QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    names.sort();
    return names;
}

// Both version entries get the same value, and signed feeds and verification before extraction are
// switched on.
InfoDictionary updateInfo(const QString& feed, const QString& publicKey, const QString& version)
{
    QVariantMap values;
    values.insert(QString::fromLatin1(InfoDictionary::shortVersionKey), version);
    values.insert(QString::fromLatin1(Updater::versionKey), version);
    values.insert(QString::fromLatin1(Updater::feedKey), feed);
    values.insert(QString::fromLatin1(Updater::publicKeyKey), publicKey);
    values.insert(QString::fromLatin1(Updater::requireSignedFeedKey), true);
    values.insert(QString::fromLatin1(Updater::verifyBeforeExtractionKey), true);
    values.insert(QString::fromLatin1(Updater::failureExpirationKey), 0);
    return InfoDictionary(values);
}
