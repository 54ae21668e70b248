/*
 * Connects this device to the cloud vault. enable() runs connectBody, which merges with the cloud
 * copy, uploads a first one, or parks another vault in m_pending; connectWithCloudPassword() picks
 * that up and has the session adopt it. Controller, session and account can change during a wait,
 * so they are tested again before the next lasting step. The bodies hand back an Outcome, with
 * which the public coroutines end the flow.
 */
#include "sync/VaultSyncFlow.h"
#include "sync/VaultSyncMessages.h"

#include "session/AppModel.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultText.h"

#include <qcoro/qcorotimer.h>

using namespace VaultSyncMessages;

QCoro::Task<> VaultSyncController::enable()
{
    if (m_running || !m_model || m_model->busy()) co_return;
    // A locked session whose vault file exists has to be opened first; a device without a vault
    // goes on and can take over a cloud vault.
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
    flow.kind = Flow::connect;
    flow.cancellation = std::make_shared<Cancellation>();
    startFlow(flow, statusConnecting);

    QCoro::Task<Outcome> body = connectBody(flow);
    const Outcome outcome = co_await body;
    // settleFlow uses members, so it must not run once the controller is gone.
    if (!self || outcome.kind == Outcome::gone) co_return;
    settleFlow(flow, outcome, statusConnecting, statusConnectFailed);
}

// Polls every 20 ms, so a save of 50 ms costs three waits. False can also mean a destroyed
// controller: callers test self before acting on the result.
QCoro::Task<bool> VaultSyncController::untilSessionIdle(Flow& flow)
{
    QPointer<VaultSyncController> self(this);
    while (flow.model && flow.model->busy()) {
        QCoro::Task<> waiting = QCoro::sleepFor(std::chrono::milliseconds(20));
        co_await waiting;
        if (!self || !isCurrent(flow)) co_return false;
    }
    co_return bool(flow.model);
}

