// Feeds arbitrary bytes to the readers of the cloud server's answers and of the cloud account file. Beyond "no
// crash, only CloudError", it checks what the readers promise about what they accept.
#include "platform/CloudError.h"
#include "platform/CloudReplies.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Hands the same bytes to each reader in turn and aborts through check() when an accepted value
// breaks a rule or an error has the wrong code. The account settings reader signals rejection by
// returning nothing, the others by throwing CloudError.
void check(bool condition)
{
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const auto settings = CloudReplies::accountSettings(bytes)) {
        const QString scheme = settings->server.scheme().toLower();
        check(scheme == QLatin1StringView("https") || scheme == QLatin1StringView("http"));
        check(!settings->server.host().isEmpty());
        check(settings->server.userInfo().isEmpty());
        check(!settings->user.isEmpty());
    }

    // Each reader has its own try block, so input that one rejects still reaches the next.
    try {
        (void)CloudReplies::serverUuid(bytes);
    } catch (const CloudError& e) {
        check(e.code() == CloudError::serverRejectedRequest);
    }
    try {
        const QJsonValue user = CloudReplies::sessionUser(bytes);
        (void)user;
    } catch (const CloudError& e) {
        check(e.code() == CloudError::serverRejectedRequest);
    }
    try {
        CloudRecord record{QStringLiteral("T"), QStringLiteral("N"), {}, {}, {}, {}};
        CloudReplies::readRecord(bytes, record);
        for (const qint64 assetSize : record.assets)
            check(assetSize >= -1);
        // A conflict must name a revision other than the record's current one, so the change tag
        // may not appear in this list.
        for (const QString& conflict : record.conflicts)
            check(!conflict.isEmpty() && conflict != record.changeTag);
        for (const QString& revision : record.history)
            check(revision.contains(QLatin1Char('-')));
    } catch (const CloudError& e) {
        check(e.code() == CloudError::serverRejectedRequest);
    }
    try {
        (void)CloudReplies::savedRevision(bytes, QStringLiteral("doc"));
    } catch (const CloudError& e) {
        check(e.code() == CloudError::serverRejectedRequest);
    }

    // Maps the first two bytes to a status from 100 to 599: bytes 1 and 2 make 258, which gives
    // 358. Shorter input uses 404.
    const int status = size >= 2 ? 100 + (data[0] << 8 | data[1]) % 500 : 404;
    const int code = CloudError::codeForHttpStatus(status, bytes);
    check(code > 0 && code <= CloudError::limitExceeded);
    return 0;
}
