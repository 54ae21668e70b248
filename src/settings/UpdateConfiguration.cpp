/*
 * Checks the update settings of the info dictionary in the constructor and throws an Issue at the
 * first one that does not fit, so an existing object has passed each check. The address comes
 * before the signature settings: if both are wrong, the address is reported.
 */
#include "settings/UpdateConfiguration.h"

#include "platform/InfoDictionary.h"
#include "platform/UpdateSignature.h"
#include "platform/Updater.h"

#include <QUrl>

QString UpdateConfiguration::Issue::errorDescription() const
{
    return m_case == address ? QStringLiteral("更新地址配置有误，请联系开发者。")
                             : QStringLiteral("更新签名配置有误，请联系开发者。");
}

const char* UpdateConfiguration::Issue::what() const noexcept
{
    // Fixed literals, since what() is noexcept and must not allocate; the text for users is in
    // errorDescription.
    return m_case == address ? "update address setting" : "update signature setting";
}

UpdateConfiguration::UpdateConfiguration(const InfoDictionary& info)
{
    const auto address = info.text(QString::fromLatin1(Updater::feedKey));
    if (!address) throw Issue(Issue::address);
    // Strict mode refuses a malformed address instead of repairing it.
    const QUrl url(*address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https")) throw Issue(Issue::address);
    if (url.host().isEmpty()) throw Issue(Issue::address);
    // Any "@" before the host, even with an empty user, is a user part; one in the path is only a character.
    if (!url.userInfo().isEmpty() || url.authority(QUrl::FullyEncoded).contains(QLatin1Char('@')) ||
        url.hasFragment() || url.hasQuery()) {
        throw Issue(Issue::address);
    }
    // The slash belongs to the test: "/a/appcast.xml" passes, "/myappcast.xml" does not.
    if (!url.path(QUrl::FullyDecoded).endsWith(QLatin1String("/appcast.xml"))) throw Issue(Issue::address);
    // QUrl decodes escaped letters and lowers the scheme: the address is kept as the publisher wrote it.
    m_feedURL = *address;

    const auto key = info.text(QString::fromLatin1(Updater::publicKeyKey));
    // The key is decoded only to test it; the text itself is kept.
    if (!key || !UpdateSignature::decodePublicKey(*key)) throw Issue(Issue::signature);
    m_publicKey = *key;
    const auto isTrue = [&info](const char* name) {
        const QVariant value = info.value(QString::fromLatin1(name));
        // A missing entry or the text "true" does not count, only a real boolean.
        return value.typeId() == QMetaType::Bool && value.toBool();
    };
    if (!isTrue(Updater::requireSignedFeedKey) || !isTrue(Updater::verifyBeforeExtractionKey)) {
        throw Issue(Issue::signature);
    }
    const QVariant expiration = info.value(QString::fromLatin1(Updater::failureExpirationKey));
    const int kind = expiration.typeId();
    const bool integer = kind == QMetaType::Int || kind == QMetaType::LongLong || kind == QMetaType::UInt ||
                         kind == QMetaType::ULongLong;
    // The entry must be present as an integer 0: a missing one, false, "0" or 0.0 is refused by
    // its type, and 7 by its value.
    if (!integer || expiration.toLongLong() != 0) throw Issue(Issue::signature);
}
