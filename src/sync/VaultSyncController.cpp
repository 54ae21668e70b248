#include "sync/VaultSyncController.h"

#include "platform/CloudError.h"
#include "session/AppModel.h"
#include "session/Preferences.h"
#include "sync/CloudVaultError.h"
#include "sync/DigestHex.h"
#include "vault/Clock.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultDisk.h"
#include "vault/VaultError.h"
#include "vault/VaultMerge.h"
#include "vault/VaultText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString statusOff = QStringLiteral("未开启 iCloud 同步");
const QString statusWaitingForUnlock = QStringLiteral("等待解锁后同步");
const QString statusPaused = QStringLiteral("已暂停同步");
const QString statusPausedKept = QStringLiteral("已暂停同步，资料仍保留在设备和 iCloud 中");
const QString statusSyncing = QStringLiteral("正在同步…");
const QString statusSynced = QStringLiteral("已与 iCloud 同步");
const QString statusSyncFailed = QStringLiteral("同步未完成，本机修改已保留");
const QString statusConnecting = QStringLiteral("正在连接 iCloud…");
const QString statusNeedsPassword = QStringLiteral("请输入云端密码库的主密码");
const QString statusConnectFailed = QStringLiteral("连接未完成，本机资料已保留");
const QString statusConnected = QStringLiteral("已连接，正在合并同步…");
const QString unlockFirst = QStringLiteral("请先用主密码解锁本机密码库，再连接 iCloud。");
const QString adoptedNotice = QStringLiteral("已连接云端密码库；此后使用云端主密码，本机生物识别需重新开启");

// A checkpoint holds one sealed vault in Base64 plus a few short fields.
constexpr qsizetype maximumCheckpointBytes = VaultCrypto::maximumEnvelopeBytes / 3 * 4 + 64 * 1024;

// The merge's base when there is none: nothing at all, not even the built-in types.
VaultContent nothingAgreed()
{
    return VaultContent{};
}

QByteArray readVaultFile(const AppModel& model)
{
    try {
        return SafeFile::readAll(model.disk().url(), VaultCrypto::maximumEnvelopeBytes);
    } catch (const FileSystemError& e) {
        if (e.code() == EFBIG) throw VaultError(VaultError::invalidFormat);
        throw;
    }
}

// The merged content's bytes: the cloud's own when nothing differs from them, else sealed anew.
QByteArray outputBytes(const VaultContent& merged, const VaultContent& remoteContent, const QByteArray& remote,
                       const QByteArray& key, const QUuid& vaultID, quint32 iterations, const QByteArray& salt)
{
    if (merged == remoteContent) return remote;
    return VaultCrypto::seal(merged, key, vaultID, iterations, salt);
}

} // namespace

struct VaultSyncController::Flow {
    int generation = 0;
    std::shared_ptr<Cancellation> cancellation;
    QPointer<AppModel> model;
    // Only the connect with a cloud password compares the session's generation too.
    std::optional<int> sessionGeneration;
    QString account;
    // Bytes this device has merged in (or that both sides hold after an upload), recorded as the baseline even
    // when the flow does not finish.
    std::optional<QByteArray> agreed;
    bool agreedUploaded = false;
    QString replacedStatus;
};

struct VaultSyncController::Outcome {
    enum Kind { done, silent, failed, gone };
    Kind kind = done;
    QString message;

    static Outcome finished() { return {done, {}}; }
    static Outcome quiet() { return {silent, {}}; }
    static Outcome controllerGone() { return {gone, {}}; }
    static Outcome failure(const QString& text) { return {failed, text}; }
    static Outcome current() { return failure(VaultSyncController::message(std::current_exception())); }
    static Outcome cloud(CloudVaultError::Case c) { return failure(CloudVaultError::messageFor(c)); }
};

// ---- construction and published state ----

QString VaultSyncController::pauseKeyFor(const QString& directory)
{
    return QStringLiteral("sync-paused-") + DigestHex::sha256(directory.toUtf8());
}

