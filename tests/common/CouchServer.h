#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// A CouchDB-compatible server (tests/support/couch-server.js: express-pouchdb on leveldb) on 127.0.0.1 with an
// admin, users with private databases and a switch for injected faults. Its data lives in a temporary folder
// that survives restart() and is removed with the object. The calls block (they run a local event loop) and
// report failure with a QWARN and false, so a test can QVERIFY them.
//
// A test executable that uses it links orvessa_testsupport and requires the CTest fixture "couchdb", which
// installs the server's npm packages first.
class CouchServer {
public:
    static constexpr const char* adminName = "admin";
    static constexpr const char* adminPassword = "admin-password";

    CouchServer();
    ~CouchServer();
    CouchServer(const CouchServer&) = delete;
    CouchServer& operator=(const CouchServer&) = delete;

    // Starts on a free port, or on the port it had before when restarted.
    bool start();
    void stop();
    bool restart();
    bool running() const;

    // http://127.0.0.1:<port>
    QUrl url() const;
    int port() const { return m_port; }
    QString dataFolder() const { return m_data.path(); }

    // A user with the database "userdb-<hex of the name>" that only this user can read and write.
    bool addUser(const QString& name, const QString& password);
    static QString userDatabase(const QString& name);

    // Faults. A match limits a fault to request paths that contain the text; count to the next N of them.
    bool refuseConnections();
    bool delayRequests(int milliseconds, const QString& match = {});
    bool failRequests(int httpStatus, const QString& match = {}, int count = -1);
    // Answers requests of exactly this path (for instance "/", the server's welcome) with the status.
    bool failPath(int httpStatus, const QString& path, int count = -1);
    // Hostile answers: 200 and then an endless body as fast as the client reads, or one byte every dripMs.
    bool floodRequests(const QString& match, int afterMs = 0);
    bool dripRequests(int dripMs, const QString& match);
    bool clearFault();
    // Requests that reached the server (refused connections do not count).
    int requestCount();

    // Plain HTTP as one user or the admin, for arranging records directly. Returns the status, 0 on a failure.
    struct Answer {
        int status = 0;
        QByteArray body;
        QJsonObject json() const;
    };
    Answer request(const QByteArray& verb, const QString& path, const QString& user, const QString& password,
                   const QByteArray& body = {}, const QByteArray& contentType = {});
    Answer adminRequest(const QByteArray& verb, const QString& path, const QByteArray& body = {},
                        const QByteArray& contentType = {});

private:
    bool control(const QByteArray& verb, const QString& path, const QJsonObject& body, QByteArray* answer = nullptr);

    QTemporaryDir m_data;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    int m_controlPort = 0;
};
