/*
 * Runs the update cycle from check to relaunch, one at a time. runCycle fetches the feed and then
 * its signature, feedArrived verifies and compares, the user's answer starts download, and install
 * checks, extracts and switches on workers before relaunch. m_busy keeps further cycles out until
 * finish clears it and tells the delegate. Callbacks that can outlive the object test a shared
 * m_alive before touching members, and the coroutine tests a QPointer. startUpdater must succeed
 * first, as it fills m_installation and m_publicKey.
 */
#include "platform/Updater.h"

#include "platform/UpdateDownload.h"
#include "platform/UpdateFeed.h"
#include "platform/UpdateSignature.h"
#include "platform/UpdateUserDriver.h"
#include "session/Preferences.h"
#include "vault/VaultDisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {

constexpr const char* automaticKey = "automaticallyChecks";
constexpr const char* lastCheckKey = "lastCheck";
constexpr qint64 maximumSignatureBytes = 1024;

bool acceptableFeedAddress(const QUrl& url)
{
    // fetchSignature extends only the path, so a query or fragment would be carried into the
    // signature's address.
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

UpdateError failure(UpdateError::Code code, const QString& what)
{
    return UpdateError::updater(code, what);
}

} // namespace

Updater::Updater(UpdaterDelegate* delegate, UpdateUserDriver* userDriver, Options options, QObject* parent)
    : UpdaterController(parent)
    , m_delegate(delegate)
    , m_userDriver(userDriver)
    , m_options(std::move(options))
{
    m_scheduler.setSingleShot(true);
    // The timer is single-shot and its handler re-arms it even when automatic checks are off, so
    // turning them on takes effect at the next tick without a restart.
    connect(&m_scheduler, &QTimer::timeout, this, [this] {
        if (automaticallyChecksForUpdates()) checkForUpdatesInBackground();
        schedule(m_options.scheduleIntervalMs);
    });
}

Updater::~Updater()
{
    *m_alive = false;
    // Keeps the request's signals from reaching this object while it is being destroyed.
    if (m_download) m_download->disconnect(this);
}

bool Updater::startUpdater(QString* error)
{
    auto refuse = [error](const QString& reason) {
        if (error) *error = reason;
        return false;
    };
    if (m_started) return true;
    const QString executable =
        m_options.executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : m_options.executablePath;
    m_installation = UpdateInstallation::detect(executable);
    if (!m_installation) return refuse(QStringLiteral("not running from an installation"));

    const InfoDictionary& info = m_options.info;
    const auto key = info.text(QString::fromLatin1(publicKeyKey));
    const auto decoded = key ? UpdateSignature::decodePublicKey(*key) : std::nullopt;
    if (!decoded) return refuse(QStringLiteral("no valid public key"));
    const QVariant signedFeed = info.value(QString::fromLatin1(requireSignedFeedKey));
    const QVariant verify = info.value(QString::fromLatin1(verifyBeforeExtractionKey));
    // Both entries must be real booleans: the text "true" or the number 1 is refused like a
    // missing entry.
    if (signedFeed.typeId() != QMetaType::Bool || !signedFeed.toBool() || verify.typeId() != QMetaType::Bool ||
        !verify.toBool()) {
        return refuse(QStringLiteral("signature checks are not required"));
    }
    const auto version = info.text(QString::fromLatin1(versionKey));
    if (!version || !UpdateFeed::isVersion(*version)) return refuse(QStringLiteral("no valid installed version"));

    m_publicKey = *decoded;
    m_installedVersion = *version;
    m_started = true;
    m_installation->removeOtherVersions();

    const auto last = lastUpdateCheckDate();
    qint64 wait = m_options.firstScheduledCheckDelayMs;
    // Example with an interval of 24 h and a short first delay: a check 5 h ago gives -5 + 24 = 19
    // h, and one 30 h ago gives -6 h, so the first delay wins. A stored date 3 h in the future
    // gives 27 h, which the cap below cuts to 24 h.
    if (last) wait = std::max<qint64>(wait, now().msecsTo(*last) + m_options.scheduleIntervalMs);
    schedule(int(std::min<qint64>(wait, m_options.scheduleIntervalMs)));
    emit canCheckForUpdatesChanged();
    return true;
}

