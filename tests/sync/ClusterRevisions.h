#pragma once

#include "CouchServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUuid>

// The vault record's path on the server.
inline QString vaultRecordPath(const QString& user,
                               const QString& container = QStringLiteral("iCloud.cn.corvane.orvessa"))
{
    return QStringLiteral("/%1/%2:OrvessaEncryptedVault:primary-vault-v1")
        .arg(CouchServer::userDatabase(user), container);
}

// Stores `bytes` as a revision of the user's vault record that continues `parent`, whatever the server holds now,
// the way replication between the nodes of a cluster stores a write that another node accepted (new_edits:
// false). When the record moved on from `parent` meanwhile, the two revisions conflict. Returns the new revision,
// or an empty text when the server refused.
inline QString writeRevisionAfter(CouchServer& server, const QString& user, const QString& password,
                                  const QString& parent, const QByteArray& bytes,
                                  const QString& container = QStringLiteral("iCloud.cn.corvane.orvessa"))
{
    const qsizetype dash = parent.indexOf(QLatin1Char('-'));
    const int generation = parent.left(dash).toInt() + 1;
    const QString hash = QString::fromLatin1(QUuid::createUuid().toRfc4122().toHex());
    const QString revision = QStringLiteral("%1-%2").arg(generation).arg(hash);
    const QString id = vaultRecordPath(user, container).section(QLatin1Char('/'), 2);
    const QJsonObject document{
        {"_id", id},
        {"_rev", revision},
        {"_revisions", QJsonObject{{"start", generation}, {"ids", QJsonArray{hash, parent.mid(dash + 1)}}}},
        {"_attachments",
         QJsonObject{{"encryptedVault", QJsonObject{{"content_type", "application/octet-stream"},
                                                    {"data", QString::fromLatin1(bytes.toBase64())}}}}}};
    const QByteArray body =
        QJsonDocument(QJsonObject{{"docs", QJsonArray{document}}, {"new_edits", false}}).toJson(QJsonDocument::Compact);
    const CouchServer::Answer answer =
        server.request("POST", QStringLiteral("/%1/_bulk_docs").arg(CouchServer::userDatabase(user)), user, password,
                       body, "application/json");
    if (answer.status != 201 && answer.status != 202) {
        qWarning("writeRevisionAfter: %d %s", answer.status, answer.body.constData());
        return {};
    }
    return revision;
}

// The revisions the server keeps in conflict with the vault record's current one.
inline QStringList conflictingRevisions(CouchServer& server, const QString& user, const QString& password,
                                        const QString& container = QStringLiteral("iCloud.cn.corvane.orvessa"))
{
    const CouchServer::Answer answer =
        server.request("GET", vaultRecordPath(user, container) + QStringLiteral("?conflicts=true"), user, password);
    QStringList revisions;
    for (const QJsonValue v : answer.json().value(QLatin1StringView("_conflicts")).toArray())
        revisions.append(v.toString());
    return revisions;
}
