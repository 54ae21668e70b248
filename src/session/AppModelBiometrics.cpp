/*
 * Turns biometric unlock on and off, and opens the vault with a key that the biometric client
 * holds. Unlocking reads the envelope from disk, asks the client for the key of that vault ID,
 * decrypts on a worker, and then publishes the content on the model. The coroutines share the busy
 * flag and compare the session generation after waiting, so a result from an ended session is
 * dropped. The model may also be destroyed during a wait, so a guarded pointer is tested before
 * members are used again.
 */
#include "session/AppModel.h"

#include "session/SessionErrors.h"
#include "session/VaultSearch.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultText.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

// An unrecognised or empty name falls through to the touchid icon.
QString AppModel::biometryIconName() const {
    const QString name = m_biometrics->biometryName();
    if (name == QLatin1String("Face ID")) return QStringLiteral("faceid");
    if (name == QLatin1String("Optic ID")) return QStringLiteral("opticid");
    return QStringLiteral("touchid");
}

// Passes no vault ID, so it does not depend on a vault being open.
void AppModel::disableBiometricUnlock() {
    m_biometrics->removeKey(std::nullopt);
    setBiometricEnabled(false);
    if (m_usesDefaultStorage) m_preferences->setBool(biometricEnabledKey(), false);
}

QCoro::Task<> AppModel::enableBiometricUnlock() {
    if (m_busy || m_sync->running() || !m_unlocked || m_key.isEmpty() || !m_vaultID) co_return;
    const int generation = m_sessionGeneration;
    setBusy(true);
    m_biometricAuthenticationInProgress = true;
    QPointer<AppModel> self(this);
    // A shared copy keeps the client alive after the model is gone, so the cleanup below can still
    // call it.
    const std::shared_ptr<BiometricClient> biometrics = m_biometrics;
    const QUuid vaultID = *m_vaultID;

    QCoro::Task<std::optional<BiometricError>> enabling = biometrics->enable(m_key, vaultID);
    const std::optional<BiometricError> failure = co_await enabling;
    // With the model gone, nothing can record that the feature is on, so a key that was just
    // stored is taken out again.
    if (!self) {
        if (!failure) biometrics->removeKey(vaultID);
        co_return;
    }
    if (!failure) {
        if (generation == m_sessionGeneration && m_unlocked) {
            setBiometricEnabled(true);
            if (m_usesDefaultStorage) m_preferences->setBool(biometricEnabledKey(), true);
            showNotice(QStringLiteral("已启用") + biometrics->biometryName() + QStringLiteral("解锁"));
        } else {
            // The session changed or locked during the prompt. The captured ID is used because
            // m_vaultID may have changed by now.
            biometrics->removeKey(vaultID);
        }
    } else if (!biometrics->isCancellation(*failure)) {
        setError(failure->message);
    }
    m_biometricAuthenticationInProgress = false;
    setBusy(false);
}

// Returns the message of a failure. An empty result is not proof of success: it also stands for a
// refused start, a cancelled prompt or a session that changed meanwhile.
QCoro::Task<std::optional<QString>> AppModel::unlockWithBiometrics(bool showError) {
    if (m_busy || m_unlocked || !m_biometricEnabled) co_return std::nullopt;
    m_automaticBiometricUnlockPending = false;
    const int generation = m_sessionGeneration;
    setBusy(true);
    m_biometricAuthenticationInProgress = true;
    QPointer<AppModel> self(this);
    const std::shared_ptr<BiometricClient> biometrics = m_biometrics;

    std::optional<QString> failure;
    bool cancelled = false;
    QByteArray bytes;
    VaultEnvelope envelope;
    DecryptResult opened;
    try {
        // The file is read before the prompt because loadKey needs the vault ID from the envelope.
        claimVault();
        bytes = SessionErrors::readVaultFile(m_disk.url());
        envelope = VaultCrypto::decodeEnvelope(bytes);
    } catch (...) {
        failure = SessionErrors::currentMessage();
    }
    if (!failure) {
        QCoro::Task<BiometricKeyResult> loading = biometrics->loadKey(envelope.vaultID);
        BiometricKeyResult loaded = co_await loading;
        if (!self) {
            VaultText::wipe(loaded.key);
            co_return std::nullopt;
        }
        if (loaded.error) {
            failure = loaded.error->message;
            cancelled = biometrics->isCancellation(*loaded.error);
        } else if (generation == m_sessionGeneration) {
            // Opening and the list for the search on a worker, as after a password.
            auto work = [envelope, key = loaded.key]() mutable {
                // Works on captured values alone, never on the model. Exceptions become r.error,
                // so the key copy is wiped on both outcomes.
                DecryptResult r;
                try {
                    r.content = VaultCrypto::openEnvelope(envelope, key);
                    r.prepared = VaultSearch::prepare(r.content.items, r.content.types);
                } catch (...) {
                    r.error = SessionErrors::currentMessage();
                }
                VaultText::wipe(key);
                return r;
            };
            QFuture<DecryptResult> future = QtConcurrent::run(std::move(work));
            co_await future;
            opened = future.takeResult();
            if (!self) {
                VaultText::wipe(loaded.key);
                co_return std::nullopt;
            }
            if (opened.error) {
                failure = opened.error;
            } else if (generation == m_sessionGeneration) {
                // Key and content are in place before the unlocked state is set, so whatever
                // reacts to that state finds both.
                setKeyMaterial(std::move(loaded.key), envelope.salt, envelope.vaultID, envelope.iterations);
                publishWritten(opened.content, std::move(opened.prepared));
                setUnlocked(true);
                selectFirstVisible();
                recordActivity();
                m_sync->scheduleSync();
            }
            opened.prepared.reset();
        }
        // Covers the paths on which the key was not handed over to the model.
        VaultText::wipe(loaded.key);
    }

    std::optional<QString> result;
    if (failure && generation == m_sessionGeneration && !cancelled) {
        if (showError) setError(*failure);
        result = failure;
    }
    m_biometricAuthenticationInProgress = false;
    setBusy(false);
    co_return result;
}

QCoro::Task<> AppModel::attemptAutomaticBiometricUnlock() {
    if (!m_biometricUnlockSceneIsActive || !m_automaticBiometricUnlockPending || !m_exists || m_unlocked || m_busy)
        co_return;
    // The conditions above leave the request pending for a later call. From here it is used up,
    // even if the next checks refuse, so one request gives at most one attempt.
    m_automaticBiometricUnlockPending = false;
    if (!m_biometricEnabled || m_error || m_biometrics->unavailableReason()) co_return;
    QCoro::Task<std::optional<QString>> unlocking = unlockWithBiometrics(true);
    co_await unlocking;
}