bool Updater::canCheckForUpdates() const
{
    return m_started && !m_busy;
}

// On unless stored otherwise: a missing entry counts as on, while stored text other than "true"
// counts as off.
bool Updater::automaticallyChecksForUpdates() const
{
    // QSettings would wait for ever on a pipe in place of its file.
    if (!SafeFile::isRegularOrMissing(settingsFile())) return true;
    QSettings settings(settingsFile(), QSettings::IniFormat);
    const QVariant value = settings.value(QString::fromLatin1(automaticKey));
    // QSettings reads booleans back as text from its file.
    if (!value.isValid()) return true;
    return value.toString() == QLatin1String("true");
}

void Updater::setAutomaticallyChecksForUpdates(bool on)
{
    if (on == automaticallyChecksForUpdates() || !protectSettingsFile()) return;
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(QString::fromLatin1(automaticKey), on);
    settings.sync();
    emit automaticallyChecksForUpdatesChanged();
}

std::optional<QDateTime> Updater::lastUpdateCheckDate() const
{
    if (!SafeFile::isRegularOrMissing(settingsFile())) return std::nullopt;
    QSettings settings(settingsFile(), QSettings::IniFormat);
    const QDateTime date =
        QDateTime::fromString(settings.value(QString::fromLatin1(lastCheckKey)).toString(), Qt::ISODateWithMs);
    if (!date.isValid()) return std::nullopt;
    return date;
}

void Updater::checkForUpdates()
{
    runCycle(UpdateCheckKind::userInitiated);
}

void Updater::checkForUpdatesInBackground()
{
    runCycle(UpdateCheckKind::scheduled);
}

void Updater::runCycle(UpdateCheckKind kind)
{
    if (!canCheckForUpdates()) return;
    if (auto refusal = m_delegate->checkPermission(*this, kind)) {
        if (kind == UpdateCheckKind::userInitiated) {
            // Going busy lets the refusal end through finish like other failed checks, so the
            // delegate hears of it. A refused scheduled check ends silently.
            setBusy(true);
            finish(kind, *refusal);
        }
        return;
    }
    setBusy(true);
    const auto address = m_delegate->feedAddress(*this);
    // Nothing of the system is sent with the request, whatever the delegate would allow.
    m_delegate->allowedProfileKeys(*this);
    m_delegate->extraFeedParameters(*this, false);
    m_feedURL = QUrl(address.value_or(QString()), QUrl::StrictMode);
    if (!acceptableFeedAddress(m_feedURL)) {
        finish(kind, failure(UpdateError::insecureAddress, QStringLiteral("the feed address is not https")));
        return;
    }
    fetchFeedFile(kind, m_feedURL, UpdateFeed::maximumFeedBytes, [this, kind](const QByteArray& body) {
        // The feed waits here, still unverified, until its signature arrives; fetchSignature then
        // moves it out.
        m_feed = body;
        fetchSignature(kind);
    });
}

void Updater::fetchSignature(UpdateCheckKind kind)
{
    // Changes just the path: /updates/feed.xml becomes /updates/feed.xml.sig on the same host.
    QUrl signatureURL = m_feedURL;
    // Encoded, so an escaped "/" or "%" in a folder name stays what it was.
    signatureURL.setPath(m_feedURL.path(QUrl::FullyEncoded) + QStringLiteral(".sig"), QUrl::StrictMode);
    fetchFeedFile(kind, signatureURL, maximumSignatureBytes,
                  [this, kind](const QByteArray& body) { feedArrived(kind, std::exchange(m_feed, {}), body); });
}

