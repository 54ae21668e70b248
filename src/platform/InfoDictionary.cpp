#include "platform/InfoDictionary.h"

const InfoDictionary& InfoDictionary::main()
{
    static const InfoDictionary dictionary([] {
        QVariantMap values;
        values.insert(QString::fromLatin1(shortVersionKey), QStringLiteral(ORVESSA_VERSION));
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
    if (it == m_values.cend() || it->typeId() != QMetaType::QString) return std::nullopt;
    return it->toString();
}
