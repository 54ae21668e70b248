#include "settings/ImportFileLoader.h"

#include "vault/MigrationError.h"
#include "vault/PasswordImport.h"
#include "vault/VaultDisk.h"
#include "vault/VaultError.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>

namespace ImportFileLoader {

ImportLoad load(const QString& path, MigrationSource source, const QList<VaultItem>& existing)
{
    ImportLoad out;
    try {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
            out.error = SafeFile::describe(QStringLiteral("读取文件"), errno);
            return out;
        }
        // A pipe or a device would block or never end: only a regular file is an export.
        if (!S_ISREG(st.st_mode)) {
            out.error = MigrationError(MigrationError::invalidFile).message();
            return out;
        }
        if (st.st_size > PasswordImport::maximumBytes) {
            out.error = MigrationError(MigrationError::tooLarge).message();
            return out;
        }
        // The size may change between the check and the read: the read itself is bounded too.
        QByteArray bytes;
        try {
            bytes = SafeFile::readAll(path, PasswordImport::maximumBytes);
        } catch (const FileSystemError& e) {
            out.error = e.code() == EFBIG ? MigrationError(MigrationError::tooLarge).message() : e.description();
            return out;
        }
        out.preview = PasswordImport::parse(bytes, source, existing);
    } catch (const MigrationError& e) {
        out.error = e.message();
    } catch (const VaultError& e) {
        out.error = e.message();
    } catch (const FileSystemError& e) {
        out.error = e.description();
    } catch (const std::exception&) {
        out.error = MigrationError(MigrationError::invalidFile).message();
    }
    return out;
}

} // namespace ImportFileLoader