// One file of the feed: a failure to fetch it ends the check as an unreachable feed.
void Updater::fetchFeedFile(UpdateCheckKind kind, const QUrl& url, qint64 maximumBytes,
                            std::function<void(const QByteArray&)> arrived)
{
    auto* request = new UpdateDownload(m_network, m_options.ssl, url, maximumBytes, m_options.feedDeadlineMs, this);
    m_download = request;
    connect(request, &UpdateDownload::finished, this,
            [this, kind, request, arrived = std::move(arrived)](bool ok, const QByteArray& body, const QString& error) {
                request->deleteLater();
                if (!ok) {
                    finish(kind, failure(UpdateError::feedUnreachable, error));
                    return;
                }
                arrived(body);
            });
    request->start();
}

void Updater::feedArrived(UpdateCheckKind kind, const QByteArray& feed, const QByteArray& signatureText)
{
    const auto signature = UpdateSignature::decodeSignature(signatureText);
    // The signature covers the raw bytes, so it is checked before the XML reader sees them.
    if (!signature || !UpdateSignature::verify(m_publicKey, feed, *signature)) {
        finish(kind, failure(UpdateError::feedSignature, QStringLiteral("the feed's signature does not match")));
        return;
    }
    const auto item = UpdateFeed::parse(feed);
    if (!item) {
        finish(kind, failure(UpdateError::feedInvalid, QStringLiteral("the feed cannot be read")));
        return;
    }
    // Stored once a feed proved genuine and readable: after a failed check the old date stays, and
    // the next start computes its delay from that.
    if (protectSettingsFile()) {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue(QString::fromLatin1(lastCheckKey), now().toString(Qt::ISODateWithMs));
    }

    const int order = UpdateFeed::compareVersions(item->version, m_installedVersion);
    // -1 means no objection, so the reason codes must not be negative. Example: minimumSystem
    // "6.5" against a 6.4.2 runtime compares as 1 and gives reasonSystemTooOld.
    int reason = -1;
    if (order < 0)
        reason = UpdateError::reasonNothingNewer;
    else if (order == 0)
        reason = UpdateError::reasonNewestInstalled;
    else if (!item->minimumSystem.isEmpty() &&
             UpdateFeed::compareVersions(item->minimumSystem, QString::fromLatin1(qVersion())) > 0) {
        reason = UpdateError::reasonSystemTooOld;
    }
    if (reason >= 0) {
        const UpdateError none = UpdateError::updater(UpdateError::noUpdate, QStringLiteral("no update"),
                                                      {{QString::fromLatin1(UpdateError::reasonKey), reason}});
        m_delegate->noUpdateFound(*this, none);
        finish(kind, none);
        return;
    }

    m_delegate->updateFound(*this, *item);
    const auto alive = m_alive;
    // Shared, since copies of the reply must agree that it was answered: a second call would start
    // a second download. m_busy stays set while the offer is open.
    auto answered = std::make_shared<bool>(false);
    m_userDriver->showUpdateFound(*item, [this, alive, answered, kind, item = *item](bool install) {
        if (!*alive || *answered) return;
        *answered = true;
        if (!install) {
            m_userDriver->dismiss();
            finish(kind, failure(UpdateError::installationCancelled, QStringLiteral("postponed")));
            return;
        }
        download(kind, item);
    });
}

// Until the new version starts to replace the current one, the user may cancel: the download, the signature check
// and the extraction. The cancel action holds this state, not the download, which is gone once it has ended.
struct Updater::InstallProgress {
    // Null after the transfer has ended, which tells the cancel action whether to abort a request
    // or leave the stop to install.
    QPointer<UpdateDownload> download;
    bool cancelled = false;
    bool switching = false;
};

