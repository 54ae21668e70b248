#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// A failure of the cloud database, told by a numeric code. The codes are those of the cloud service the sync
// engine was designed against, so its error texts can be chosen by code.
class CloudError : public std::exception {
public:
    enum Code {
        internalError = 1,
        networkUnavailable = 3,     // no route to the server: refused, host unknown, network down
        networkFailure = 4,         // the connection broke or timed out
        badContainer = 5,           // the server address is unusable (for instance plain HTTP to another machine)
        serviceUnavailable = 6,     // 502, 503, 504
        requestRateLimited = 7,     // 429
        notAuthenticated = 9,       // 401
        permissionFailure = 10,     // 403
        unknownItem = 11,           // 404 of a document
        invalidArguments = 12,      // other 4xx
        serverRecordChanged = 14,   // 409, 412: the conditional save lost
        serverRejectedRequest = 15, // other answers the client cannot use
        zoneBusy = 23,
        quotaExceeded = 25, // 507
        zoneNotFound = 26,  // 404 of the user's database
        limitExceeded = 27, // 413, or a reply above the size the client accepts
    };

    explicit CloudError(int code, QString detail = {});

    int code() const { return m_code; }
    // A technical description for diagnostics; never shown to the user and never holding a secret.
    QString detail() const { return m_detail; }
    const char* what() const noexcept override { return m_what.constData(); }

    // The code for an HTTP error status; the body tells a missing document from a missing database.
    static int codeForHttpStatus(int status, const QByteArray& body = {});

private:
    int m_code;
    QString m_detail;
    QByteArray m_what;
};
