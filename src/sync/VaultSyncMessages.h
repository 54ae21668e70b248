/*
 * Holds the fixed Chinese texts of the sync in one place; as inline variables they exist once in
 * the program, however many files include them.
 */
#pragma once

#include <QString>

// What the sync engine shows: its status lines and notices.
namespace VaultSyncMessages {

inline const QString statusOff = QStringLiteral("未开启云端同步");
inline const QString statusWaitingForUnlock = QStringLiteral("等待解锁后同步");
inline const QString statusPaused = QStringLiteral("已暂停同步");
inline const QString statusPausedKept = QStringLiteral("已暂停同步，资料仍保留在设备和云端中");
// runPass gives this to startFlow and again to settleFlow, there together with statusSyncFailed.
inline const QString statusSyncing = QStringLiteral("正在同步…");
inline const QString statusSynced = QStringLiteral("已与云端同步");
inline const QString statusSyncFailed = QStringLiteral("同步未完成，本机修改已保留");
inline const QString statusConnecting = QStringLiteral("正在连接云端…");
inline const QString statusNeedsPassword = QStringLiteral("请输入云端密码库的主密码");
inline const QString statusConnectFailed = QStringLiteral("连接未完成，本机资料已保留");
inline const QString statusConnected = QStringLiteral("已连接，正在合并同步…");
inline const QString unlockFirst = QStringLiteral("请先用主密码解锁本机密码库，再连接云端。");
// Shown at the end of adoptCloudVault, once biometric unlock is disabled and the session has taken
// over the cloud vault's key.
inline const QString adoptedNotice = QStringLiteral("已连接云端密码库；此后使用云端主密码，本机生物识别需重新开启");

} // namespace VaultSyncMessages
