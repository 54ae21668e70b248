#include "sync/VaultSyncFlow.h"
#include "sync/VaultSyncMessages.h"

#include "session/AppModel.h"

using namespace VaultSyncMessages;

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
    flow.kind = Flow::pass;
    flow.cancellation = std::move(cancellation);
    startFlow(flow, statusSyncing);

    QCoro::Task<Outcome> body = passBody(flow);
    const Outcome outcome = co_await body;
    if (!self || outcome.kind == Outcome::gone) co_return;
    settleFlow(flow, outcome, statusSyncing, statusSyncFailed);
}

// Download, merge into the session, upload what the cloud lacks, record the agreed bytes. An upload that finds the
// cloud copy changed starts again from the download, twice at most.
QCoro::Task<VaultSyncController::Outcome> VaultSyncController::passBody(Flow& flow)
{
    QPointer<VaultSyncController> self(this);
    const std::shared_ptr<CloudVaultTransport> transport = m_transport;
    // Values that a co_await assigns live at function scope: g++ 12 loses such assignments to variables of
    // nested blocks.
    std::optional<Outcome> end;
    std::optional<CloudSnapshot> snapshot;
    std::optional<QByteArray> baseline;
    std::optional<QByteArray> takenIn;
    QByteArray merged;

    QCoro::Task<std::optional<Outcome>> fetching = fetchCloud(flow, snapshot);
    end = co_await fetching;
    if (end) co_return *end;

    bool accountConfirmed = false;
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0) {
            QCoro::Task<std::optional<Outcome>> downloading = download(flow, snapshot);
            end = co_await downloading;
            if (end) co_return *end;
        }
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
        // A save that started while the cloud copy was on its way writes the vault file: the merge waits for the
        // next pass, so the two never replace each other's file.
        if (flow.model && flow.model->busy()) {
            scheduleSync();
            co_return Outcome::quiet();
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
            QCoro::Task<std::optional<Outcome>> confirming = confirmAccount(flow);
            end = co_await confirming;
            if (end) co_return *end;
            accountConfirmed = true;
            flow.agreed = snapshot->bytes;
        }
        if (!goesOn(flow)) co_return Outcome::quiet();

        // Conflicting revisions are ended by an upload on the current one, also when it already holds everything.
        if (merged != snapshot->bytes || !snapshot->conflicts.isEmpty()) {
            try {
                QCoro::Task<void> uploading = transport->upload(merged, snapshot->version);
                co_await uploading;
            } catch (const CloudVaultError& e) {
                if (!self) co_return Outcome::controllerGone();
                if (e.errorCase() == CloudVaultError::changed && attempt < 2) continue;
                co_return Outcome::current();
            } catch (...) {
                if (!self) co_return Outcome::controllerGone();
                co_return Outcome::current();
            }
            if (!self) co_return Outcome::controllerGone();
            flow.agreed = merged;
            flow.agreedUploaded = true;
            if (!goesOn(flow)) co_return Outcome::quiet();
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
