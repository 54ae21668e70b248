/*
 * Hashes bytes in one call and renders the digest as text.
 */
#include "sync/DigestHex.h"

#include <QCryptographicHash>

QString DigestHex::sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}
