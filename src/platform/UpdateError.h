#pragma once

#include <QString>
#include <QVariantMap>

// An error of an update cycle: a domain, a code, a description and extra information (the updater puts the
// reason of a "no update" answer under reasonKey).
struct UpdateError {
    static constexpr const char* updaterDomain = "cn.corvane.orvessa.updater";
    static constexpr const char* reasonKey = "reason";

    // Codes of the updater's own domain.
    enum Code {
        noUpdate = 1001,
        feedUnreachable = 2001,
        feedInvalid = 2002,
        feedSignature = 2003,
        insecureAddress = 2004,
        downloadFailed = 3001,
        archiveLength = 3002,
        archiveSignature = 3003,
        archiveInvalid = 4001,
        installFailed = 4002,
        relaunchFailed = 4003,
        installationCancelled = 4007,
    };
    // Reasons of a noUpdate error.
    enum Reason {
        reasonNothingNewer = 0,
        reasonNewestInstalled = 1,
        reasonSystemTooOld = 2,
    };

    QString domain;
    int code = 0;
    QString description;
    QVariantMap userInfo;

    static UpdateError updater(int code, QString description, QVariantMap userInfo = {})
    {
        return UpdateError{QString::fromLatin1(updaterDomain), code, std::move(description), std::move(userInfo)};
    }
    bool isUpdater(int c) const { return domain == QLatin1String(updaterDomain) && code == c; }
};
