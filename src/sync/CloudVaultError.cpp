#include "sync/CloudVaultError.h"

#include "platform/CloudError.h"

QString CloudVaultError::messageFor(Case c)
{
    switch (c) {
    case notSignedIn: return QStringLiteral("请在账号文件中填写同步账号、在系统密钥环中存入密码，并确认两台设备使用同一个同步账号。");
    case accountChanged:
        return QStringLiteral("同步账号已变化，已停止同步。请确认账号文件中的账号，再关闭并重新连接同步。");
    case changed: return QStringLiteral("另一台设备刚更新了密码库，请稍后重试同步。");
    case missing: return QStringLiteral("未找到云端密码库。请先在已有资料的设备上开启云端同步。");
    case differentVault: return QStringLiteral("云端与本机是不同的密码库，需要输入云端主密码后合并连接。");
    case invalidData: return QStringLiteral("云端数据不完整或格式不支持。本机资料未被替换。");
    }
    return {};
}

QString CloudVaultError::messageForCloudCode(int code)
{
    switch (code) {
    case CloudError::networkUnavailable:
    case CloudError::networkFailure:
    case CloudError::serviceUnavailable:
    case CloudError::requestRateLimited:
    case CloudError::zoneBusy:
        return QStringLiteral("暂时无法连接云端，本机修改已保存。联网后解锁 App 会自动重试，也可点击“立即同步”。");
    case CloudError::notAuthenticated: return messageFor(notSignedIn);
    case CloudError::quotaExceeded: return QStringLiteral("云端空间不足，本机修改已保留。请清理空间后重试。");
    default:
        return QStringLiteral("云端暂不可用（") + QString::number(code) +
               QStringLiteral("）。本机资料已保留，请检查容器、签名与网络。");
    }
}