VaultSyncController::VaultSyncController(const QString& directory, std::shared_ptr<CloudVaultTransport> transport,
                                         Preferences& preferences, const Clock& clock,
                                         std::chrono::milliseconds debounce, QObject* parent)
    : QObject(parent)
    , m_status(statusOff)
    , m_transport(std::move(transport))
    , m_preferences(preferences)
    , m_clock(clock)
    , m_directory(directory)
    , m_checkpointPath(QDir(directory).filePath(checkpointFileName()))
    , m_pauseKey(pauseKeyFor(directory))
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounce);
    connect(&m_debounce, &QTimer::timeout, this, &VaultSyncController::runScheduled);
    loadCheckpoint();
}

VaultSyncController::~VaultSyncController() = default;

SyncFactory VaultSyncController::factory(std::shared_ptr<CloudVaultTransport> transport)
{
    return [transport = std::move(transport)](AppModel& model, const QString& vaultFolder) {
        auto controller = std::make_unique<VaultSyncController>(vaultFolder, transport, model.preferences(),
                                                                model.clock(), model.durations().syncDebounce);
        controller->setModel(&model);
        return std::unique_ptr<SyncControlling>(std::move(controller));
    };
}

VaultSyncController* VaultSyncController::of(AppModel& model)
{
    return dynamic_cast<VaultSyncController*>(&model.sync());
}

void VaultSyncController::loadCheckpoint()
{
    SyncCheckpoint loaded;
    try {
        const QByteArray bytes = SafeFile::readAll(m_checkpointPath, maximumCheckpointBytes);
        loaded = SyncCheckpoint::decode(bytes);
        (void)VaultCrypto::decodeEnvelope(loaded.baseline);
    } catch (...) {
        return;
    }
    m_checkpoint = loaded;
    m_enabled = loaded.enabled && !m_preferences.boolValue(m_pauseKey).value_or(false);
    m_lastSync = loaded.date;
    m_status = m_enabled ? statusWaitingForUnlock : statusPaused;
}

void VaultSyncController::setEnabled(bool enabled)
{
    if (m_enabled == enabled) return;
    m_enabled = enabled;
    emit enabledChanged();
}

void VaultSyncController::setRunning(bool running)
{
    if (m_running == running) return;
    m_running = running;
    emit runningChanged();
}

void VaultSyncController::setStatus(const QString& status)
{
    if (m_status == status) return;
    m_status = status;
    emit statusChanged();
}

void VaultSyncController::setLastSync(const std::optional<double>& date)
{
    if (m_lastSync == date) return;
    m_lastSync = date;
    emit lastSyncChanged();
}

void VaultSyncController::setError(const std::optional<QString>& error)
{
    if (m_error == error) return;
    m_error = error;
    emit errorChanged();
}

void VaultSyncController::setNeedsCloudPassword(bool needs)
{
    if (m_needsCloudPassword == needs) return;
    m_needsCloudPassword = needs;
    emit needsCloudPasswordChanged();
}

// ---- checkpoint ----

void VaultSyncController::writeCheckpoint(const SyncCheckpoint& checkpoint) const
{
    SafeFile::makeFolder(QFileInfo(m_checkpointPath).absolutePath());
    SafeFile::writeAtomically(m_checkpointPath, checkpoint.encode());
}

void VaultSyncController::recordBaseline(const QByteArray& bytes, const QString& account)
{
    SyncCheckpoint next;
    next.enabled = true;
    next.account = account;
    next.baseline = bytes;
    next.date = m_clock.now();
    writeCheckpoint(next);
    m_preferences.setBool(m_pauseKey, false);
    m_checkpoint = next;
    setEnabled(true);
    setLastSync(next.date);
    setStatus(statusSynced);
}

