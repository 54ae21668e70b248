/*
 * Turns the account file and a separately stored password into credentials, and signals when the
 * file's content changes. File reads go through readFile, which applies the ownership and mode
 * check first, so a refused file looks like a missing one to settings, credentials and rescan.
 * Both watcher signals lead to rescan, which renews the watch, reads again and emits only if the
 * bytes differ from m_seen.
 */
#include "platform/CloudAccount.h"

#include "platform/CloudPasswordSource.h"
#include "platform/CloudReplies.h"
#include "vault/VaultDisk.h"
#include "vault/VaultText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Like ssh with its configuration: a file that someone else could have written is not trusted.
bool writableByOthers(const QString& path)
{
    struct stat st;
    // A path that cannot be examined yields false, so refusal reports nothing about it.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    // 022 holds the write bits of group and others: mode 0644 passes, 0664 does not. A foreign
    // owner counts too, because an owner can change the mode at will.
    return st.st_uid != ::geteuid() || (st.st_mode & 022) != 0;
}

} // namespace

CloudCredentials::~CloudCredentials()
{
    VaultText::wipe(password);
}

QString CloudAccount::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/cn.corvane.orvessa/cloud-account.json");
}

CloudAccount::CloudAccount(QString path, std::shared_ptr<CloudPasswordSource> passwords, QObject* parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_passwords(std::move(passwords))
{
    if (!m_passwords) m_passwords = std::make_shared<SecretServicePasswords>();
    // The baseline for rescan: content already there at construction emits no signal.
    m_seen = readFile();
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &CloudAccount::rescan);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &CloudAccount::rescan);
    watch();
}

CloudAccount::~CloudAccount() = default;

std::optional<QString> CloudAccount::refusal() const
{
    if (!QFileInfo::exists(m_path)) return std::nullopt;
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!writableByOthers(m_path) && !writableByOthers(folder)) return std::nullopt;
    return QStringLiteral("云同步账户文件“%1”或其所在文件夹可被其他用户修改，为安全起见已停用。请执行 chmod 600 \"%1\" "
                          "和 chmod 700 \"%2\"，再重新连接。")
        .arg(m_path, folder);
}

std::optional<QByteArray> CloudAccount::readFile() const
{
    if (const std::optional<QString> refused = refusal()) {
        qWarning("%s", qPrintable(*refused));
        return std::nullopt;
    }
    try {
        // A link to the file is fine (a dotfiles folder); a pipe or a device in its place is not waited on.
        return SafeFile::readRegularFile(m_path, maximumFileBytes, true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The folder (or, while it does not exist, its nearest existing parent) tells about files appearing, being
// replaced or removed; the file itself tells about edits in place.
void CloudAccount::watch()
{
    // Rebuilt in full each time, because QFileSystemWatcher drops a file once it is removed or
    // replaced, and the nearest existing folder may have changed since.
    const QStringList old = m_watcher.files() + m_watcher.directories();
    if (!old.isEmpty()) m_watcher.removePaths(old);
    const QFileInfo file(m_path);
    QString folder = file.absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        // The root is its own parent, which ends the climb.
        if (parent == folder) break;
        folder = parent;
    }
    if (QFileInfo(folder).isDir()) m_watcher.addPath(folder);
    if (file.exists()) m_watcher.addPath(file.absoluteFilePath());
}

void CloudAccount::rescan()
{
    // Renewing the watch before reading means that a change after the read can raise a new signal.
    watch();
    std::optional<QByteArray> now = readFile();
    // Also ends here when only a neighbouring file appeared in the folder, or when the file was
    // and still is missing.
    if (now == m_seen) return;
    m_seen = std::move(now);
    emit accountChanged();
}

std::optional<CloudAccount::Settings> CloudAccount::parse(const QByteArray& json)
{
    const auto settings = CloudReplies::accountSettings(json);
    if (!settings) return std::nullopt;
    return Settings{settings->server, settings->user};
}

std::optional<CloudAccount::Settings> CloudAccount::settings() const
{
    const std::optional<QByteArray> bytes = readFile();
    if (!bytes) return std::nullopt;
    return parse(*bytes);
}

QCoro::Task<std::optional<CloudCredentials>> CloudAccount::credentials()
{
    const std::optional<Settings> current = settings();
    if (!current) co_return std::nullopt;
    // The local copy keeps the source alive while the coroutine is suspended; no member is used
    // after that point.
    std::shared_ptr<CloudPasswordSource> passwords = m_passwords;
    std::optional<QString> password = co_await passwords->password(current->server, current->user);
    if (!password) co_return std::nullopt;
    std::optional<CloudCredentials> credentials(CloudCredentials{current->server, current->user, *password});
    VaultText::wipe(*password);
    co_return credentials;
}