// A cloud copy of this vault is merged with the session and the result uploaded; one of another vault waits for
// its master password; without a cloud copy the vault file becomes the first one.
QCoro::Task<VaultSyncController::Outcome> VaultSyncController::connectBody(Flow& flow)
{
    QPointer<VaultSyncController> self(this);
    // This copy keeps the transport alive during an upload even if the controller is destroyed
    // meanwhile.
    const std::shared_ptr<CloudVaultTransport> transport = m_transport;
    const auto openAndCurrent = [&flow, this] { return isCurrent(flow) && flow.model && flow.model->unlocked(); };
    // Values that a co_await assigns live at function scope: g++ 12 loses such assignments to variables of
    // nested blocks.
    std::optional<Outcome> end;
    std::optional<CloudSnapshot> snapshot;
    std::optional<QByteArray> baseline;
    QByteArray merged;
    QByteArray local;

    QCoro::Task<std::optional<Outcome>> fetching = fetchCloud(flow, snapshot);
    end = co_await fetching;
    if (end) co_return *end;
    AppModel& model = *flow.model;

    if (snapshot) {
        // Without an open session there is no vault ID to compare, so the cloud copy counts as
        // another vault.
        bool sameVault = false;
        if (model.unlocked()) {
            try {
                sameVault = VaultCrypto::decodeEnvelope(snapshot->bytes).vaultID == model.vaultID();
            } catch (...) {
                co_return Outcome::current();
            }
        }
        if (!sameVault) {
            // The account is kept with the copy so that the password step notices when another one
            // has signed in.
            m_pending = Pending{*snapshot, flow.account};
            setNeedsCloudPassword(true);
            setStatus(statusNeedsPassword);
            // Finished, though not connected: settleFlow then leaves the password status standing.
            co_return Outcome::finished();
        }

        // The merge writes the vault file: a save under way writes it first.
        QCoro::Task<bool> idle = untilSessionIdle(flow);
        const bool writable = co_await idle;
        if (!self) co_return Outcome::controllerGone();
        if (!writable || !openAndCurrent()) co_return Outcome::quiet();
        // A baseline agreed under another account does not fit this cloud copy; the merge then
        // runs without one.
        if (m_checkpoint && m_checkpoint->account == flow.account) baseline = m_checkpoint->baseline;
        try {
            merged = mergeRemote(*snapshot, baseline, model);
        } catch (...) {
            co_return Outcome::current();
        }
        QCoro::Task<std::optional<Outcome>> confirming = confirmAccount(flow);
        end = co_await confirming;
        if (end) co_return *end;
        // The vault file now includes the cloud copy, so that copy is agreed. If the upload fails,
        // settleFlow can still save it as the baseline for the next merge.
        flow.agreed = snapshot->bytes;
        if (!openAndCurrent()) co_return Outcome::quiet();
        // A merge that yields exactly the cloud bytes needs no upload, unless there are
        // conflicting revisions: with one conflict, even equal bytes are uploaded.
        if (merged != snapshot->bytes || !snapshot->conflicts.isEmpty()) {
            try {
                // Conditional on the version that was merged, so a copy stored since then is not
                // overwritten.
                QCoro::Task<void> uploading = transport->upload(merged, snapshot->version);
                co_await uploading;
            } catch (...) {
                if (!self) co_return Outcome::controllerGone();
                co_return Outcome::current();
            }
            if (!self) co_return Outcome::controllerGone();
            // Set before the test below: if the session was locked during the upload,
            // advanceBaseline can still record what the cloud now holds, given a checkpoint of
            // this account.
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
    QCoro::Task<std::optional<Outcome>> confirming = confirmAccount(flow);
    end = co_await confirming;
    if (end) co_return *end;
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
    // Without m_pending, connectWithCloudPassword refuses. A device that is already enabled keeps
    // its status.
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
    // Filled by hand, as startFlow would replace the status; the end is likewise handled below
    // without settleFlow, so advanceBaseline is not called.
    Flow flow;
    flow.kind = Flow::passwordConnect;
    flow.generation = m_generation;
    flow.cancellation = std::make_shared<Cancellation>();
    flow.model = m_model;
    // Ties the flow to this session: isCurrent turns false once the model's session generation
    // changes.
    flow.sessionGeneration = m_model->sessionGeneration();
    setRunning(true);
    setError(std::nullopt);

    std::optional<SyncCheckpoint> remembered;
    bool rememberedEnabled = false;
    QCoro::Task<Outcome> body = passwordConnectBody(flow, std::move(password), remembered, rememberedEnabled);
    const Outcome outcome = co_await body;
    if (!self || outcome.kind == Outcome::gone) co_return false;

    // The session generation is left out of this test, unlike in isCurrent, so a failure is still
    // shown after the session changed.
    if (outcome.kind == Outcome::failed && flow.generation == m_generation && !flow.cancellation->cancelled)
        setError(outcome.message);
    finishFlow();
    co_return outcome.kind == Outcome::done;
}

// The password opens the cloud vault the connect found; the cloud copy, downloaded again, must still be that vault.
// The session then adopts it; when that fails, sync is as it was before.
QCoro::Task<VaultSyncController::Outcome>
VaultSyncController::passwordConnectBody(Flow& flow, QString password, std::optional<SyncCheckpoint>& remembered,
                                         bool& rememberedEnabled)
{
    QPointer<VaultSyncController> self(this);
    // A copy, because suspend() or cancelCloudPassword() can reset m_pending during a wait.
    const Pending pending = *m_pending;
    std::optional<Outcome> end;
    std::optional<CloudSnapshot> fresh;
    DecryptResult decrypted;
    // Declared before the guard, so it still exists when the guard's destructor wipes it.
    QByteArray key;
    // Wipes the derived key on every way out; the session keeps its own reference when it adopts the vault.
    struct KeyGuard {
        QByteArray& key;
        ~KeyGuard() { VaultText::wipe(key); }
    } keyGuard{key};

    QCoro::Task<std::optional<Outcome>> asking = askAccount(flow.account);
    end = co_await asking;
    if (end) {
        VaultText::wipe(password);
        co_return *end;
    }
    if (flow.account != pending.account || !isCurrent(flow)) {
        VaultText::wipe(password);
        co_return Outcome::cloud(CloudVaultError::accountChanged);
    }

    // The password goes to the worker, which wipes its copy; ours is wiped here.
    QCoro::Task<DecryptResult> decrypting = AppModel::decryptInBackground(pending.snapshot.bytes, password);
    VaultText::wipe(password);
    decrypted = co_await decrypting;
    // Only the derived key is needed further on; salt and content are dropped before any return
    // below.
    VaultText::wipe(decrypted.envelope.salt);
    decrypted.content = VaultContent{};
    key = std::move(decrypted.key);
    if (!self) co_return Outcome::controllerGone();
    if (decrypted.error) co_return Outcome::failure(*decrypted.error);
    if (!isCurrent(flow)) co_return Outcome::quiet();

    QCoro::Task<std::optional<Outcome>> downloading = download(flow, fresh);
    end = co_await downloading;
    if (end) co_return *end;
    if (!fresh) co_return Outcome::cloud(CloudVaultError::missing);

    try {
        const VaultEnvelope freshEnvelope = VaultCrypto::decodeEnvelope(fresh->bytes);
        const VaultEnvelope pendingEnvelope = VaultCrypto::decodeEnvelope(pending.snapshot.bytes);
        // The key was derived with the pending copy's salt and iterations. If the count went from
        // 1000 to 2000, it would no longer fit, and the cloud vault is reported as changed. With
        // equal values, opening the fresh bytes still has to prove the key.
        if (freshEnvelope.vaultID != pendingEnvelope.vaultID || freshEnvelope.salt != pendingEnvelope.salt ||
            freshEnvelope.iterations != pendingEnvelope.iterations)
            co_return Outcome::cloud(CloudVaultError::changed);
        (void)VaultCrypto::open(fresh->bytes, key);
    } catch (...) {
        co_return Outcome::current();
    }

    QCoro::Task<std::optional<Outcome>> confirming = confirmAccount(flow);
    end = co_await confirming;
    if (end) co_return *end;
    if (!isCurrent(flow)) co_return Outcome::cloud(CloudVaultError::accountChanged);
    if (!flow.model) co_return Outcome::quiet();
    // The adoption writes the vault file: a save under way writes it first.
    QCoro::Task<bool> idle = untilSessionIdle(flow);
    const bool writable = co_await idle;
    if (!self) co_return Outcome::controllerGone();
    if (!writable) co_return Outcome::quiet();

    // Saved for the rollback, as recordBaseline can overwrite all four values.
    remembered = m_checkpoint;
    rememberedEnabled = m_enabled;
    const QString rememberedStatus = m_status;
    const std::optional<double> rememberedLastSync = m_lastSync;
    try {
        // Comes before the adoption: if this write fails, the session has not been touched.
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
        // Without a remembered checkpoint the file just written stays on disk. Sync was off in
        // that case, so the flag becomes true and loadCheckpoint starts with sync off.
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
    // The adopted vault may hold merged local items that the cloud lacks, so a pass follows. This
    // needs sync enabled, which recordBaseline has done.
    scheduleSync();
    co_return Outcome::finished();
}