void VaultSyncController::advanceBaseline(const Flow& flow)
{
    if (!flow.agreed || !m_checkpoint || m_checkpoint->account != flow.account) return;
    SyncCheckpoint next = *m_checkpoint;
    next.baseline = *flow.agreed;
    if (flow.agreedUploaded) next.date = m_clock.now();
    if (next == *m_checkpoint) return;
    try {
        writeCheckpoint(next);
    } catch (...) {
        return;
    }
    m_checkpoint = next;
    if (flow.agreedUploaded) setLastSync(next.date);
}

// ---- scheduling and stopping ----

void VaultSyncController::scheduleSync()
{
    if (!m_enabled || !m_model || !m_model->unlocked()) return;
    if (m_scheduled) m_scheduled->cancelled = true;
    m_scheduled = std::make_shared<Cancellation>();
    m_debounce.start();
}

void VaultSyncController::runScheduled()
{
    if (!m_scheduled || m_scheduled->cancelled) return;
    QCoro::Task<> pass = runPass(m_scheduled);
    Q_UNUSED(pass);
}

void VaultSyncController::suspend()
{
    ++m_generation;
    m_debounce.stop();
    if (m_scheduled) m_scheduled->cancelled = true;
    m_scheduled.reset();
    m_followUpRequested = false;
    m_pending.reset();
    setNeedsCloudPassword(false);
    if (m_enabled) setStatus(statusWaitingForUnlock);
}

void VaultSyncController::pause()
{
    suspend();
    setEnabled(false);
    m_preferences.setBool(m_pauseKey, true);
    if (m_checkpoint) {
        SyncCheckpoint next = *m_checkpoint;
        next.enabled = false;
        m_checkpoint = next;
        try {
            writeCheckpoint(next);
        } catch (...) {
        }
    }
    setStatus(statusPausedKept);
}

bool VaultSyncController::isCurrent(const Flow& flow) const
{
    if (flow.generation != m_generation || (flow.cancellation && flow.cancellation->cancelled)) return false;
    if (flow.sessionGeneration && (!flow.model || flow.model->sessionGeneration() != *flow.sessionGeneration))
        return false;
    return true;
}

void VaultSyncController::finishFlow()
{
    setRunning(false);
    if (!m_followUpRequested) return;
    m_followUpRequested = false;
    QTimer::singleShot(0, this, [this] {
        QCoro::Task<> pass = syncNow();
        Q_UNUSED(pass);
    });
}

// ---- the sync pass ----

QCoro::Task<> VaultSyncController::syncNow()
{
    if (!m_enabled) co_return;
    if (m_running) {
        m_followUpRequested = true;
        co_return;
    }
    if (!m_model || !m_model->unlocked() || m_model->busy()) co_return;
    QCoro::Task<> pass = runPass(std::make_shared<Cancellation>());
    co_await pass;
}

QCoro::Task<> VaultSyncController::runPass(std::shared_ptr<Cancellation> cancellation)
{
    if (!m_enabled) co_return;
    if (m_running) {
        m_followUpRequested = true;
        co_return;
    }
    if (!m_model || !m_model->unlocked() || m_model->busy()) co_return;
    QPointer<VaultSyncController> self(this);
    Flow flow;
    flow.generation = m_generation;
    flow.cancellation = std::move(cancellation);
    flow.model = m_model;
    flow.replacedStatus = m_status;
    setRunning(true);
    setStatus(statusSyncing);
    setError(std::nullopt);

    QCoro::Task<Outcome> body = passBody(flow);
    const Outcome outcome = co_await body;
    if (!self || outcome.kind == Outcome::gone) co_return;

    const bool current = flow.generation == m_generation && !flow.cancellation->cancelled;
    if (outcome.kind != Outcome::done) advanceBaseline(flow);
    if (outcome.kind == Outcome::failed && current) {
        setError(outcome.message);
        setStatus(statusSyncFailed);
    } else if (outcome.kind != Outcome::done && m_status == statusSyncing) {
        // Abandoned quietly: show again what the pass replaced.
        setStatus(flow.replacedStatus);
    }
    finishFlow();
}

