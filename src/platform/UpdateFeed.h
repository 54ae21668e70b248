#pragma once

#include "platform/UpdateItem.h"

#include <QByteArray>
#include <optional>

// The feed document, read only after its signature was verified:
//   <appcast><item><version>1.2.0</version><displayVersion>1.2</displayVersion>
//     <minimumSystem>6.4</minimumSystem><notes>…</notes><url>https://…</url><length>123</length>
//     <signature>Base64</signature></item></appcast>
namespace UpdateFeed {
constexpr qint64 maximumFeedBytes = 256 * 1024;
constexpr qint64 maximumArchiveBytes = 512LL * 1024 * 1024;

// The offered item, or nothing when the document is not a valid feed.
std::optional<UpdateItem> parse(const QByteArray& document);
// A version of dotted decimal numbers ("1", "1.2.10"), each at most 9 digits.
bool isVersion(const QString& text);
// Negative, zero or positive; missing trailing numbers count as 0. Both must be versions.
int compareVersions(const QString& a, const QString& b);
} // namespace UpdateFeed
