/*
 * Refuses device unlock: both coroutines finish without a prompt, with a client error carrying the
 * text of unavailableReason().
 */
#include "session/BiometricClient.h"

QString UnavailableBiometricClient::biometryName() const { return QStringLiteral("生物识别"); }

std::optional<QString> UnavailableBiometricClient::unavailableReason() const
{
    return QStringLiteral("此设备当前不能使用指纹，可继续使用主密码。");
}

QCoro::Task<std::optional<BiometricError>> UnavailableBiometricClient::enable(QByteArray, QUuid)
{
    // Dereferenced unchecked, since unavailableReason() always holds a text in this class.
    co_return BiometricError::client(*unavailableReason());
}

QCoro::Task<BiometricKeyResult> UnavailableBiometricClient::loadKey(QUuid)
{
    co_return BiometricKeyResult{QByteArray(), BiometricError::client(*unavailableReason())};
}