QCoro::Task<VaultSyncController::Outcome> VaultSyncController::passBody(Flow& flow)
{
    QPointer<VaultSyncController> self(this);
    const std::shared_ptr<CloudVaultTransport> transport = m_transport;
    const auto current = [&flow, this] { return isCurrent(flow) && flow.model && flow.model->unlocked(); };
    // Values that a co_await assigns live at function scope: g++ 12 loses such assignments to variables of
    // nested blocks.
    std::optional<CloudSnapshot> snapshot;
    std::optional<QByteArray> baseline;
    std::optional<QByteArray> takenIn;
    QByteArray merged;
    QString second;

    try {
        QCoro::Task<QString> asking = transport->accountIdentifier();
        flow.account = co_await asking;
    } catch (...) {
        if (!self) co_return Outcome::controllerGone();
        co_return Outcome::current();
    }
    if (!self) co_return Outcome::controllerGone();
    if (!current()) co_return Outcome::quiet();
    if (!m_checkpoint || m_checkpoint->account != flow.account)
        co_return Outcome::cloud(CloudVaultError::accountChanged);

    int retries = 0;
    bool accountConfirmed = false;
    for (;;) {
        snapshot.reset();
        try {
            QCoro::Task<std::optional<CloudSnapshot>> downloading = transport->download();
            snapshot = co_await downloading;
        } catch (...) {
            if (!self) co_return Outcome::controllerGone();
            co_return Outcome::current();
        }
        if (!self) co_return Outcome::controllerGone();
        if (!current()) co_return Outcome::quiet();
        if (!snapshot) co_return Outcome::cloud(CloudVaultError::missing);

        // A retry merges against the cloud copy the previous attempt already merged in: the local side holds it,
        // so measuring against the older checkpoint would count the cloud's earlier changes as conflicts again.
        // Conflicting revisions are measured against what this device last agreed on, not against a copy that
        // is newer than some of them.
        if (!takenIn || !snapshot->conflicts.isEmpty()) {
            baseline.reset();
            if (m_checkpoint && m_checkpoint->account == flow.account) baseline = m_checkpoint->baseline;
        } else {
            baseline = takenIn;
        }
        try {
            merged = mergeRemote(*snapshot, baseline, *flow.model);
        } catch (...) {
            co_return Outcome::current();
        }
        takenIn = snapshot->bytes;
        // The local side now holds everything of this cloud copy.
        if (accountConfirmed) flow.agreed = snapshot->bytes;

        if (!accountConfirmed) {
            try {
                QCoro::Task<QString> asking = transport->accountIdentifier();
                second = co_await asking;
            } catch (...) {
                if (!self) co_return Outcome::controllerGone();
                co_return Outcome::current();
            }
            if (!self) co_return Outcome::controllerGone();
            if (second != flow.account) co_return Outcome::cloud(CloudVaultError::accountChanged);
            accountConfirmed = true;
            flow.agreed = snapshot->bytes;
        }
        if (!current()) co_return Outcome::quiet();

        // Conflicting revisions are ended by an upload on the current one, also when it already holds everything.
        if (merged != snapshot->bytes || !snapshot->conflicts.isEmpty()) {
            try {
                QCoro::Task<void> uploading = transport->upload(merged, snapshot->version);
                co_await uploading;
            } catch (const CloudVaultError& e) {
                if (!self) co_return Outcome::controllerGone();
                if (e.errorCase() == CloudVaultError::changed && retries < 2) {
                    ++retries;
                    continue;
                }
                co_return Outcome::current();
            } catch (...) {
                if (!self) co_return Outcome::controllerGone();
                co_return Outcome::current();
            }
            if (!self) co_return Outcome::controllerGone();
            flow.agreed = merged;
            flow.agreedUploaded = true;
            if (!current()) co_return Outcome::quiet();
        }

        try {
            recordBaseline(merged, flow.account);
        } catch (...) {
            co_return Outcome::current();
        }
        flow.agreed.reset();

        bool localMovedOn = true;
        try {
            localMovedOn = readVaultFile(*flow.model) != merged;
        } catch (...) {
        }
        if (localMovedOn) scheduleSync();
        co_return Outcome::finished();
    }
}

