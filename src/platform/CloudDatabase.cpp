/*
 * Talks to a CouchDB server for the signed-in account: it checks the session and reads, saves and
 * deletes document revisions in the user's own database. The public operations that contact the
 * server fetch credentials anew, build path segments and query parameters, and await send, which
 * enforces the scheme, size and time limits. Transport failures leave send as exceptions, while
 * HTTP error statuses come back as a Reply that the caller checks and passes to failWithStatus. A
 * record's changeTag goes out as the rev parameter of asset reads and saves, and a successful save
 * puts the new revision in its place.
 */
#include "platform/CloudDatabase.h"

#include "platform/CloudError.h"
#include "platform/CloudReplies.h"
#include "vault/VaultError.h"
#include "vault/VaultText.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

// An answer that arrived, whatever its HTTP status; a 404 is a Reply too, so callers must compare
// status before they parse body.
struct CloudDatabase::Reply {
    int status = 0;
    QByteArray body;
};

namespace {

// Leaves deletion to the event loop: the coroutine can be resumed from within a signal of the
// reply, where deleting it directly would destroy the object that is still emitting.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

bool isThisMachine(const QString& host)
{
    const QString h = host.toLower();
    return h == QLatin1StringView("localhost") || h == QLatin1StringView("127.0.0.1") || h == QLatin1StringView("::1");
}

// The server's address without credentials, query, fragment or trailing slashes.
QString serverKey(const QUrl& server)
{
    QString key =
        server.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
    // Makes addresses that end in /couch and /couch// give the same key, so userRecordName does
    // not depend on how the address was typed.
    while (key.endsWith(QLatin1Char('/')))
        key.chop(1);
    return key;
}

// Encodes each segment by itself, so a slash inside one cannot split the path: base path /couch/
// with the segments a and b/c gives /couch/a/b%2Fc. Without a base path or segments the result is
// the root, "/".
QUrl endpoint(const QUrl& server, const QStringList& segments, const QList<std::pair<QString, QString>>& query)
{
    QUrl url = server.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    for (const QString& segment : segments)
        path += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(segment));
    if (path.isEmpty()) path = QStringLiteral("/");
    // The path is already encoded. The default DecodedMode would encode its percent signs again
    // and turn %2F into %252F.
    url.setPath(path, QUrl::TolerantMode);
    if (!query.isEmpty()) {
        QUrlQuery q;
        // QUrlQuery leaves a plus sign as it is, and servers commonly read that as a space;
        // encoding first sends it as %2B.
        for (const auto& [key, value] : query)
            q.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)),
                           QString::fromLatin1(QUrl::toPercentEncoding(value)));
        url.setQuery(q);
    }
    return url;
}

// networkUnavailable is kept for failures to reach the server or proxy at all. A failed TLS
// handshake shares badContainer with the addresses that send refuses because of their scheme.
int codeForNetworkError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError: return CloudError::networkUnavailable;
    case QNetworkReply::SslHandshakeFailedError: return CloudError::badContainer;
    default:
        // Timeouts (the transfer timeout cancels the reply), broken connections, redirect loops.
        return CloudError::networkFailure;
    }
}

[[noreturn]] void failWithStatus(int status, const QByteArray& body, const char* what)
{
    // The code is chosen from the status and the whole body; the message quotes at most the first
    // 200 bytes.
    throw CloudError(CloudError::codeForHttpStatus(status, body),
                     QStringLiteral("HTTP %1 for %2: %3")
                         .arg(status)
                         .arg(QLatin1StringView(what), QString::fromUtf8(body.left(200))));
}

// How much of an answer Qt may hold unread; the body is collected from it on every readyRead.
constexpr qint64 readChunkBytes = 64 * 1024;

const QString sessionPath = QStringLiteral("_session");
const QByteArray getVerb = QByteArrayLiteral("GET");
const QByteArray putVerb = QByteArrayLiteral("PUT");
const QString revKey = QStringLiteral("rev");
const QList<std::pair<QString, QString>> noQuery;
const QString noFile;

} // namespace

CloudDatabase::CloudDatabase(QString containerIdentifier, std::shared_ptr<CloudAccount> account, Options options)
    : m_container(std::move(containerIdentifier))
    , m_account(std::move(account))
    , m_options(options)
    , m_network(std::make_unique<QNetworkAccessManager>())
{
}

