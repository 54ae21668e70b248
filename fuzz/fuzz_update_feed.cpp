// Feeds arbitrary bytes to the update feed reader: no crash, and whatever it accepts holds only what the updater
// relies on (a version, an https archive address, a bounded length, a 64-byte signature).
#include "platform/UpdateFeed.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto item = UpdateFeed::parse(bytes);
    if (!item) return 0;
    if (!UpdateFeed::isVersion(item->version)) abort();
    if (item->archiveURL.scheme() != QLatin1String("https") || item->archiveURL.host().isEmpty()) abort();
    if (item->archiveLength <= 0 || item->archiveLength > UpdateFeed::maximumArchiveBytes) abort();
    if (item->archiveSignature.size() != 64) abort();
    if (UpdateFeed::compareVersions(item->version, item->version) != 0) abort();
    return 0;
}
