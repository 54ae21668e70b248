#pragma once

#include "platform/InfoDictionary.h"
#include "platform/UpdateInstallation.h"
#include "platform/UpdaterController.h"
#include "platform/UpdaterDelegate.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class UpdateDownload;
class UpdateUserDriver;

// The application's own updater: reads a signed feed over HTTPS, offers a newer version in its own window,
// downloads and verifies the archive, installs it next to the running version and relaunches.
class Updater : public UpdaterController {
    Q_OBJECT
public:
    // Keys of the information dictionary.
    static constexpr const char* feedKey = "OrvessaUpdateFeed";
    static constexpr const char* publicKeyKey = "OrvessaUpdatePublicKey";
    static constexpr const char* requireSignedFeedKey = "OrvessaUpdateRequireSignedFeed";
    static constexpr const char* verifyBeforeExtractionKey = "OrvessaUpdateVerifyBeforeExtraction";
    static constexpr const char* failureExpirationKey = "OrvessaUpdateFailureExpiration";
    static constexpr const char* versionKey = "CFBundleVersion";

    struct Options {
        InfoDictionary info = InfoDictionary::main();
        QString executablePath; // empty: this program
        QString settingsPath;   // empty: the user's configuration folder
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        std::function<QDateTime()> now; // empty: the system clock
        int scheduleIntervalMs = 24 * 3600 * 1000;
        int firstScheduledCheckDelayMs = 60 * 1000;
        int feedDeadlineMs = 60 * 1000;
        int archiveDeadlineMs = 30 * 60 * 1000;
        // Starts the new version; empty: a detached process.
        std::function<bool(const QString& program, const QStringList& arguments)> launch;
        // Ends this process after the relaunch; empty: QCoreApplication::quit.
        std::function<void()> quit;
    };

    Updater(UpdaterDelegate* delegate, UpdateUserDriver* userDriver, Options options, QObject* parent = nullptr);
    ~Updater() override;

    bool startUpdater(QString* error) override;
    bool canCheckForUpdates() const override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    std::optional<QDateTime> lastUpdateCheckDate() const override;
    void checkForUpdates() override;
    // The daily check, also run by the schedule.
    void checkForUpdatesInBackground();

    std::optional<UpdateInstallation> installation() const { return m_installation; }

private:
    void runCycle(UpdateCheckKind kind);
    void fetchSignature(UpdateCheckKind kind);
    void fetchFeedFile(UpdateCheckKind kind, const QUrl& url, qint64 maximumBytes,
                       std::function<void(const QByteArray&)> arrived);
    void feedArrived(UpdateCheckKind kind, const QByteArray& feed, const QByteArray& signature);
    void download(UpdateCheckKind kind, const UpdateItem& item);
    struct InstallProgress;
    QCoro::Task<> install(UpdateCheckKind kind, UpdateItem item, QByteArray archive,
                          std::shared_ptr<InstallProgress> progress);
    void relaunch(UpdateCheckKind kind, const UpdateItem& item, const QString& previous);
    void finish(UpdateCheckKind kind, const std::optional<UpdateError>& error);
    void setBusy(bool busy);
    void schedule(int delayMs);
    QDateTime now() const;
    QString settingsFile() const;
    // Makes the settings file 0600 in a 0700 folder before a write; false when it is no regular file.
    bool protectSettingsFile() const;

    UpdaterDelegate* m_delegate;
    UpdateUserDriver* m_userDriver;
    Options m_options;
    QNetworkAccessManager m_network;
    QByteArray m_publicKey;
    QString m_installedVersion;
    std::optional<UpdateInstallation> m_installation;
    QUrl m_feedURL;
    QByteArray m_feed;
    QPointer<UpdateDownload> m_download;
    QTimer m_scheduler;
    bool m_started = false;
    bool m_busy = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
