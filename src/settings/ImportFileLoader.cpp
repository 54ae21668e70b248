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
        // An export over the limit is refused before it is opened; what the path is, the read decides.
        if (S_ISREG(st.st_mode) && st.st_size > PasswordImport::maximumBytes) {
            out.error = MigrationError(MigrationError::tooLarge).message();
            return out;
        }
        // Only a regular file is an export: a pipe or a device is refused without waiting on it. The size may
        // change after the check, so the read is bounded too.
        QByteArray bytes;
        try {
            bytes = SafeFile::readRegularFile(path, PasswordImport::maximumBytes, true);
        } catch (const FileSystemError& e) {
            if (e.code() == EFBIG)
                out.error = MigrationError(MigrationError::tooLarge).message();
            else if (e.code() == EINVAL || e.code() == EISDIR)
                out.error = MigrationError(MigrationError::invalidFile).message();
            else
                out.error = e.description();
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
