/*
 * Holds the published state and decides when flows start and stop. scheduleSync starts the
 * debounce timer, whose timeout runs a pass. suspend and pause do not interrupt a running flow:
 * they raise m_generation and cancel the scheduled token, which isCurrent then reports. finishFlow
 * clears m_running and starts a pass that was asked for meanwhile. The setters store a changed
 * value before they emit, so a slot reads the new one.
 */
#include "sync/VaultSyncController.h"

#include "session/AppModel.h"
#include "session/Preferences.h"
#include "sync/VaultSyncFlow.h"
#include "sync/VaultSyncMessages.h"

#include <QDir>

// The controller's state and scheduling. Its flows live in VaultSyncPass.cpp and VaultSyncConnect.cpp (sharing the
// steps of VaultSyncFlow.cpp), the merge in VaultSyncMerge.cpp, the checkpoint file in VaultSyncCheckpoint.cpp.

using namespace VaultSyncMessages;

// ---- construction and published state ----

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
    // Comes last, since it needs the path and pause key and replaces the initial status when a
    // usable checkpoint exists.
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

// ---- scheduling and stopping ----

void VaultSyncController::scheduleSync()
{
    if (!m_enabled || !m_model || !m_model->unlocked()) return;
    // Also reaches a pass already started with this token, not just one still waiting.
    if (m_scheduled) m_scheduled->cancelled = true;
    m_scheduled = std::make_shared<Cancellation>();
    // Starting again resets the timer: with 1000 ms, calls at 0 and 600 ms give one pass at 1600
    // ms.
    m_debounce.start();
}

void VaultSyncController::runScheduled()
{
    if (!m_scheduled || m_scheduled->cancelled) return;
    // Dropping the task does not stop the pass; a QCoro coroutine starts at once and runs on
    // without it.
    QCoro::Task<> pass = runPass(m_scheduled);
    Q_UNUSED(pass);
}

void VaultSyncController::suspend()
{
    // m_running is left as it is, because an outdated flow still has to end through finishFlow.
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
    // Stored apart from the checkpoint, so sync stays off after a restart even if the write below
    // fails.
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
    // Without a checkpoint nothing was ever synced, so nothing is kept in the cloud.
    setStatus(m_checkpoint ? statusPausedKept : statusOff);
}

bool VaultSyncController::isCurrent(const Flow& flow) const
{
    if (flow.generation != m_generation || (flow.cancellation && flow.cancellation->cancelled)) return false;
    // Applies only to flows tied to a session; for them a destroyed model counts as outdated.
    if (flow.sessionGeneration && (!flow.model || flow.model->sessionGeneration() != *flow.sessionGeneration))
        return false;
    return true;
}

bool VaultSyncController::goesOn(const Flow& flow) const
{
    // A connect may go on with a locked session, a pass may not.
    return isCurrent(flow) && flow.model && (flow.kind != Flow::pass || flow.model->unlocked());
}

void VaultSyncController::startFlow(Flow& flow, const QString& shownWhileRunning)
{
    flow.generation = m_generation;
    flow.model = m_model;
    // Has to be read before setStatus replaces it below; settleFlow restores it.
    flow.replacedStatus = m_status;
    setRunning(true);
    setStatus(shownWhileRunning);
    setError(std::nullopt);
}

void VaultSyncController::settleFlow(const Flow& flow, const Outcome& outcome, const QString& shownWhileRunning,
                                     const QString& shownOnFailure)
{
    const bool current = isCurrent(flow);
    // An unfinished flow may still have reached agreement, for instance by an upload; that is kept
    // even when the flow is outdated.
    if (outcome.kind != Outcome::done) advanceBaseline(flow);
    // An outdated failure is not shown. The old status returns only if no other was set meanwhile:
    // after suspend() on an enabled device, statusWaitingForUnlock stays.
    if (outcome.kind == Outcome::failed && current) {
        setError(outcome.message);
        setStatus(shownOnFailure);
    } else if (outcome.kind != Outcome::done && m_status == shownWhileRunning) {
        // Abandoned quietly: show again what the flow replaced.
        setStatus(flow.replacedStatus);
    }
    finishFlow();
}

void VaultSyncController::finishFlow()
{
    setRunning(false);
    if (!m_followUpRequested) return;
    m_followUpRequested = false;
    // Goes through the event loop, so the ending flow can unwind first; with this as context, the
    // call is dropped if the controller is destroyed.
    QTimer::singleShot(0, this, [this] {
        QCoro::Task<> pass = syncNow();
        Q_UNUSED(pass);
    });
}