CloudDatabase::CloudDatabase(QString containerIdentifier, std::shared_ptr<CloudAccount> account)
    : CloudDatabase(std::move(containerIdentifier), std::move(account), Options{})
{
}

CloudDatabase::~CloudDatabase() = default;

QString CloudDatabase::userDatabaseName(const QString& user)
{
    // The naming scheme of CouchDB's per-user databases: "alice" gives userdb-616c696365. Two hex
    // digits per UTF-8 byte keep different names apart and leave only characters that a database
    // name may contain.
    return QStringLiteral("userdb-") + QString::fromLatin1(user.toUtf8().toHex());
}

QString CloudDatabase::documentID(const QString& recordType, const QString& recordName) const
{
    // Container c, type t and name n give "c:t:n". The result is not URL-encoded: endpoint does
    // that for paths, while deleteRevisions puts it into JSON as it stands.
    return m_container + QLatin1Char(':') + recordType + QLatin1Char(':') + recordName;
}

QCoro::Task<CloudCredentials> CloudDatabase::requireCredentials()
{
    // Keeps the account alive across the suspension, independent of this object.
    std::shared_ptr<CloudAccount> account = m_account;
    std::optional<CloudCredentials> credentials = co_await account->credentials();
    if (!credentials) throw CloudError(CloudError::notAuthenticated, QStringLiteral("no account is signed in"));
    co_return *credentials;
}