QByteArray VaultSyncController::mergeRemote(const QByteArray& remote, const std::optional<QByteArray>& baseline,
                                            AppModel& model)
{
    return mergeRemote(CloudSnapshot{remote, {}, {}, {}}, baseline, model);
}

QByteArray VaultSyncController::mergeRemote(const CloudSnapshot& snapshot, const std::optional<QByteArray>& baseline,
                                            AppModel& model)
{
    const QByteArray& remote = snapshot.bytes;
    if (!model.unlocked() || model.key().isEmpty() || !model.vaultID() || model.salt().isEmpty())
        throw VaultError(VaultError::wrongPassword);
    const QByteArray& key = model.key();
    const QUuid vaultID = *model.vaultID();
    const VaultEnvelope envelope = VaultCrypto::decodeEnvelope(remote);
    if (envelope.vaultID != vaultID || envelope.salt != model.salt() || envelope.iterations != model.iterations())
        throw CloudVaultError(CloudVaultError::differentVault);
    const VaultContent remoteContent = VaultCrypto::open(remote, key);

    VaultContent base = nothingAgreed();
    if (baseline) {
        const VaultEnvelope baseEnvelope = VaultCrypto::decodeEnvelope(*baseline);
        if (baseEnvelope.vaultID != vaultID || baseEnvelope.salt != model.salt())
            throw CloudVaultError(CloudVaultError::differentVault);
        base = VaultCrypto::open(*baseline, key);
    }

    // Concurrent writes that the store kept side by side: every one of them is part of the cloud's content. They
    // are joined against the revision they diverged from. Without it, the baseline serves when it is older than
    // all of them; a baseline that is one of them (this device wrote it) would make the others' differences look
    // like their own edits, so then they are joined on nothing, which keeps both versions of what differs.
    VaultContent cloudContent = remoteContent;
    if (!snapshot.conflicts.isEmpty()) {
        const auto sameVault = [&](const VaultEnvelope& e) {
            return e.vaultID == vaultID && e.salt == model.salt() && e.iterations == model.iterations();
        };
        VaultContent divergedFrom = nothingAgreed();
        if (snapshot.ancestor && sameVault(VaultCrypto::decodeEnvelope(*snapshot.ancestor)))
            divergedFrom = VaultCrypto::open(*snapshot.ancestor, key);
        else if (baseline && *baseline != remote && !snapshot.conflicts.contains(*baseline))
            divergedFrom = base;
        for (const QByteArray& other : snapshot.conflicts) {
            if (!sameVault(VaultCrypto::decodeEnvelope(other))) continue;
            cloudContent = VaultMerge::merge(divergedFrom, cloudContent, VaultCrypto::open(other, key));
        }
    }

    const VaultContent merged = VaultMerge::merge(base, model.content(), cloudContent);
    const QByteArray output =
        outputBytes(merged, remoteContent, remote, key, vaultID, model.iterations(), model.salt());
    if (readVaultFile(model) != output) model.disk().write(output, true);
    model.replaceContent(merged);
    model.reconcileFilterAndSelection();
    return output;
}

QString VaultSyncController::message(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudError& e) {
        return CloudVaultError::messageForCloudCode(e.code());
    } catch (const CloudVaultError& e) {
        return e.message();
    } catch (const VaultError& e) {
        return e.message();
    } catch (const FileSystemError& e) {
        return e.description();
    } catch (...) {
        return VaultError::messageFor(VaultError::invalidFormat);
    }
}

// ---- connecting ----

