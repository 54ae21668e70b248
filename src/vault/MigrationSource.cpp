/*
 * Holds the fixed texts for each import source: identity, title, file format, export steps and
 * help page. Each lookup depends on its argument alone and shares no state. fromRawValue()
 * searches allCases() through rawValue(), so those two decide which stored names can be read back.
 */
#include "vault/MigrationSource.h"

namespace MigrationSources {

// The texts must stay distinct: if two were alike, fromRawValue() would return whichever source
// comes first in allCases().
QString rawValue(MigrationSource source)
{
    switch (source) {
    case MigrationSource::bitwarden:
        return QStringLiteral("bitwarden");
    case MigrationSource::onePassword:
        return QStringLiteral("onePassword");
    case MigrationSource::applePasswords:
        return QStringLiteral("applePasswords");
    case MigrationSource::chrome:
        return QStringLiteral("chrome");
    }
    return {};
}

// Compares exactly, so "chrome" is found while the title "Chrome" gives nothing.
std::optional<MigrationSource> fromRawValue(const QString& raw)
{
    for (MigrationSource s : allCases())
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

QList<MigrationSource> allCases()
{
    return {MigrationSource::bitwarden, MigrationSource::onePassword, MigrationSource::applePasswords,
            MigrationSource::chrome};
}

// Also ends up in the wrongColumns message when a CSV header does not fit the source.
QString title(MigrationSource source)
{
    switch (source) {
    case MigrationSource::bitwarden:
        return QStringLiteral("Bitwarden");
    case MigrationSource::onePassword:
        return QStringLiteral("1Password");
    case MigrationSource::applePasswords:
        return QStringLiteral("苹果“密码” / Safari");
    case MigrationSource::chrome:
        return QStringLiteral("Chrome");
    }
    return {};
}

// A new enumerator would count as CSV here, in step with PasswordImport::parse, which sends
// everything but bitwarden to the CSV reader.
QString fileFormat(MigrationSource source)
{
    return source == MigrationSource::bitwarden ? QStringLiteral("JSON") : QStringLiteral("CSV");
}

QString instructions(MigrationSource source)
{
    switch (source) {
    case MigrationSource::bitwarden:
        return QStringLiteral("在 Bitwarden 的设置 → 导出密码库中，选择未加密的 .json 格式。支持普通登录和安全笔记。");
    case MigrationSource::onePassword:
        return QStringLiteral("在电脑端 1Password 8 中，选择文件 → 导出 → CSV，再选择导出的 .csv 文件。"
                              "CSV 只包含登录和密码项目的部分字段，不包含附件、自定义字段或通行密钥。");
    case MigrationSource::applePasswords:
        return QStringLiteral("在 Mac 的“密码”应用中，选择文件 → 导出所有密码，保存为 CSV。"
                              "也可选择 Safari 导出的 Passwords.csv；若得到 ZIP，请先解压。");
    case MigrationSource::chrome:
        return QStringLiteral("在电脑端 Chrome 中，打开 Google 密码管理工具 → 设置 → 导出密码，下载 CSV 后在此选择。");
    }
    return {};
}

QUrl helpURL(MigrationSource source)
{
    switch (source) {
    case MigrationSource::bitwarden:
        return QUrl(QStringLiteral("https://bitwarden.com/help/export-your-data/"));
    case MigrationSource::onePassword:
        return QUrl(QStringLiteral("https://support.1password.com/export/"));
    case MigrationSource::applePasswords:
        return QUrl(QStringLiteral("https://support.apple.com/guide/passwords/mchl35b12625/mac"));
    case MigrationSource::chrome:
        return QUrl(QStringLiteral("https://support.google.com/chrome/answer/95606"));
    }
    // An empty QUrl, for a value outside the enumerators.
    return {};
}

} // namespace MigrationSources