// Runs one request from address check to collected body. credentials is a reference that must stay
// valid until the awaited call ends, so callers keep it in a local; the other arguments are copied
// into the coroutine frame. An empty uploadFile and a null jsonBody both mean that there is
// nothing to send.
QCoro::Task<CloudDatabase::Reply> CloudDatabase::send(const CloudCredentials& credentials, QByteArray verb,
                                                      QStringList path, QList<std::pair<QString, QString>> query,
                                                      QString uploadFile, qint64 maximumBytes, QByteArray jsonBody)
{
    // Checked before the Authorization header exists, because Basic authentication merely encodes
    // the password in base64 and relies on TLS to hide it.
    const QString scheme = credentials.server.scheme().toLower();
    if (scheme == QLatin1StringView("http")) {
        if (!isThisMachine(credentials.server.host()))
            throw CloudError(CloudError::badContainer, QStringLiteral("plain HTTP is allowed only to this machine"));
    } else if (scheme != QLatin1StringView("https")) {
        throw CloudError(CloudError::badContainer, QStringLiteral("the server address is not an HTTPS address"));
    }

    QNetworkRequest request(endpoint(credentials.server, path, query));
    // Ends a transfer on which no bytes move for this long; the overall timer below limits the
    // total time.
    request.setTransferTimeout(int(m_options.timeout.count()));
    // Redirects are not followed, so the credentials go to no address but the configured one. A
    // 3xx answer returns as an ordinary status, which the callers reject.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // HTTP/1.1, which CouchDB speaks: the read buffer size below bounds what such a transfer holds, while HTTP/2
    // (which a proxy in front of it may offer) buffers by its own flow-control windows.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Revisions and session state must come from the server itself; an old cached answer could
    // carry a revision that has since been replaced.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // A session cookie would outlive a change of account; every request carries its own credentials.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QByteArray secret = (credentials.user + QLatin1Char(':') + credentials.password).toUtf8();
    QByteArray authorization = QByteArrayLiteral("Basic ") + secret.toBase64();
    VaultText::wipe(secret);
    request.setRawHeader("Authorization", authorization);
    VaultText::wipe(authorization);
    request.setRawHeader("Accept", "application/json");
    // Sealed vaults do not compress; plain transfers keep the size checks exact.
    request.setRawHeader("Accept-Encoding", "identity");

    // The network manager reads from this file while it sends, so the file must stay open until
    // the reply has finished; the coroutine frame holds it that long.
    std::unique_ptr<QFile> upload;
    if (!uploadFile.isEmpty()) {
        upload = std::make_unique<QFile>(uploadFile);
        if (!upload->open(QIODevice::ReadOnly))
            throw FileSystemError(QStringLiteral("无法读取要上传的文件：%1").arg(upload->errorString()));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
        request.setHeader(QNetworkRequest::ContentLengthHeader, upload->size());
    }
    // Tests for null rather than empty, so an empty but non-null body still goes out as JSON. If
    // both are given, the upload wins.
    if (!upload && !jsonBody.isNull())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* raw = upload               ? m_network->sendCustomRequest(request, verb, upload.get())
                         : !jsonBody.isNull() ? m_network->sendCustomRequest(request, verb, jsonBody)
                                              : m_network->sendCustomRequest(request, verb);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(raw);
    // Qt's network thread stops reading from the socket once this much waits unread, so a server that sends more
    // than allowed fills at most this buffer before the answer is cut off below.
    raw->setReadBufferSize(readChunkBytes);

    struct Progress {
        QByteArray body;
        bool tooLarge = false;
        bool overdue = false;
    };
    // Shared with the callbacks because they are tied to raw, whose deferred deletion can come
    // after this coroutine frame has gone.
    auto progress = std::make_shared<Progress>();
    // Records the reason before aborting, because abort emits finished at once and may resume the
    // code after co_await, which reads these flags. The first reason stands; later calls do
    // nothing.
    const auto stop = [raw, progress](bool& reason) {
        if (progress->tooLarge || progress->overdue) return;
        reason = true;
        raw->abort();
    };
    const auto take = [raw, progress, maximumBytes, stop] {
        if (progress->tooLarge || progress->overdue) return;
        const qint64 available = raw->bytesAvailable();
        if (available <= 0) return;
        const qint64 held = progress->body.size();
        // Compared before reading, so the body cannot grow past the limit: with a maximum of
        // 100000, 65536 held and 40000 waiting make 105536, and the request is aborted. Exactly
        // the maximum is still accepted.
        if (held + available > maximumBytes) {
            stop(progress->tooLarge);
            return;
        }
        // One buffer of the largest accepted size: pages the answer never reaches cost nothing, and no copies are
        // left behind by growing it.
        if (progress->body.capacity() == 0) {
            // The announced length is only a hint: if it says 10 while 4096 bytes already wait,
            // 4096 are reserved. The size check above ensures that the lower bound does not exceed
            // the upper one, as std::clamp requires.
            const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
            progress->body.reserve(length.isValid() ? std::clamp(length.toLongLong(), held + available, maximumBytes)
                                                    : maximumBytes);
        }
        // Makes room for all waiting bytes, then trims to what read delivered; its -1 for an error
        // counts as zero bytes.
        progress->body.resize(held + available);
        const qint64 read = raw->read(progress->body.data() + held, available);
        progress->body.resize(held + std::max<qint64>(read, 0));
    };
    // Refuses an oversized answer by its announced length, before its body is collected. Without a
    // Content-Length, the running count in take decides.
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, progress, maximumBytes, stop] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maximumBytes) stop(progress->tooLarge);
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, take);

    // The idle timeout alone lets a server that drips a byte now and then hold the request for ever.
    const qint64 allowed = std::max(maximumBytes, upload ? upload->size() : qint64(jsonBody.size()));
    // The time limit grows with the larger of the accepted answer and the data sent: 1,000,000
    // bytes at a minimum of 50,000 per second add 20,000 ms to the base timeout. Raising the rate
    // to at least 1 avoids a division by zero.
    const auto deadline =
        m_options.timeout +
        std::chrono::milliseconds(allowed * 1000 / std::max<qint64>(1, m_options.minimumBytesPerSecond));
    QTimer overall;
    overall.setSingleShot(true);
    overall.setTimerType(Qt::CoarseTimer);
    QObject::connect(&overall, &QTimer::timeout, raw, [progress, stop] { stop(progress->overdue); });
    overall.start(deadline);

    co_await raw;
    overall.stop();
    // Collects what is still buffered when the reply finishes; without it the end of the body
    // could be missing. It can still find the answer too large, so the flags are examined only
    // afterwards.
    take();

    // The flags come before raw->error(), since an abort of our own shows up there merely as a
    // cancelled operation.
    if (progress->tooLarge)
        throw CloudError(CloudError::limitExceeded, QStringLiteral("the answer is larger than accepted"));
    if (progress->overdue)
        throw CloudError(CloudError::networkFailure, QStringLiteral("the request took longer than allowed"));
    const QNetworkReply::NetworkError error = raw->error();
    // Qt numbers its connection and proxy errors below ContentAccessDenied and those derived from
    // an HTTP status from there on. The latter pass, so that a 404 or 409 reaches the caller with
    // its body.
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        throw CloudError(codeForNetworkError(error), raw->errorString());
    // Without an HTTP status the attribute is empty and converts to 0, which the next check
    // rejects.
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An answer that failed after a success status (a cut or undecodable body) is no answer.
    if (status <= 0 || (status < 300 && error != QNetworkReply::NoError))
        throw CloudError(CloudError::serverRejectedRequest, raw->errorString());
    co_return Reply{status, std::move(progress->body)};
}

