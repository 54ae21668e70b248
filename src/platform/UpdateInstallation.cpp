/*
 * Manages version folders side by side under one root and the "current" link that picks which one
 * starts. detect derives the root and the running version from the program's path. extract fills a
 * hidden folder, switchTo renames it to its version and makeCurrent repoints the link. The order
 * matters: extract refuses the running and the current version, and switchTo relies on that when
 * it deletes an existing folder of the same name.
 */
#include "platform/UpdateInstallation.h"

#include "platform/UpdateArchive.h"
#include "platform/UpdateFeed.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* partialPrefix = ".partial-";

// Flushes the folder's own entries, such as new names and renames, not the contents of the files
// in it. Errors are ignored: this is best effort.
void syncFolder(const QString& folder)
{
    const int fd = open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool isLink(const QString& path)
{
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

std::optional<UpdateInstallation> UpdateInstallation::detect(const QString& executablePath)
{
    // Resolving links turns root/current/bin/orvessa into root/1.2.0/bin/orvessa, which shows the
    // real version folder; a missing file yields an empty path.
    const QString program = QFileInfo(executablePath).canonicalFilePath();
    if (program.isEmpty()) return std::nullopt;
    const QFileInfo file(program);
    const QDir bin = file.dir();
    if (file.fileName() != QLatin1String("orvessa") || bin.dirName() != QLatin1String("bin")) return std::nullopt;
    QDir versionFolder = bin;
    if (!versionFolder.cdUp()) return std::nullopt;
    const QString version = versionFolder.dirName();
    if (!UpdateFeed::isVersion(version)) return std::nullopt;
    QDir root = versionFolder;
    if (!root.cdUp()) return std::nullopt;
    if (!isLink(root.filePath(QStringLiteral("current")))) return std::nullopt;
    return UpdateInstallation(root.absolutePath(), version);
}

QString UpdateInstallation::currentVersion() const
{
    const QString target = QFile::symLinkTarget(m_root + QStringLiteral("/current"));
    if (target.isEmpty()) return {};
    const QString name = QFileInfo(target).fileName();
    return UpdateFeed::isVersion(name) ? name : QString();
}

QString UpdateInstallation::currentProgram() const
{
    return m_root + QStringLiteral("/current/") + QLatin1String(programPath);
}

void UpdateInstallation::removeOtherVersions() const
{
    // While another version is current, nothing is deleted. With 1.2.0 both running and current,
    // 1.1.0 and .partial-1.3.0-abc123 go, while 1.2.0 and folders with other names stay.
    if (currentVersion() != m_version) return;
    const QDir root(m_root);
    const auto names = root.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        const bool version = UpdateFeed::isVersion(name) && name != m_version;
        if (version || name.startsWith(QLatin1String(partialPrefix))) QDir(root.filePath(name)).removeRecursively();
    }
}

std::optional<QString> UpdateInstallation::extract(const QByteArray& archive, const QString& version,
                                                   QString* folder) const
{
    if (!UpdateFeed::isVersion(version) || version == m_version || version == currentVersion()) {
        return QStringLiteral("version already installed");
    }
    // mkdtemp replaces the six X in this buffer with a unique ending. The folder sits in the root
    // itself, so switchTo can move it with a plain rename.
    QByteArray folderTemplate = QFile::encodeName(m_root + QLatin1Char('/') + QLatin1String(partialPrefix) + version +
                                                  QStringLiteral("-XXXXXX"));
    if (!mkdtemp(folderTemplate.data())) return QStringLiteral("cannot create a folder in ") + m_root;
    const QString partial = QFile::decodeName(folderTemplate);
    // mkdtemp creates the folder with mode 0700; this lets other users read it, and the mode
    // survives the later rename.
    chmod(folderTemplate.constData(), 0755);
    auto fail = [&](const QString& reason) {
        QDir(partial).removeRecursively();
        return std::optional<QString>(reason);
    };
    if (auto error = UpdateArchive::extract(archive, partial)) return fail(*error);
    const QFileInfo program(partial + QLatin1Char('/') + QLatin1String(programPath));
    if (program.isSymLink() || !program.isFile() || !program.isExecutable()) {
        return fail(QStringLiteral("the archive holds no program"));
    }
    syncFolder(partial);
    *folder = partial;
    return std::nullopt;
}

std::optional<QString> UpdateInstallation::switchTo(const QString& partial, const QString& version) const
{
    auto fail = [&](const QString& reason) {
        discard(partial);
        return std::optional<QString>(reason);
    };
    const QString destination = m_root + QLatin1Char('/') + version;
    // exists follows links and misses a dangling one, hence the second test. A folder of this
    // version can remain from an earlier relaunch that failed and set the link back.
    if (QFileInfo::exists(destination) || isLink(destination)) {
        if (isLink(destination) ? !QFile::remove(destination) : !QDir(destination).removeRecursively()) {
            return fail(QStringLiteral("cannot replace ") + destination);
        }
    }
    if (rename(QFile::encodeName(partial).constData(), QFile::encodeName(destination).constData()) != 0) {
        return fail(QStringLiteral("cannot move the new version into place"));
    }
    syncFolder(m_root);
    if (!makeCurrent(version)) {
        // The partial folder has already been renamed, so the destination is removed here instead
        // of through fail.
        QDir(destination).removeRecursively();
        return QStringLiteral("cannot switch to the new version");
    }
    return std::nullopt;
}

void UpdateInstallation::discard(const QString& folder) const
{
    // An empty path would make QDir mean the working directory.
    if (!folder.isEmpty()) QDir(folder).removeRecursively();
}

bool UpdateInstallation::makeCurrent(const QString& version) const
{
    const QByteArray next = QFile::encodeName(m_root + QStringLiteral("/.current-next"));
    const QByteArray current = QFile::encodeName(m_root + QStringLiteral("/current"));
    // symlink fails when the name exists, so a leftover goes first. The target is the bare version
    // name, relative to the root. Renaming the new link over "current" replaces it in one step, so
    // there is no moment without a link.
    unlink(next.constData());
    if (symlink(QFile::encodeName(version).constData(), next.constData()) != 0) return false;
    if (rename(next.constData(), current.constData()) != 0) {
        unlink(next.constData());
        return false;
    }
    syncFolder(m_root);
    return true;
}
