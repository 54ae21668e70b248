#include "sync/VaultSyncController.h"

#include "sync/CloudVaultError.h"
#include "sync/VaultSyncMessages.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultDisk.h"
#include "vault/VaultError.h"
#include "vault/VaultMerge.h"

using namespace VaultSyncMessages;

namespace {

// The merge's base when there is none: nothing at all, not even the built-in types.
VaultContent nothingAgreed()
{
    return VaultContent{};
}

// The merged content's bytes: the cloud's own when nothing differs from them, else sealed anew.
QByteArray outputBytes(const VaultContent& merged, const VaultContent& remoteContent, const QByteArray& remote,
                       const QByteArray& key, const QUuid& vaultID, quint32 iterations, const QByteArray& salt)
{
    if (merged == remoteContent) return remote;
    return VaultCrypto::seal(merged, key, vaultID, iterations, salt);
}

} // namespace

QByteArray VaultSyncController::readVaultFile(const AppModel& model)
{
    return model.disk().read();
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