QCoro::Task<CloudAccountStatus> CloudDatabase::accountStatus()
{
    std::shared_ptr<CloudAccount> account = m_account;
    std::optional<CloudCredentials> credentials = co_await account->credentials();
    // Being signed out is a normal result here, whereas requireCredentials throws for it.
    if (!credentials) co_return CloudAccountStatus::noAccount;
    const QStringList path{sessionPath};
    const Reply reply = co_await send(*credentials, getVerb, path, noQuery, noFile, m_options.maximumReplyBytes);
    if (reply.status != 200) failWithStatus(reply.status, reply.body, "_session");
    // CouchDB reports the authenticated user by name, and null for an anonymous session. Only an
    // exact match with the configured user, including case, gives available; a value that is
    // neither this name nor null gives couldNotDetermine.
    const QJsonValue name = CloudReplies::sessionUser(reply.body);
    if (name.isString() && name.toString() == credentials->user) co_return CloudAccountStatus::available;
    // The server did not take the credentials as this user.
    co_return name.isNull() ? CloudAccountStatus::noAccount : CloudAccountStatus::couldNotDetermine;
}

// Builds a name for the user that is the same on each device: uuid "abc" and user "alice" give
// "abc/alice". The user part is the name the server reports, not the one in the account file.
QCoro::Task<QString> CloudDatabase::userRecordName()
{
    const CloudCredentials credentials = co_await requireCredentials();
    const QStringList path{sessionPath};
    const Reply session = co_await send(credentials, getVerb, path, noQuery, noFile, m_options.maximumReplyBytes);
    if (session.status != 200) failWithStatus(session.status, session.body, "_session");
    const QJsonValue name = CloudReplies::sessionUser(session.body);
    if (!name.isString() || name.toString().isEmpty())
        throw CloudError(CloudError::notAuthenticated, QStringLiteral("the server did not accept the user"));

    // The server's configured uuid names it on every device, whatever address a device uses; the nodes of a
    // CouchDB cluster share it. Asked every time: an unanswered question fails this call only and is never
    // replaced by a guess that a later call would not repeat.
    const Reply root = co_await send(credentials, getVerb, QStringList(), noQuery, noFile, m_options.maximumReplyBytes);
    if (root.status != 200) failWithStatus(root.status, root.body, "server");
    // The empty segment list above requests the server's root, where CouchDB describes itself.
    QString identity = CloudReplies::serverUuid(root.body);
    // A server that never tells a uuid is named by its address.
    if (identity.isEmpty()) identity = serverKey(credentials.server);
    co_return identity + QLatin1Char('/') + name.toString();
}

QCoro::Task<CloudRecord> CloudDatabase::fetchRecord(QString recordType, QString recordName, QString revision,
                                                    bool withHistory)
{
    const CloudCredentials credentials = co_await requireCredentials();
    const QStringList path{userDatabaseName(credentials.user), documentID(recordType, recordName)};
    QList<std::pair<QString, QString>> query;
    // Without a revision, CouchDB returns the winning one, and conflicts=true adds the revisions
    // that lost against it. With a revision, exactly that one is fetched and conflicts are not
    // asked for.
    if (revision.isEmpty())
        query.append({QStringLiteral("conflicts"), QStringLiteral("true")});
    else
        query.append({revKey, revision});
    // revs=true adds the ancestors of the returned revision, which show whether one revision
    // descends from another.
    if (withHistory) query.append({QStringLiteral("revs"), QStringLiteral("true")});
    const Reply reply = co_await send(credentials, getVerb, path, query, noFile, m_options.maximumReplyBytes);
    if (reply.status != 200) failWithStatus(reply.status, reply.body, "record");
    CloudRecord record{recordType, recordName, {}, {}, {}, {}};
    CloudReplies::readRecord(reply.body, record);
    co_return record;
}

