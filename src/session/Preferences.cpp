#include "session/Preferences.h"

#include "vault/VaultDisk.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The settings file is written by QSaveFile, which keeps the permissions of the file it replaces: so it is
// made 0600 before the first write, and its folder 0700, whatever the umask. Our own folder is put right when
// an earlier version left it open to others; a folder given by the caller is only created, never changed.
// Returns false when something other than a regular file is at the path: QSettings would wait for ever on a pipe.
bool protectSettingsFile(const QString& path, bool ownFolder) {
    if (!SafeFile::isRegularOrMissing(path)) return false;
    const QString folder = QFileInfo(path).absolutePath();
    try {
        SafeFile::makeFolder(folder);
    } catch (const std::exception&) {
        return true; // QSettings reports its own failure to write
    }
    struct stat st;
    const QByteArray nativeFolder = QFile::encodeName(folder);
    if (ownFolder && ::lstat(nativeFolder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0)
        ::chmod(nativeFolder.constData(), 0700);
    const QByteArray nativeFile = QFile::encodeName(path);
    const int fd = ::open(nativeFile.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return SafeFile::isRegularOrMissing(path);
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
    ::close(fd);
    return regular;
}

// The file QSettings(NativeFormat, UserScope, "cn.corvane.orvessa", "orvessa") uses, found without reading it: the
// user folder comes from a name nobody has a file under.
QString userSettingsPath() {
    const QSettings probe(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral(".cn.corvane.orvessa.folder"));
    return QFileInfo(probe.fileName()).absolutePath() + QStringLiteral("/cn.corvane.orvessa/orvessa.conf");
}

} // namespace

// QSettings keeps no type in its INI files: a bool or a number comes back as text. So a bool reads
// from a real bool or the exact texts "true"/"false", a number from a number or a text of digits,
// and a string from text (or a bool or number, which is text on disk); anything else is missing.

SettingsPreferences::SettingsPreferences()
    : SettingsPreferences(userSettingsPath(), true) {}

SettingsPreferences::SettingsPreferences(const QString& iniPath)
    : SettingsPreferences(iniPath, false) {}

SettingsPreferences::SettingsPreferences(const QString& iniPath, bool ownFolder) {
    // QSettings reads its file as soon as it is made, so the file is checked first; one that is no regular file
    // leaves the preferences unread and unwritten.
    if (protectSettingsFile(iniPath, ownFolder))
        m_settings = std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
}

SettingsPreferences::~SettingsPreferences() = default;

bool SettingsPreferences::protectFile(const QString& iniPath, bool ownFolder) {
    return protectSettingsFile(iniPath, ownFolder);
}

std::optional<bool> SettingsPreferences::boolValue(const QString& key) const {
    if (!m_settings) return std::nullopt;
    const QVariant v = m_settings->value(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        if (s == QLatin1String("true")) return true;
        if (s == QLatin1String("false")) return false;
    }
    return std::nullopt;
}

std::optional<QString> SettingsPreferences::stringValue(const QString& key) const {
    if (!m_settings) return std::nullopt;
    const QVariant v = m_settings->value(key);
    switch (v.typeId()) {
    case QMetaType::QString:
    // The settings file keeps these as text, so they read back as text after a restart anyway.
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return v.toString();
    default:
        return std::nullopt;
    }
}

std::optional<qint64> SettingsPreferences::integerValue(const QString& key) const {
    if (!m_settings) return std::nullopt;
    const QVariant v = m_settings->value(key);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return v.toLongLong();
    case QMetaType::QString: {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok) return n;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

void SettingsPreferences::setBool(const QString& key, bool value) {
    if (!m_settings) return;
    m_settings->setValue(key, value);
    m_settings->sync();
}

void SettingsPreferences::setString(const QString& key, const QString& value) {
    if (!m_settings) return;
    m_settings->setValue(key, value);
    m_settings->sync();
}

void SettingsPreferences::setInteger(const QString& key, qint64 value) {
    if (!m_settings) return;
    m_settings->setValue(key, value);
    m_settings->sync();
}

void SettingsPreferences::remove(const QString& key) {
    if (!m_settings) return;
    m_settings->remove(key);
    m_settings->sync();
}