void Updater::download(UpdateCheckKind kind, const UpdateItem& item)
{
    // The length from the verified feed is passed as the request's size limit, where the feed
    // files pass their fixed caps.
    auto* request = new UpdateDownload(m_network, m_options.ssl, item.archiveURL, item.archiveLength,
                                       m_options.archiveDeadlineMs, this);
    m_download = request;
    auto progress = std::make_shared<InstallProgress>();
    progress->download = request;
    const auto alive = m_alive;
    auto cancel = [this, alive, progress] {
        if (!*alive || progress->cancelled || progress->switching) return;
        progress->cancelled = true;
        if (progress->download) {
            progress->download->abort(); // ends the cycle as cancelled
            return;
        }
        // The worker's result is dropped when it arrives; the cycle ends then.
        m_userDriver->dismiss();
    };
    m_userDriver->showDownloadProgress(0, item.archiveLength, cancel);
    connect(request, &UpdateDownload::progress, this, [this, item, cancel](qint64 received, qint64) {
        m_userDriver->showDownloadProgress(received, item.archiveLength, cancel);
    });
    connect(request, &UpdateDownload::finished, this,
            [this, kind, item, request, progress, cancel](bool ok, const QByteArray& body, const QString& error) {
                request->deleteLater();
                // Cleared by hand: deleteLater keeps the object until the event loop runs, and a
                // cancel in the meantime must not go to a finished request.
                progress->download = nullptr;
                if (!ok) {
                    m_userDriver->dismiss();
                    // Tells a cancel from a real failure by the request's error text, so
                    // UpdateDownload has to report exactly this word.
                    const bool cancelled = error == QLatin1String("cancelled");
                    finish(kind, failure(cancelled ? UpdateError::installationCancelled : UpdateError::downloadFailed,
                                         error));
                    return;
                }
                m_userDriver->showPreparing(cancel);
                // The coroutine runs at once up to its first wait and goes on after the Task
                // object is dropped; its outcome is reported through finish.
                QCoro::Task<> installing = install(kind, item, body, progress);
                Q_UNUSED(installing);
            });
    request->start();
}

// Verifying and extracting a large archive takes seconds: both run on a worker so the window keeps painting and the
// clipboard and idle timers keep running. The order stays: length, signature, extraction, then the switch, which
// alone cannot be cancelled.
QCoro::Task<> Updater::install(UpdateCheckKind kind, UpdateItem item, QByteArray archive,
                               std::shared_ptr<InstallProgress> progress)
{
    // Parameters are taken by value because the caller's references are gone after the first wait.
    // self must be tested after each co_await, before any member is touched.
    QPointer<Updater> self(this);
    const auto cancelled = [this, kind] {
        // No dismiss here, as the cancel action has already closed the window.
        finish(kind, failure(UpdateError::installationCancelled, QStringLiteral("cancelled")));
    };
    if (archive.size() != item.archiveLength) {
        m_userDriver->dismiss();
        finish(kind, failure(UpdateError::archiveLength, QStringLiteral("the archive's length differs from the feed")));
        co_return;
    }
    // Captures copies and not this, so the worker can finish even if the updater is destroyed.
    // QByteArray shares its data, so the archive is not duplicated.
    auto verify = [publicKey = m_publicKey, archive, signature = item.archiveSignature] {
        return UpdateSignature::verify(publicKey, archive, signature);
    };
    QFuture<bool> verifying = QtConcurrent::run(std::move(verify));
    co_await verifying;
    if (!self) co_return;
    // Looked at before the result, so a cancelled install is reported as cancelled even when the
    // signature is wrong.
    if (progress->cancelled) {
        cancelled();
        co_return;
    }
    if (!verifying.result()) {
        m_userDriver->dismiss();
        finish(kind, failure(UpdateError::archiveSignature, QStringLiteral("the archive's signature does not match")));
        co_return;
    }
    struct Extracted {
        std::optional<QString> error;
        QString folder;
    };
    // Hands over the coroutine's reference to the archive, so the coroutine does not keep it in
    // memory during the switch.
    auto extract = [installation = *m_installation, archive = std::exchange(archive, {}), version = item.version] {
        Extracted out;
        out.error = installation.extract(archive, version, &out.folder);
        return out;
    };
    QFuture<Extracted> extracting = QtConcurrent::run(std::move(extract));
    co_await extracting;
    // Gone meanwhile: the next start removes the extracted folder.
    if (!self) co_return;
    const Extracted extracted = extracting.result();
    if (progress->cancelled) {
        m_installation->discard(extracted.folder);
        cancelled();
        co_return;
    }
    if (extracted.error) {
        m_userDriver->dismiss();
        finish(kind, failure(UpdateError::installFailed, *extracted.error));
        co_return;
    }

    // No wait lies between the cancelled test above and this line, so a cancel cannot slip in
    // between them.
    progress->switching = true;
    m_delegate->installStarting(*this, item);
    m_userDriver->showInstalling();
    // Read before the switch, as afterwards the link names the new version; relaunch goes back to
    // this one if the start fails.
    const QString previous = m_installation->currentVersion();
    auto switchTo = [installation = *m_installation, folder = extracted.folder, version = item.version] {
        return installation.switchTo(folder, version);
    };
    QFuture<std::optional<QString>> switching = QtConcurrent::run(std::move(switchTo));
    co_await switching;
    // Gone meanwhile: the new version is in place and starts next time.
    if (!self) co_return;
    if (const std::optional<QString> error = switching.result()) {
        m_userDriver->dismiss();
        finish(kind, failure(UpdateError::installFailed, *error));
        co_return;
    }
    m_userDriver->dismiss();

    // The delegate may keep resume and call it later, and the shared flag makes repeated calls do
    // nothing. Until it is called the cycle stays busy; when holdRelaunch returns false, the
    // relaunch follows at once.
    auto resumed = std::make_shared<bool>(false);
    const auto alive = m_alive;
    auto resume = [this, alive, resumed, kind, item, previous] {
        if (!*alive || *resumed) return;
        *resumed = true;
        relaunch(kind, item, previous);
    };
    if (!m_delegate->holdRelaunch(*this, item, resume)) resume();
}