QCoro::Task<QByteArray> CloudDatabase::fetchAsset(CloudRecord record, QString field, qint64 maximumBytes)
{
    const CloudCredentials credentials = co_await requireCredentials();
    QList<std::pair<QString, QString>> query;
    // Ties the bytes to the revision the record describes, even if the document has been changed
    // since. Without a tag, CouchDB serves the current revision.
    if (!record.changeTag.isEmpty()) query.append({revKey, record.changeTag});
    const QStringList path{userDatabaseName(credentials.user), documentID(record.recordType, record.recordName), field};
    // Here the caller's limit applies instead of maximumReplyBytes, as an asset can be far larger
    // than a JSON answer.
    const Reply reply = co_await send(credentials, getVerb, path, query, noFile, maximumBytes);
    if (reply.status != 200) failWithStatus(reply.status, reply.body, "asset");
    co_return reply.body;
}

QCoro::Task<std::optional<CloudRecord>> CloudDatabase::saveRecord(CloudRecord record, QString field, QString assetFile)
{
    const CloudCredentials credentials = co_await requireCredentials();
    QList<std::pair<QString, QString>> query;
    // The tag names the revision that this save replaces. If the document has moved on, or exists
    // although no tag is given, CouchDB answers 409 and the call throws instead of overwriting the
    // newer content.
    if (!record.changeTag.isEmpty()) query.append({revKey, record.changeTag});
    const QString id = documentID(record.recordType, record.recordName);
    const QStringList path{userDatabaseName(credentials.user), id, field};
    const Reply reply = co_await send(credentials, putVerb, path, query, assetFile, m_options.maximumReplyBytes);
    // CouchDB answers 201 for a stored write and 202 for one accepted before enough cluster nodes
    // confirmed it; both carry the new revision.
    if (reply.status != 200 && reply.status != 201 && reply.status != 202)
        failWithStatus(reply.status, reply.body, "save");
    const QString rev = CloudReplies::savedRevision(reply.body, id);
    // Nothing is returned if the server accepted the write but the answer yields no revision for
    // this document; a rejected write throws instead.
    if (rev.isEmpty()) co_return std::nullopt;
    record.changeTag = rev;
    // The size is taken from the file after the upload, so the file must stay unchanged until the
    // call ends.
    record.assets.insert(field, QFileInfo(assetFile).size());
    // The saved revision continues this one; what conflicted with it is not known from the answer.
    record.conflicts.clear();
    co_return record;
}

// Deletes the given revisions in one request. Each gets its own entry with the same _id, so 2-a
// and 3-b make two entries, and each deletion continues the branch it names while other branches
// stay.
QCoro::Task<void> CloudDatabase::deleteRevisions(QString recordType, QString recordName, QStringList revisions)
{
    // Returns before credentials are needed, so an empty list succeeds even when no account is
    // signed in.
    if (revisions.isEmpty()) co_return;
    const CloudCredentials credentials = co_await requireCredentials();
    const QString id = documentID(recordType, recordName);
    QJsonArray docs;
    for (const QString& revision : revisions)
        docs.append(QJsonObject{
            {QStringLiteral("_id"), id}, {QStringLiteral("_rev"), revision}, {QStringLiteral("_deleted"), true}});
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("docs"), docs}}).toJson(QJsonDocument::Compact);
    const QStringList path{userDatabaseName(credentials.user), QStringLiteral("_bulk_docs")};
    const Reply reply =
        co_await send(credentials, QByteArrayLiteral("POST"), path, noQuery, noFile, m_options.maximumReplyBytes, body);
    if (reply.status != 200 && reply.status != 201 && reply.status != 202)
        failWithStatus(reply.status, reply.body, "_bulk_docs");
}
