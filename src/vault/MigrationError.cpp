/*
 * Turns a failure case into text twice over: message() gives a Chinese sentence, with the source's
 * title spliced in for wrongColumns, and what() a fixed ASCII name.
 */
#include "vault/MigrationError.h"

// Uses the private constructor because the public one leaves the title empty, and message() would
// then name no source.
MigrationError MigrationError::wrongColumnsFor(const QString& sourceTitle)
{
    return MigrationError(wrongColumns, sourceTitle);
}

QString MigrationError::message() const
{
    switch (m_case) {
    case wrongColumns:
        return QStringLiteral("文件表头不符合") + m_title + QStringLiteral("的导出格式，请确认迁移来源并重新导出。");
    case invalidFile:
        return QStringLiteral("无法读取导出文件，请选择原软件导出的 UTF-8 或 UTF-16 文件。");
    case invalidCSV:
        return QStringLiteral("CSV 文件格式不完整或引号不匹配，请从原软件重新导出。");
    case tooLarge:
        return QStringLiteral("导入文件超过 25 MB 或 10 万条记录，请分批导出后重试。");
    }
    return {};
}

// Returns string literals, so the pointer stays valid after the exception is gone.
const char* MigrationError::what() const noexcept
{
    switch (m_case) {
    case wrongColumns:
        return "MigrationError.wrongColumns";
    case invalidFile:
        return "MigrationError.invalidFile";
    case invalidCSV:
        return "MigrationError.invalidCSV";
    case tooLarge:
        return "MigrationError.tooLarge";
    }
    return "MigrationError";
}
