#pragma once

#include "platform/InfoDictionary.h"
#include "platform/UpdateUserDriver.h"

#include <QByteArray>
#include <QProcess>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A throwaway Ed25519 key pair.
class TestSigningKey {
public:
    TestSigningKey();
    ~TestSigningKey();
    QString publicKeyBase64() const;
    QByteArray sign(const QByteArray& message) const;

private:
    void* m_key;
};

// Writes ustar archives entry by entry, names taken as given.
class TarWriter {
public:
    TarWriter& file(const QByteArray& name, const QByteArray& content, int mode = 0644);
    TarWriter& folder(const QByteArray& name);
    TarWriter& link(const QByteArray& name, const QByteArray& target);
    TarWriter& hardLink(const QByteArray& name, const QByteArray& target);
    QByteArray finish() const;

private:
    void header(const QByteArray& name, char type, qint64 size, int mode, const QByteArray& link = {});
    QByteArray m_data;
};

// A program standing in for a new version: writes its version and arguments to $ORVESSA_TEST_MARKER.
QByteArray standInProgram(const QString& version);
// A complete archive of a version: bin/orvessa and a small library folder with a link.
QByteArray versionArchive(const QString& version);

// The publisher's HTTPS server on 127.0.0.1 with a test CA; serves the files of `folder()`.
class TestUpdateServer {
public:
    TestUpdateServer();
    ~TestUpdateServer();
    bool start();
    int port() const { return m_port; }
    QString folder() const { return m_files.path(); }
    QString base() const { return QStringLiteral("https://127.0.0.1:%1/").arg(m_port); }
    // The client side: the system's certificates plus the test CA.
    QSslConfiguration trustingConfiguration() const;
    void put(const QString& name, const QByteArray& bytes) const;
    // appcast.xml and appcast.xml.sig for one item; the archive under archiveName.
    void publish(const TestSigningKey& feedKey, const QString& version, const QByteArray& archive,
                 const QString& archiveURL, const QByteArray& archiveSignature, qint64 length = -1,
                 const QString& minimumSystem = {}) const;

private:
    QTemporaryDir m_certificates;
    QTemporaryDir m_files;
    QProcess m_process;
    int m_port = 0;
};

// A user-level install folder: <root>/<version>/bin/orvessa and <root>/current.
struct TestInstallation {
    QTemporaryDir dir;
    explicit TestInstallation(const QString& version);
    QString root() const { return dir.filePath(QStringLiteral("lib/orvessa")); }
    QString program(const QString& version) const
    {
        return root() + QLatin1Char('/') + version + QStringLiteral("/bin/orvessa");
    }
    QString current() const;
    // The folders inside the root, sorted.
    QStringList entries() const;
};

InfoDictionary updateInfo(const QString& feed, const QString& publicKey,
                          const QString& version = QStringLiteral("1.0.0"));

// Answers the updater's windows as a user would: install (or postpone) at once.
class AnsweringUserDriver : public UpdateUserDriver {
public:
    bool install = true;
    int offers = 0;
    qint64 lastReceived = -1;
    bool installing = false;
    void showUpdateFound(const UpdateItem&, std::function<void(bool)> reply) override
    {
        ++offers;
        reply(install);
    }
    void showDownloadProgress(qint64 received, qint64, std::function<void()>) override { lastReceived = received; }
    void showPreparing(std::function<void()>) override {}
    void showInstalling() override { installing = true; }
    void dismiss() override {}
};