QCoro::Task<> VaultSyncController::enable()
{
    if (m_running || !m_model || m_model->busy()) co_return;
    if (!m_model->unlocked() && m_model->exists()) {
        setError(unlockFirst);
        co_return;
    }
    if (m_enabled && m_model->unlocked()) {
        QCoro::Task<> pass = syncNow();
        co_await pass;
        co_return;
    }
    QPointer<VaultSyncController> self(this);
    Flow flow;
    flow.generation = m_generation;
    flow.cancellation = std::make_shared<Cancellation>();
    flow.model = m_model;
    flow.replacedStatus = m_status;
    setRunning(true);
    setStatus(statusConnecting);
    setError(std::nullopt);

    QCoro::Task<Outcome> body = connectBody(flow);
    const Outcome outcome = co_await body;
    if (!self || outcome.kind == Outcome::gone) co_return;

    if (outcome.kind != Outcome::done) advanceBaseline(flow);
    if (outcome.kind == Outcome::failed && isCurrent(flow)) {
        setError(outcome.message);
        setStatus(statusConnectFailed);
    } else if (outcome.kind != Outcome::done && m_status == statusConnecting) {
        setStatus(flow.replacedStatus);
    }
    finishFlow();
}

QCoro::Task<VaultSyncController::Outcome> VaultSyncController::connectBody(Flow& flow)
{
    QPointer<VaultSyncController> self(this);
    const std::shared_ptr<CloudVaultTransport> transport = m_transport;
    const auto openAndCurrent = [&flow, this] { return isCurrent(flow) && flow.model && flow.model->unlocked(); };
    std::optional<CloudSnapshot> snapshot;
    std::optional<QByteArray> baseline;
    QByteArray merged;
    QByteArray local;
    QString second;

    try {
        QCoro::Task<QString> asking = transport->accountIdentifier();
        flow.account = co_await asking;
    } catch (...) {
        if (!self) co_return Outcome::controllerGone();
        co_return Outcome::current();
    }
    if (!self) co_return Outcome::controllerGone();
    if (!isCurrent(flow) || !flow.model) co_return Outcome::quiet();

    try {
        QCoro::Task<std::optional<CloudSnapshot>> downloading = transport->download();
        snapshot = co_await downloading;
    } catch (...) {
        if (!self) co_return Outcome::controllerGone();
        co_return Outcome::current();
    }
    if (!self) co_return Outcome::controllerGone();
    if (!isCurrent(flow) || !flow.model) co_return Outcome::quiet();
    AppModel& model = *flow.model;

    if (snapshot) {
        bool sameVault = false;
        if (model.unlocked()) {
            try {
                sameVault = VaultCrypto::decodeEnvelope(snapshot->bytes).vaultID == model.vaultID();
            } catch (...) {
                co_return Outcome::current();
            }
        }
        if (!sameVault) {
            m_pending = Pending{*snapshot, flow.account};
            setNeedsCloudPassword(true);
            setStatus(statusNeedsPassword);
            co_return Outcome::finished();
        }

        if (m_checkpoint && m_checkpoint->account == flow.account) baseline = m_checkpoint->baseline;
        try {
            merged = mergeRemote(*snapshot, baseline, model);
        } catch (...) {
            co_return Outcome::current();
        }
        try {
            QCoro::Task<QString> asking = transport->accountIdentifier();
            second = co_await asking;
        } catch (...) {
            if (!self) co_return Outcome::controllerGone();
            co_return Outcome::current();
        }
        if (!self) co_return Outcome::controllerGone();
        if (second != flow.account) co_return Outcome::cloud(CloudVaultError::accountChanged);
        flow.agreed = snapshot->bytes;
        if (!openAndCurrent()) co_return Outcome::quiet();
        if (merged != snapshot->bytes || !snapshot->conflicts.isEmpty()) {
            try {
                QCoro::Task<void> uploading = transport->upload(merged, snapshot->version);
                co_await uploading;
            } catch (...) {
                if (!self) co_return Outcome::controllerGone();
                co_return Outcome::current();
            }
            if (!self) co_return Outcome::controllerGone();
            flow.agreed = merged;
            flow.agreedUploaded = true;
            if (!openAndCurrent()) co_return Outcome::quiet();
        }
        try {
            recordBaseline(merged, flow.account);
        } catch (...) {
            co_return Outcome::current();
        }
        co_return Outcome::finished();
    }

    if (!model.unlocked()) co_return Outcome::cloud(CloudVaultError::missing);

    try {
        local = readVaultFile(model);
    } catch (...) {
        co_return Outcome::current();
    }
    try {
        QCoro::Task<QString> asking = transport->accountIdentifier();
        second = co_await asking;
    } catch (...) {
        if (!self) co_return Outcome::controllerGone();
        co_return Outcome::current();
    }
    if (!self) co_return Outcome::controllerGone();
    if (second != flow.account) co_return Outcome::cloud(CloudVaultError::accountChanged);
    if (!openAndCurrent()) co_return Outcome::quiet();
    try {
        QCoro::Task<void> uploading = transport->upload(local, std::nullopt);
        co_await uploading;
    } catch (...) {
        if (!self) co_return Outcome::controllerGone();
        co_return Outcome::current();
    }
    if (!self) co_return Outcome::controllerGone();
    flow.agreed = local;
    flow.agreedUploaded = true;
    if (!openAndCurrent()) co_return Outcome::quiet();
    try {
        recordBaseline(local, flow.account);
    } catch (...) {
        co_return Outcome::current();
    }
    co_return Outcome::finished();
}

