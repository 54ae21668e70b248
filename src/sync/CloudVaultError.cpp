/*
 * Turns sync failures into the Chinese text shown to the user, either from one of the engine's own
 * cases or from a numeric code of the cloud database.
 */
#include "sync/CloudVaultError.h"

#include "platform/CloudAccount.h"
#include "platform/CloudError.h"

#include <QDir>

namespace {

// The account file where this user's sync account is read from, with the home folder written as "~".
QString accountFileForDisplay()
{
    const QString path = QDir::cleanPath(CloudAccount::defaultPath());
    const QString home = QDir::cleanPath(QDir::homePath());
    // The slash is part of the comparison: with the home "/home/alice", "/home/alice/a.json"
    // becomes "~/a.json", while "/home/alice2/a.json" stays whole.
    if (home != QLatin1String("/") && path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

} // namespace

QString CloudVaultError::messageFor(Case c)
{
    switch (c) {
    case notSignedIn:
        return QStringLiteral("没有可用的同步账号。请在账号文件 %1 中写入同步服务器和账号，例如 "
                              "{\"server\": \"https://couch.example.org:6984\", \"user\": \"alice\"}；"
                              "再把该账号的密码存入系统密钥环，条目的属性为 server（服务器地址）和 user（账号），例如 "
                              "secret-tool store --label=\"Orvessa 同步账号\" server https://couch.example.org:6984 "
                              "user alice。两台设备须使用同一个同步账号。")
            .arg(accountFileForDisplay());
    case accountChanged:
        return QStringLiteral("同步账号已变化，已停止同步。请确认账号文件中的账号，再关闭并重新连接同步。");
    case changed: return QStringLiteral("另一台设备刚更新了密码库，请稍后重试同步。");
    case missing: return QStringLiteral("未找到云端密码库。请先在已有资料的设备上开启云端同步。");
    case differentVault: return QStringLiteral("云端与本机是不同的密码库，需要输入云端主密码后合并连接。");
    case invalidData: return QStringLiteral("云端数据不完整或格式不支持。本机资料未被替换。");
    }
    // Each listed case returns above, so only a value outside the enum gets here and gives an
    // empty text.
    return {};
}

QString CloudVaultError::messageForCloudCode(int code)
{
    switch (code) {
    // These codes share one text because they are treated as passing: the user is told to wait for
    // a retry, not to change anything.
    case CloudError::networkUnavailable:
    case CloudError::networkFailure:
    case CloudError::serviceUnavailable:
    case CloudError::requestRateLimited:
    case CloudError::zoneBusy:
        return QStringLiteral("暂时无法连接云端，本机修改已保存。联网后解锁 App 会自动重试，也可点击“立即同步”。");
    case CloudError::notAuthenticated: return messageFor(notSignedIn);
    case CloudError::quotaExceeded: return QStringLiteral("云端空间不足，本机修改已保留。请清理空间后重试。");
    // The number goes into the text, as nothing else would tell these failures apart.
    default:
        return QStringLiteral("云端暂不可用（") + QString::number(code) +
               QStringLiteral("）。本机资料已保留，请检查容器、签名与网络。");
    }
}
