/*
 * Serves a secret as clipboard text until its deadline, then wipes it. No timer runs here: expiry
 * is noticed when a query calls expired(), which wipes an overdue secret before it answers. An
 * empty secret stands for the expired state, and types other than the two text formats are left to
 * the base class.
 */
#include "platform/SecretMimeData.h"

#include "platform/SystemClipboard.h"

#include <openssl/crypto.h>

namespace {

const QString plainText = QStringLiteral("text/plain");
const QString utf8Text = QStringLiteral("text/plain;charset=utf-8");

} // namespace

SecretMimeData::SecretMimeData(const QString& secret, std::chrono::milliseconds lifetime, bool firstReadIsTheDesktops)
    : m_secret(secret.toUtf8())
    , m_withholdNextRead(firstReadIsTheDesktops)
    , m_deadline(lifetime, Qt::PreciseTimer)
{
    // The hint is no secret: clipboard managers read it to skip this entry.
    setData(SystemClipboard::passwordManagerHintFormat(), QByteArrayLiteral("secret"));
}

SecretMimeData::~SecretMimeData()
{
    expire();
}

void SecretMimeData::expire()
{
    // OPENSSL_cleanse is used because a plain memset just before the buffer is released may be
    // optimised away.
    if (!m_secret.isEmpty()) OPENSSL_cleanse(m_secret.data(), size_t(m_secret.size()));
    m_secret = QByteArray();
    m_deadline = QDeadlineTimer(0);
}

bool SecretMimeData::expired() const
{
    expireIfDue();
    return m_secret.isEmpty();
}

void SecretMimeData::expireIfDue() const
{
    if (!m_secret.isEmpty() && m_deadline.hasExpired()) const_cast<SecretMimeData*>(this)->expire();
}

bool SecretMimeData::isTextFormat(const QString& mimeType) const
{
    return mimeType == plainText || mimeType == utf8Text;
}

QStringList SecretMimeData::formats() const
{
    QStringList result = QMimeData::formats();
    // Both text types are named from the start: a platform that adds the UTF-8 one itself would copy the
    // secret into the base class's storage.
    if (!expired()) result << plainText << utf8Text;
    return result;
}

bool SecretMimeData::hasFormat(const QString& mimeType) const
{
    if (isTextFormat(mimeType)) return !expired();
    return QMimeData::hasFormat(mimeType);
}

QVariant SecretMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (!isTextFormat(mimeType)) return QMimeData::retrieveData(mimeType, type);
    // The first text request in either format uses up the flag; formats() and hasFormat() leave it
    // alone. The empty answer still has the requested kind, a QString for QString and a QByteArray
    // otherwise.
    const bool withheld = m_withholdNextRead;
    m_withholdNextRead = false;
    if (withheld || expired()) return type.id() == QMetaType::QString ? QVariant(QString()) : QVariant(QByteArray());
    if (type.id() == QMetaType::QString) return QString::fromUtf8(m_secret);
    return m_secret;
}