void VaultSyncController::cancelCloudPassword()
{
    m_pending.reset();
    setNeedsCloudPassword(false);
    if (!m_enabled) setStatus(statusOff);
}

QCoro::Task<bool> VaultSyncController::connectWithCloudPassword(QString password)
{
    if (m_running || !m_pending || !m_model || m_model->busy() || (!m_model->unlocked() && m_model->exists())) {
        VaultText::wipe(password);
        co_return false;
    }
    QPointer<VaultSyncController> self(this);
    Flow flow;
    flow.generation = m_generation;
    flow.cancellation = std::make_shared<Cancellation>();
    flow.model = m_model;
    flow.sessionGeneration = m_model->sessionGeneration();
    setRunning(true);
    setError(std::nullopt);

    std::optional<SyncCheckpoint> remembered;
    bool rememberedEnabled = false;
    QCoro::Task<Outcome> body = passwordConnectBody(flow, std::move(password), remembered, rememberedEnabled);
    const Outcome outcome = co_await body;
    if (!self || outcome.kind == Outcome::gone) co_return false;

    if (outcome.kind == Outcome::failed && flow.generation == m_generation && !flow.cancellation->cancelled)
        setError(outcome.message);
    finishFlow();
    co_return outcome.kind == Outcome::done;
}

QCoro::Task<VaultSyncController::Outcome>
VaultSyncController::passwordConnectBody(Flow& flow, QString password, std::optional<SyncCheckpoint>& remembered,
                                         bool& rememberedEnabled)
{
    QPointer<VaultSyncController> self(this);
    const std::shared_ptr<CloudVaultTransport> transport = m_transport;
    const Pending pending = *m_pending;
    std::optional<CloudSnapshot> fresh;
    QString second;
    DecryptResult decrypted;
    QByteArray key;
    // Wipes the derived key on every way out; the session keeps its own reference when it adopts the vault.
    struct KeyGuard {
        QByteArray& key;
        ~KeyGuard() { VaultText::wipe(key); }
    } keyGuard{key};

    try {
        QCoro::Task<QString> asking = transport->accountIdentifier();
        flow.account = co_await asking;
    } catch (...) {
        VaultText::wipe(password);
        if (!self) co_return Outcome::controllerGone();
        co_return Outcome::current();
    }
    if (!self) {
        VaultText::wipe(password);
        co_return Outcome::controllerGone();
    }
    if (flow.account != pending.account || !isCurrent(flow)) {
        VaultText::wipe(password);
        co_return Outcome::cloud(CloudVaultError::accountChanged);
    }

    // The password goes to the worker, which wipes its copy; ours is wiped here.
    QCoro::Task<DecryptResult> decrypting = AppModel::decryptInBackground(pending.snapshot.bytes, password);
    VaultText::wipe(password);
    decrypted = co_await decrypting;
    VaultText::wipe(decrypted.envelope.salt);
    decrypted.content = VaultContent{};
    key = std::move(decrypted.key);
    if (!self) co_return Outcome::controllerGone();
    if (decrypted.error) co_return Outcome::failure(*decrypted.error);
    if (!isCurrent(flow)) co_return Outcome::quiet();

    try {
        QCoro::Task<std::optional<CloudSnapshot>> downloading = transport->download();
        fresh = co_await downloading;
    } catch (...) {
        if (!self) co_return Outcome::controllerGone();
        co_return Outcome::current();
    }
    if (!self) co_return Outcome::controllerGone();
    if (!isCurrent(flow)) co_return Outcome::quiet();
    if (!fresh) co_return Outcome::cloud(CloudVaultError::missing);

    try {
        const VaultEnvelope freshEnvelope = VaultCrypto::decodeEnvelope(fresh->bytes);
        const VaultEnvelope pendingEnvelope = VaultCrypto::decodeEnvelope(pending.snapshot.bytes);
        if (freshEnvelope.vaultID != pendingEnvelope.vaultID || freshEnvelope.salt != pendingEnvelope.salt ||
            freshEnvelope.iterations != pendingEnvelope.iterations)
            co_return Outcome::cloud(CloudVaultError::changed);
        (void)VaultCrypto::open(fresh->bytes, key);
    } catch (...) {
        co_return Outcome::current();
    }

    try {
        QCoro::Task<QString> asking = transport->accountIdentifier();
        second = co_await asking;
    } catch (...) {
        if (!self) co_return Outcome::controllerGone();
        co_return Outcome::current();
    }
    if (!self) co_return Outcome::controllerGone();
    if (second != pending.account || !isCurrent(flow)) co_return Outcome::cloud(CloudVaultError::accountChanged);
    if (!flow.model) co_return Outcome::quiet();

    remembered = m_checkpoint;
    rememberedEnabled = m_enabled;
    const QString rememberedStatus = m_status;
    const std::optional<double> rememberedLastSync = m_lastSync;
    try {
        recordBaseline(fresh->bytes, pending.account);
    } catch (...) {
        co_return Outcome::current();
    }
    try {
        adoptCloudVault(fresh->bytes, key, *flow.model);
    } catch (...) {
        const Outcome failed = Outcome::current();
        m_checkpoint = remembered;
        setEnabled(rememberedEnabled);
        setLastSync(rememberedLastSync);
        setStatus(rememberedStatus);
        m_preferences.setBool(m_pauseKey, !rememberedEnabled);
        if (remembered) {
            try {
                writeCheckpoint(*remembered);
            } catch (...) {
            }
        }
        co_return failed;
    }

    m_pending.reset();
    setNeedsCloudPassword(false);
    setStatus(statusConnected);
    scheduleSync();
    co_return Outcome::finished();
}

void VaultSyncController::adoptCloudVault(const QByteArray& remote, QByteArray key, AppModel& model)
{
    const VaultContent cloud = VaultCrypto::open(remote, key);
    const VaultEnvelope envelope = VaultCrypto::decodeEnvelope(remote);
    const VaultContent merged = model.unlocked() ? VaultMerge::merge(nothingAgreed(), model.content(), cloud) : cloud;
    const QByteArray output =
        outputBytes(merged, cloud, remote, key, envelope.vaultID, envelope.iterations, envelope.salt);
    model.disk().write(output, true);

    model.disableBiometricUnlock();
    model.adoptVault(std::move(key), envelope, merged);
    model.reconcileFilterAndSelection();
    model.recordActivity();
    model.showNotice(adoptedNotice);
}
