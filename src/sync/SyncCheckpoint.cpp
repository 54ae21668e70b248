/*
 * Turns a checkpoint into JSON text and back. Encoding writes the four keys in a fixed order;
 * decoding checks the syntax, then the type of each value, then the Base64, and fills a checkpoint
 * only after all three hold, so a caller gets a complete checkpoint or a JsonReadError.
 */
#include "sync/SyncCheckpoint.h"

#include "vault/JsonWriter.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

QByteArray SyncCheckpoint::encode() const
{
    JsonWriter w;
    w.beginObject();
    w.key("enabled");
    w.boolean(enabled);
    w.key("account");
    w.string(account);
    w.key("baseline");
    // Base64 carries the binary vault bytes through JSON text: three bytes become four characters,
    // so 300 bytes take 400.
    w.string(QString::fromLatin1(baseline.toBase64()));
    w.key("date");
    w.number(date);
    w.endObject();
    return w.take();
}

SyncCheckpoint SyncCheckpoint::decode(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw JsonReadError(QStringLiteral("the checkpoint is not a JSON object"));
    const QJsonObject object = document.object();
    const QJsonValue enabled = object.value(QLatin1String("enabled"));
    const QJsonValue account = object.value(QLatin1String("account"));
    const QJsonValue baseline = object.value(QLatin1String("baseline"));
    const QJsonValue date = object.value(QLatin1String("date"));
    // A missing key gives an undefined QJsonValue, which fails its type test just as a wrong type
    // does.
    if (!enabled.isBool() || !account.isString() || !baseline.isString() || !date.isDouble())
        throw JsonReadError(QStringLiteral("the checkpoint lacks a key or has a value of another type"));
    const std::optional<QByteArray> bytes = VaultCrypto::decodeBase64Strict(baseline.toString().toLatin1());
    if (!bytes) throw JsonReadError(QStringLiteral("the checkpoint's baseline is not Base64"));
    SyncCheckpoint checkpoint;
    checkpoint.enabled = enabled.toBool();
    checkpoint.account = account.toString();
    checkpoint.baseline = *bytes;
    checkpoint.date = date.toDouble();
    return checkpoint;
}
