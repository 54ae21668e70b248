#pragma once

#include "platform/CloudRecord.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

// Readers of the bytes that come from outside: the server's answers and the account file. They never throw
// anything but CloudError, and only where noted.
namespace CloudReplies {

struct AccountSettings {
    QUrl server;
    QString user;
    bool operator==(const AccountSettings&) const = default;
};

// {"server": "https://...", "user": "..."}; nothing for anything else.
std::optional<AccountSettings> accountSettings(const QByteArray& json);

// The user name of a /_session answer: a string, or null when the server took no credentials; undefined when the
// answer does not say. Throws CloudError (serverRejectedRequest) for an answer that is not a JSON object.
QJsonValue sessionUser(const QByteArray& body);

// The server's uuid from its welcome answer, or an empty text when it gives none. Throws CloudError
// (serverRejectedRequest) for an answer that is not a JSON object.
QString serverUuid(const QByteArray& body);

// Fills the change tag, asset sizes, conflicting revisions and revision history of `record` from a document. Throws
// CloudError (serverRejectedRequest) for an answer that is not a JSON object.
void readRecord(const QByteArray& body, CloudRecord& record);

// The new change tag from the answer to a save of document `id`; empty when the answer does not describe it.
// Throws CloudError (serverRejectedRequest) for an answer that is not a JSON object.
QString savedRevision(const QByteArray& body, const QString& id);

} // namespace CloudReplies
