#include "platform/CloudReplies.h"

#include "platform/CloudError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject jsonObject(const QByteArray& body, const char* what)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw CloudError(CloudError::serverRejectedRequest,
                         QStringLiteral("unreadable answer to %1").arg(QLatin1StringView(what)));
    return document.object();
}

} // namespace

namespace CloudReplies {

std::optional<AccountSettings> accountSettings(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue server = object.value(QLatin1StringView("server"));
    const QJsonValue user = object.value(QLatin1StringView("user"));
    if (!server.isString() || !user.isString() || user.toString().isEmpty()) return std::nullopt;
    const QUrl url(server.toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1StringView("https") && scheme != QLatin1StringView("http")) || !url.userInfo().isEmpty() ||
        url.hasQuery() || url.hasFragment())
        return std::nullopt;
    return AccountSettings{url, user.toString()};
}

QJsonValue sessionUser(const QByteArray& body)
{
    return jsonObject(body, "_session").value(QLatin1StringView("userCtx")).toObject().value(QLatin1StringView("name"));
}

QString serverUuid(const QByteArray& body)
{
    return jsonObject(body, "server").value(QLatin1StringView("uuid")).toString();
}

void readRecord(const QByteArray& body, CloudRecord& record)
{
    const QJsonObject document = jsonObject(body, "record");
    const QJsonValue rev = document.value(QLatin1StringView("_rev"));
    if (rev.isString()) record.changeTag = rev.toString();
    record.conflicts.clear();
    for (const QJsonValue conflict : document.value(QLatin1StringView("_conflicts")).toArray())
        if (conflict.isString() && !conflict.toString().isEmpty() && conflict.toString() != record.changeTag)
            record.conflicts.append(conflict.toString());
    record.conflicts.sort();
    record.conflicts.removeDuplicates();
    // {"start": N, "ids": [newest, ..., oldest]} names the revisions N-newest, (N-1)-..., ...
    record.history.clear();
    const QJsonObject revisions = document.value(QLatin1StringView("_revisions")).toObject();
    const double start = revisions.value(QLatin1StringView("start")).toDouble(-1);
    const QJsonArray ids = revisions.value(QLatin1StringView("ids")).toArray();
    if (start >= 1 && start < 1.0e9 && start == double(qint64(start))) {
        qint64 generation = qint64(start);
        for (const QJsonValue id : ids) {
            if (!id.isString() || generation < 1) break;
            record.history.append(QString::number(generation--) + QLatin1Char('-') + id.toString());
        }
    }
    const QJsonObject attachments = document.value(QLatin1StringView("_attachments")).toObject();
    for (auto it = attachments.begin(); it != attachments.end(); ++it) {
        const QJsonValue length = it.value().toObject().value(QLatin1StringView("length"));
        const double size = length.isDouble() ? length.toDouble() : -1;
        // Only whole, non-negative sizes that fit; anything else counts as unknown.
        const bool whole = size >= 0 && size < 9.0e15 && size == double(qint64(size));
        record.assets.insert(it.key(), whole ? qint64(size) : -1);
    }
}

QString savedRevision(const QByteArray& body, const QString& id)
{
    const QJsonObject answer = jsonObject(body, "save");
    const QJsonValue rev = answer.value(QLatin1StringView("rev"));
    if (answer.value(QLatin1StringView("id")).toString() != id || !rev.isString()) return {};
    return rev.toString();
}

} // namespace CloudReplies
