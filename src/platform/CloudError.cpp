#include "platform/CloudError.h"

#include <QJsonDocument>
#include <QJsonObject>

CloudError::CloudError(int code, QString detail)
    : m_code(code)
    , m_detail(std::move(detail))
    , m_what(QByteArrayLiteral("cloud error ") + QByteArray::number(code) +
             (m_detail.isEmpty() ? QByteArray() : QByteArrayLiteral(": ") + m_detail.toUtf8()))
{
}

int CloudError::codeForHttpStatus(int status, const QByteArray& body)
{
    switch (status) {
    case 401: return notAuthenticated;
    case 403: return permissionFailure;
    case 404: {
        // CouchDB answers "missing" or "deleted" for a document; anything else means the database is not there.
        const QString reason = QJsonDocument::fromJson(body).object().value(QLatin1StringView("reason")).toString();
        return reason == QLatin1StringView("missing") || reason == QLatin1StringView("deleted") ? unknownItem
                                                                                                : zoneNotFound;
    }
    case 409:
    case 412: return serverRecordChanged;
    case 413: return limitExceeded;
    case 429: return requestRateLimited;
    case 502:
    case 503:
    case 504: return serviceUnavailable;
    case 507: return quotaExceeded;
    default: return status >= 400 && status < 500 ? invalidArguments : serverRejectedRequest;
    }
}
