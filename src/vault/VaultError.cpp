/*
 * Turns each failure case into two fixed texts: a Chinese sentence to show to the user, and an
 * untranslated identifier that what() returns as a string literal, so it allocates nothing and can
 * stay noexcept.
 */
#include "vault/VaultError.h"

QString VaultError::messageFor(Case c)
{
    switch (c) {
    case invalidFormat:
        return QStringLiteral("密码库格式不支持或文件已损坏。原文件未被覆盖。");
    case wrongPassword:
        return QStringLiteral("无法解锁：主密码不正确，或文件完整性校验未通过。");
    case randomFailure:
        return QStringLiteral("系统随机数生成失败，请重试。");
    case invalidPassword:
        return QStringLiteral("主密码至少需要 12 个字符。请使用独立、易记的长密码。");
    case invalidImport:
        return QStringLiteral("导入文件不符合支持的 Bitwarden JSON 格式。");
    case tooLarge:
        return QStringLiteral("密码库将超过 50 MB 的大小上限，这次更改没有保存。原文件未被覆盖。");
    }
    // Neither switch has a default, so a compiler can warn when a new case lacks its text.
    return {};
}

const char* VaultError::what() const noexcept
{
    switch (m_case) {
    case invalidFormat:
        return "VaultError.invalidFormat";
    case wrongPassword:
        return "VaultError.wrongPassword";
    case randomFailure:
        return "VaultError.randomFailure";
    case invalidPassword:
        return "VaultError.invalidPassword";
    case invalidImport:
        return "VaultError.invalidImport";
    case tooLarge:
        return "VaultError.tooLarge";
    }
    return "VaultError";
}
