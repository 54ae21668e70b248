#pragma once

#include "platform/CloudAccount.h"
#include "platform/CloudRecord.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QNetworkAccessManager>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// The signed-in account's state, in the numbering of the cloud service the sync engine was designed against.
enum class CloudAccountStatus {
    couldNotDetermine = 0,
    available = 1,
    restricted = 2,
    noAccount = 3,
    temporarilyUnavailable = 4
};

// A small client of the CouchDB HTTP API that stands in for the cloud service's private database.
//
// The private database of a user is the user's own CouchDB database, named like CouchDB's per-user databases:
// "userdb-" followed by the lowercase hex of the user name's UTF-8 bytes (created by the server with
// couch_peruser, or by its administrator, readable only by that user). A record is the document
// "<container>:<record type>:<record name>", so the container identifier keeps this application's record apart
// from other applications' in the same database. A record's asset is stored as a standalone attachment, so a save
// is one atomic, conditional request: the document's revision is the change tag, and a 409 means it moved on.
//
// Requests use HTTP basic authentication over HTTPS; plain HTTP is refused except to this machine (127.0.0.1,
// localhost, ::1). Failures are thrown as CloudError; the client retries nothing and follows no redirect.
// All calls run on the thread that owns the object.
class CloudDatabase {
public:
    struct Options {
        // A request fails when no byte moves for this long.
        std::chrono::milliseconds timeout{30000};
        // A request also fails, like a timeout, when it has not ended after `timeout` plus the time the allowed
        // size takes at this rate (the larger of the accepted answer and the uploaded file).
        qint64 minimumBytesPerSecond = 32 * 1024;
        // The largest JSON answer that is read.
        qint64 maximumReplyBytes = 1024 * 1024;
    };

    CloudDatabase(QString containerIdentifier, std::shared_ptr<CloudAccount> account, Options options);
    CloudDatabase(QString containerIdentifier, std::shared_ptr<CloudAccount> account);
    ~CloudDatabase();
    CloudDatabase(const CloudDatabase&) = delete;
    CloudDatabase& operator=(const CloudDatabase&) = delete;

    QString containerIdentifier() const { return m_container; }
    static QString userDatabaseName(const QString& user);
    QString documentID(const QString& recordType, const QString& recordName) const;

    // available when an account is configured and the server accepts its name and password; noAccount when no
    // account or no password is stored. Throws CloudError (notAuthenticated for a rejected password).
    QCoro::Task<CloudAccountStatus> accountStatus();
    // The name of the signed-in user's record: the server's uuid (its address when it has none) and the user name,
    // which also names the user's database; stable for the same account on every device and every node of a
    // cluster. Throws CloudError, also when the server's identity cannot be read this time.
    QCoro::Task<QString> userRecordName();
    // The record without its asset bytes, with the revisions that conflict with it; or the record at `revision`,
    // with its history of revisions when asked. Throws CloudError (unknownItem when there is none, or when the
    // server no longer keeps that revision).
    QCoro::Task<CloudRecord> fetchRecord(QString recordType, QString recordName, QString revision = {},
                                         bool withHistory = false);
    // The bytes of the record's asset at the record's change tag. Throws CloudError (limitExceeded above
    // maximumBytes).
    QCoro::Task<QByteArray> fetchAsset(CloudRecord record, QString field, qint64 maximumBytes);
    // Stores the file's bytes as the record's asset: replaces it when the server still holds the record's change
    // tag, creates the record when it has none. Returns the saved record, or nothing when the server's answer does
    // not describe it. Throws CloudError (serverRecordChanged when the record moved on or already exists).
    QCoro::Task<std::optional<CloudRecord>> saveRecord(CloudRecord record, QString field, QString assetFile);
    // Ends these leaf revisions of the record in one request (_bulk_docs); a revision that is already gone or
    // replaced is left as it is. Throws CloudError when the request as a whole fails.
    QCoro::Task<void> deleteRevisions(QString recordType, QString recordName, QStringList revisions);

private:
    struct Reply;
    QCoro::Task<CloudCredentials> requireCredentials();
    // Sends the upload file's bytes, else the JSON body when it is not null.
    QCoro::Task<Reply> send(const CloudCredentials& credentials, QByteArray verb, QStringList path,
                            QList<std::pair<QString, QString>> query, QString uploadFile, qint64 maximumBytes,
                            QByteArray jsonBody = {});

    QString m_container;
    std::shared_ptr<CloudAccount> m_account;
    Options m_options;
    std::unique_ptr<QNetworkAccessManager> m_network;
};
