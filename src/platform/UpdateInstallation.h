#pragma once

#include <QString>
#include <optional>

// The install folder the application runs from:
//   <root>/<version>/bin/orvessa   one folder per installed version
//   <root>/current                 a link to the version that starts
// (by default <root> is ~/.local/lib/orvessa and ~/.local/bin/orvessa runs <root>/current/bin/orvessa).
class UpdateInstallation {
public:
    static constexpr const char* programPath = "bin/orvessa";

    // The installation the program at this path belongs to; nothing when it runs from elsewhere (a build tree).
    static std::optional<UpdateInstallation> detect(const QString& executablePath);

    QString root() const { return m_root; }
    QString runningVersion() const { return m_version; }
    // The version "current" names, or an empty text.
    QString currentVersion() const;
    QString currentProgram() const;

    // Once the running version is the current one, the older versions and unfinished installs go.
    void removeOtherVersions() const;
    // Installing a version next to the running one takes two steps: extracting the archive into a hidden folder of
    // the root (its path in `folder`), which changes nothing that starts, then moving that folder into place and
    // switching "current" to it. Each gives nothing on success, else the reason; a failed step leaves no folder
    // behind, and "current" still names the version it named before.
    std::optional<QString> extract(const QByteArray& archive, const QString& version, QString* folder) const;
    std::optional<QString> switchTo(const QString& folder, const QString& version) const;
    // Removes an extracted folder that will not be installed.
    void discard(const QString& folder) const;
    // Makes a version current again (after a failed relaunch).
    bool makeCurrent(const QString& version) const;

private:
    UpdateInstallation(QString root, QString version)
        : m_root(std::move(root))
        , m_version(std::move(version))
    {
    }
    QString m_root;
    QString m_version;
};
