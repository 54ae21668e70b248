/*
 * Turns the bytes of an update feed into a checked UpdateItem and orders version numbers. parse
 * walks the XML once, collects the item's child elements by name and then tests the fields it
 * uses, so one bad field rejects the whole feed instead of giving a partial item. isVersion guards
 * what compareVersions converts: with at most 9 digits per part, no number overflows.
 */
#include "platform/UpdateFeed.h"

#include "platform/UpdateSignature.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

bool UpdateFeed::isVersion(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,5}$"));
    return pattern.match(text).hasMatch();
}

int UpdateFeed::compareVersions(const QString& a, const QString& b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    // The shorter version is padded with zeros, and the parts compare as numbers, not text: "1.10"
    // is above "1.9", and "1.2" equals "1.2.0".
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qlonglong l = i < left.size() ? left[i].toLongLong() : 0;
        const qlonglong r = i < right.size() ? right[i].toLongLong() : 0;
        if (l != r) return l < r ? -1 : 1;
    }
    return 0;
}

std::optional<UpdateItem> UpdateFeed::parse(const QByteArray& document)
{
    if (document.size() > maximumFeedBytes) return std::nullopt;
    // DTDs and entity declarations are not part of a feed.
    if (document.contains("<!DOCTYPE") || document.contains("<!ENTITY")) return std::nullopt;
    QXmlStreamReader xml(document);
    QHash<QString, QString> fields;
    int items = 0;
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("appcast")) return std::nullopt;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("item") || ++items > 1) return std::nullopt;
        while (xml.readNextStartElement()) {
            const QString name = xml.name().toString();
            const QString value = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            // A child element inside a field sets the reader's error, and a repeated field name is
            // refused rather than letting one value win. Unknown names are stored but not read.
            if (xml.hasError() || fields.contains(name)) return std::nullopt;
            fields.insert(name, value);
        }
        // readNextStartElement also returns false on malformed XML, so the error flag tells that
        // from the item's real end.
        if (xml.hasError()) return std::nullopt;
    }
    if (xml.hasError() || items != 1) return std::nullopt;
    // Reads on past the closing root tag, so trailing elements or broken text there still refuse
    // the document.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) return std::nullopt;
    }
    if (xml.hasError()) return std::nullopt;

    UpdateItem item;
    item.version = fields.value(QStringLiteral("version")).trimmed();
    item.displayVersion = fields.value(QStringLiteral("displayVersion")).trimmed();
    item.minimumSystem = fields.value(QStringLiteral("minimumSystem")).trimmed();
    item.notes = fields.value(QStringLiteral("notes")).trimmed();
    if (!isVersion(item.version)) return std::nullopt;
    if (!item.minimumSystem.isEmpty() && !isVersion(item.minimumSystem)) return std::nullopt;
    if (item.displayVersion.isEmpty()) item.displayVersion = item.version;
    if (item.displayVersion.size() > 64 || item.notes.size() > 20000) return std::nullopt;

    item.archiveURL = QUrl(fields.value(QStringLiteral("url")).trimmed(), QUrl::StrictMode);
    if (!item.archiveURL.isValid() || item.archiveURL.scheme() != QLatin1String("https") ||
        item.archiveURL.host().isEmpty() || !item.archiveURL.userInfo().isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    // A missing length is an empty text, which fails to convert and clears ok.
    item.archiveLength = fields.value(QStringLiteral("length")).trimmed().toLongLong(&ok);
    if (!ok || item.archiveLength <= 0 || item.archiveLength > maximumArchiveBytes) return std::nullopt;
    auto signature = UpdateSignature::decodeSignature(fields.value(QStringLiteral("signature")).toLatin1());
    if (!signature) return std::nullopt;
    item.archiveSignature = *signature;
    return item;
}