void Updater::relaunch(UpdateCheckKind kind, const UpdateItem&, const QString& previous)
{
    m_delegate->relaunchStarting(*this);
    const QString program = m_installation->currentProgram();
    const QStringList arguments{QStringLiteral("--after-exit"), QString::number(QCoreApplication::applicationPid())};
    const bool launched =
        m_options.launch ? m_options.launch(program, arguments) : QProcess::startDetached(program, arguments);
    if (!launched) {
        // Puts the link back. The new folder stays, and switchTo replaces it if the same version
        // is installed again.
        if (!previous.isEmpty()) m_installation->makeCurrent(previous);
        finish(kind, failure(UpdateError::relaunchFailed, QStringLiteral("the new version did not start")));
        return;
    }
    // Reported before quitting, so the delegate hears of the end while the application still runs.
    finish(kind, std::nullopt);
    if (m_options.quit)
        m_options.quit();
    else
        QCoreApplication::quit();
}

// Common end of a started cycle. The busy state is cleared before cycleFinished, so the delegate
// can start another check from inside that call. No error means the new version was launched.
void Updater::finish(UpdateCheckKind kind, const std::optional<UpdateError>& error)
{
    m_download = nullptr;
    setBusy(false);
    m_delegate->cycleFinished(*this, kind, error);
}

void Updater::setBusy(bool busy)
{
    if (m_busy == busy) return;
    m_busy = busy;
    emit canCheckForUpdatesChanged();
}

void Updater::schedule(int delayMs)
{
    // Starting a running timer restarts it, so at most one tick is pending; a negative delay means
    // overdue and becomes 0.
    m_scheduler.start(std::max(0, delayMs));
}

QDateTime Updater::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

bool Updater::protectSettingsFile() const
{
    return SettingsPreferences::protectFile(settingsFile(), m_options.settingsPath.isEmpty());
}

QString Updater::settingsFile() const
{
    if (!m_options.settingsPath.isEmpty()) return m_options.settingsPath;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/cn.corvane.orvessa/updates.conf");
}
