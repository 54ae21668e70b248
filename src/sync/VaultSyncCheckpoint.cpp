/*
 * Loads the agreed baseline at start-up and keeps it on disk as flows end. recordBaseline and
 * advanceBaseline write the file first and touch m_checkpoint only afterwards, so a failed write
 * leaves memory as it was. The pause flag in the preferences is separate from the file and
 * overrules its enabled value on loading.
 */
#include "sync/VaultSyncFlow.h"
#include "sync/VaultSyncMessages.h"

#include "session/Preferences.h"
#include "sync/DigestHex.h"
#include "vault/Clock.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultDisk.h"

#include <QFileInfo>

using namespace VaultSyncMessages;

namespace {

// A checkpoint holds one sealed vault in Base64 plus a few short fields.
constexpr qsizetype maximumCheckpointBytes = VaultCrypto::maximumEnvelopeBytes / 3 * 4 + 64 * 1024;

} // namespace

QString VaultSyncController::pauseKeyFor(const QString& directory)
{
    return QStringLiteral("sync-paused-") + DigestHex::sha256(directory.toUtf8());
}

void VaultSyncController::loadCheckpoint()
{
    SyncCheckpoint loaded;
    try {
        // Anything but a regular file (a pipe would wait for a writer) reads as no checkpoint.
        const QByteArray bytes = SafeFile::readRegularFile(m_checkpointPath, maximumCheckpointBytes, true);
        loaded = SyncCheckpoint::decode(bytes);
        (void)VaultCrypto::decodeEnvelope(loaded.baseline);
    } catch (...) {
        return;
    }
    // Reached only after both the JSON and the baseline's envelope were decoded.
    m_checkpoint = loaded;
    m_enabled = loaded.enabled && !m_preferences.boolValue(m_pauseKey).value_or(false);
    m_lastSync = loaded.date;
    m_status = m_enabled ? statusWaitingForUnlock : statusPaused;
}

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
    // May throw; nothing below has run then, so a set pause flag stays set.
    writeCheckpoint(next);
    m_preferences.setBool(m_pauseKey, false);
    m_checkpoint = next;
    setEnabled(true);
    setLastSync(next.date);
    setStatus(statusSynced);
}

void VaultSyncController::advanceBaseline(const Flow& flow)
{
    // A checkpoint of another account is left alone, as its baseline belongs to a different cloud
    // copy.
    if (!flow.agreed || !m_checkpoint || m_checkpoint->account != flow.account) return;
    SyncCheckpoint next = *m_checkpoint;
    next.baseline = *flow.agreed;
    // Agreeing on downloaded bytes without an upload moves the baseline but not the date.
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
