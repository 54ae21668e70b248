// Extracts arbitrary bytes as an update archive into a fresh folder inside a fresh parent: no crash, and nothing
// ever appears beside the folder.
#include "platform/UpdateArchive.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QTemporaryDir parent;
    if (!parent.isValid()) return 0;
    const QString folder = parent.filePath(QStringLiteral("target"));
    QDir().mkpath(folder);
    UpdateArchive::extract(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), folder);
    const QStringList beside =
        QDir(parent.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (beside != QStringList{QStringLiteral("target")}) abort();
    return 0;
}
