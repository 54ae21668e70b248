/*
 * Builds the process-wide table of build values and gives typed access to its texts. main() fills
 * the table on its first call; optional definitions the build leaves out give no entry, so readers
 * must cope with a missing key.
 */
#include "platform/InfoDictionary.h"

const InfoDictionary& InfoDictionary::main()
{
    static const InfoDictionary dictionary([] {
        QVariantMap values;
        // One version for both: what the user sees is what the updater compares.
        values.insert(QString::fromLatin1(shortVersionKey), QStringLiteral(ORVESSA_BUILD_VERSION));
        values.insert(QString::fromLatin1(versionKey), QStringLiteral(ORVESSA_BUILD_VERSION));
#ifdef ORVESSA_UPDATE_FEED
        values.insert(QStringLiteral("OrvessaUpdateFeed"), QStringLiteral(ORVESSA_UPDATE_FEED));
#endif
#ifdef ORVESSA_UPDATE_PUBLIC_KEY
        values.insert(QStringLiteral("OrvessaUpdatePublicKey"), QStringLiteral(ORVESSA_UPDATE_PUBLIC_KEY));
#endif
        values.insert(QStringLiteral("OrvessaUpdateRequireSignedFeed"), true);
        values.insert(QStringLiteral("OrvessaUpdateVerifyBeforeExtraction"), true);
        values.insert(QStringLiteral("OrvessaUpdateFailureExpiration"), 0);
#ifdef ORVESSA_CLOUD_CONTAINER
        values.insert(QString::fromLatin1(cloudContainerKey), QStringLiteral(ORVESSA_CLOUD_CONTAINER));
#endif
        return values;
    }());
    return dictionary;
}

std::optional<QString> InfoDictionary::text(const QString& key) const
{
    const auto it = m_values.constFind(key);
    // The stored type must be QString itself, nothing is converted: OrvessaUpdateFailureExpiration
    // holds the int 0 and gives nothing here, not the text "0".
    if (it == m_values.cend() || it->typeId() != QMetaType::QString) return std::nullopt;
    return it->toString();
}
