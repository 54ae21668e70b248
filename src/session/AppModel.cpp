/*
 * Keeps the vault's content and key in memory and carries the vault from locked to open and back.
 * Slow work (key derivation, decryption, background saves) runs on worker threads; coroutines wait
 * for it and publish the outcome on the model. m_busy turns away a second operation, m_writing
 * makes a lock wait for the write in progress, and m_sessionGeneration, raised by lock, tells a
 * resumed coroutine that its session is over. A save checks, seals and writes the content first
 * and publishes it only when the file has been replaced. Coroutines also test a QPointer after
 * waiting, since the model may be gone by then.
 */
#include "session/AppModel.h"

#include "session/ContentWipe.h"
#include "session/SessionErrors.h"
#include "session/VaultSearch.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultError.h"
#include "vault/VaultText.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThreadPool>
#include <tuple>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace {

const QString mismatchMessage = QStringLiteral("两次输入的主密码不一致。");

// The outcome of a write on the worker thread.
struct WriteResult {
    VaultContent content;
    std::shared_ptr<VaultSearch::Prepared> prepared;
    // Set when a step on the worker threw; nothing of the result is published then.
    std::optional<QString> error;
};

// What the worker of createVault hands back. When error is set, key and salt have been wiped.
struct NewVaultKey {
    QByteArray salt;
    QByteArray key;
    QUuid vaultID;
    std::optional<QString> error;
};

// Clears the key, the salt and the prepared search data but leaves content and error alone:
// restoreBackupIntoOpenVault wipes first and reads both afterwards.
void wipe(DecryptResult& r) {
    r.prepared.reset();
    VaultText::wipe(r.key);
    VaultText::wipe(r.envelope.salt);
}

void wipe(NewVaultKey& r) {
    VaultText::wipe(r.key);
    VaultText::wipe(r.salt);
}

} // namespace

// Rethrows the exception being handled to find its type, so it may be called only inside a catch
// block; elsewhere the bare throw ends the program. An exception of any other type gets the
// message for an invalid format.
QString SessionErrors::currentMessage() {
    try {
        throw;
    } catch (const VaultError& e) {
        return e.message();
    } catch (const FileSystemError& e) {
        return e.description();
    } catch (...) {
        return VaultError::messageFor(VaultError::invalidFormat);
    }
}

QString AppModel::defaultStoragePath() {
    // The generic data folder carries no application name, so the application's own folder is
    // added here.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/cn.corvane.orvessa/vault.orvessavault");
}

// The content of a new vault, and also what stands in for the real content while the vault is
// locked.
VaultContent AppModel::startingContent() {
    VaultContent c = VaultContent::empty();
    c.categories = {QStringLiteral("个人生活"), QStringLiteral("工作办公"), QStringLiteral("开发工具")};
    return c;
}

// Collaborators missing from the options get defaults. The system clock is a shared object the
// model does not own, hence the deleter that does nothing.
AppModel::AppModel(AppModelOptions options, QObject* parent)
    : QObject(parent)
    , m_storagePath(options.storagePath.value_or(defaultStoragePath()))
    , m_usesDefaultStorage(!options.storagePath.has_value())
    , m_clock(options.clock ? std::move(options.clock)
                            : std::shared_ptr<const Clock>(&SystemClock::shared(), [](const Clock*) {}))
    , m_clipboard(options.clipboard ? std::move(options.clipboard) : std::make_shared<LocalClipboard>())
    , m_preferences(options.preferences ? std::move(options.preferences) : std::make_shared<SettingsPreferences>())
    , m_biometrics(options.biometrics ? std::move(options.biometrics) : std::make_shared<UnavailableBiometricClient>())
    , m_durations(options.durations)
    , m_vaultLock(std::make_shared<VaultLock>(m_storagePath))
    , m_disk(m_storagePath, m_vaultLock)
    , m_content(startingContent())
    , m_filter(allItemsFilter()) {
    m_lastActivity = m_clock->now();
    m_exists = m_disk.exists();
    const QString folder = QFileInfo(m_storagePath).absolutePath();
    // The engine receives the model while its constructor still runs: storage and content are set,
    // the biometric flag and the notice timer not yet.
    if (options.makeSync) m_sync = options.makeSync(*this, folder);
    if (!m_sync) m_sync = std::make_unique<InactiveSync>();
    // The stored switch counts for the default vault only; a model on another path starts with it
    // off.
    m_biometricEnabled = m_usesDefaultStorage && m_preferences->boolValue(biometricEnabledKey()).value_or(false);

    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setTimerType(Qt::PreciseTimer); // a coarse timer may end a notice early
    connect(&m_noticeTimer, &QTimer::timeout, this, [this] { setNotice(std::nullopt); });
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AppModel::handleApplicationWillTerminate);
}

// Clears the fields directly instead of going through lock, whose signals would reach views from a
// model that is being destroyed.
AppModel::~AppModel() {
    wipeKeyMaterial();
    // The copies the search and the filter hold go first, so that the text below is no longer shared.
    m_prepared.reset();
    VaultSearch::forgetNames();
    m_filtered.reset();
    m_visible.reset();
    ContentWipe::overwrite(m_content);
    // The engine may look at the model while it shuts down; drop it first.
    m_sync.reset();
}

// ---- published state ----

void AppModel::setContent(const VaultContent& content) {
    // Compared before the assignment. Equal content still replaces the old and drops the cached
    // lists, but sends no signal.
    const bool changed = !(m_content == content);
    m_content = content;
    m_filtered.reset();
    m_visible.reset();
    if (changed) emit contentChanged();
}

// Like the setters below, it returns early on an unchanged value and emits after the assignment,
// so a slot reads the new state and a repeated call cannot set off a loop of signals.
void AppModel::setUnlocked(bool unlocked) {
    if (m_unlocked == unlocked) return;
    m_unlocked = unlocked;
    emit unlockedChanged();
}

void AppModel::setExists(bool exists) {
    if (m_exists == exists) return;
    m_exists = exists;
    emit existsChanged();
}

void AppModel::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged();
}

void AppModel::setError(const std::optional<QString>& error) {
    if (m_error == error) return;
    m_error = error;
    emit errorChanged();
}

void AppModel::setNotice(const std::optional<QString>& notice) {
    if (m_notice == notice) return;
    m_notice = notice;
    emit noticeChanged();
}

void AppModel::setQuery(const QString& query) {
    if (m_query == query) return;
    m_query = query;
    // The filtered list does not depend on the query and is kept; a new filter drops both lists.
    m_visible.reset();
    emit queryChanged();
}

void AppModel::setSelected(const std::optional<QUuid>& selected) {
    if (m_selected == selected) return;
    m_selected = selected;
    emit selectedChanged();
}

void AppModel::setFilter(const QString& filter) {
    if (m_filter == filter) return;
    m_filter = filter;
    m_filtered.reset();
    m_visible.reset();
    emit filterChanged();
}

void AppModel::setBiometricEnabled(bool enabled) {
    if (m_biometricEnabled == enabled) return;
    m_biometricEnabled = enabled;
    emit biometricEnabledChanged();
}

void AppModel::setLastActivity(double timestamp) {
    if (m_lastActivity == timestamp) return;
    m_lastActivity = timestamp;
    emit lastActivityChanged();
}

void AppModel::recordActivity() {
    setLastActivity(m_clock->now());
}

// Replaces all four values together, since a key is of use only with the salt, id and iterations
// it belongs to. The old key is wiped before its buffer is let go.
void AppModel::setKeyMaterial(QByteArray key, QByteArray salt, QUuid vaultID, quint32 iterations) {
    wipeKeyMaterial();
    m_key = std::move(key);
    m_salt = std::move(salt);
    m_vaultID = vaultID;
    m_iterations = iterations;
}

void AppModel::wipeKeyMaterial() {
    VaultText::wipe(m_key);
    VaultText::wipe(m_salt);
    // An absent id, like an empty key or salt, makes the save paths refuse. The iteration count
    // can stay, as it is not read without them.
    m_vaultID.reset();
}

void AppModel::selectFirstVisible() {
    const ItemList visible = visibleItems();
    setSelected(visible.isEmpty() ? std::nullopt : std::optional<QUuid>(visible.first().id));
}

// ---- notices, locking, the write path ----

void AppModel::showNotice(const QString& text) {
    // Restarted even when the text is the same: setNotice then sends no signal, but the notice
    // gets its full time again.
    m_noticeTimer.stop();
    setNotice(text);
    m_noticeTimer.start(m_durations.notice);
}

void AppModel::clearOwnClipboardCopy() {
    // The change count was noted when the model copied something. If it was 7 and is now 8, the
    // clipboard holds someone else's content and is left alone.
    if (m_clipboardChange && m_clipboard->changeCount() == *m_clipboardChange) m_clipboard->clear();
    m_clipboardChange.reset();
}

void AppModel::handleApplicationWillTerminate() {
    clearOwnClipboardCopy();
}

void AppModel::lock(bool clearClipboard) {
    // Several requests during one write become a single lock, and one of them asking for the
    // clipboard is enough: false followed by true gives true.
    if (m_writing) {
        // The file is being replaced: the lock follows once the write has ended and its outcome is shown.
        m_lockAfterWrite = m_lockAfterWrite.value_or(false) || clearClipboard;
        return;
    }
    m_automaticBiometricUnlockPending = false;
    // Raised even when the vault is already locked, so that an unlock still decrypting is dropped:
    // it began with 3, say, finds 4 and wipes its result.
    ++m_sessionGeneration;
    m_sync->suspend();
    if (clearClipboard) clearOwnClipboardCopy();
    m_prepared.reset();
    VaultSearch::forgetNames();
    if (!m_unlocked) return;
    // Sent while content and key are still in place, the last moment at which a listener can use
    // them.
    emit aboutToLock();
    wipeKeyMaterial();
    // Once the published content is replaced, this copy is the last holder of whatever no view still shares.
    VaultContent closed = m_content;
    setContent(startingContent());
    ContentWipe::overwrite(closed);
    setSelected(std::nullopt);
    setQuery(QString());
    setFilter(allItemsFilter());
    m_noticeTimer.stop();
    setNotice(std::nullopt);
    // Comes last, so that whoever reacts to the signal finds content, selection, query and filter
    // already reset.
    setUnlocked(false);
}

// The save that blocks until the file is written. It returns false without a message when the
// vault is locked or a write is under way, and sets the error in the other cases.
bool AppModel::persist(const VaultContent& content) {
    if (!m_unlocked || m_writing) return false;
    if (m_key.isEmpty() || m_salt.isEmpty() || !m_vaultID) {
        setError(VaultError::messageFor(VaultError::wrongPassword));
        return false;
    }
    try {
        // A vault that fails its own integrity check could never be opened again.
        content.checkIntegrity();
        const QByteArray bytes = VaultCrypto::seal(content, m_key, *m_vaultID, m_iterations, m_salt);
        m_disk.write(bytes, true);
    } catch (...) {
        setError(SessionErrors::currentMessage());
        return false;
    }
    // Reached only when the file holds the new content; after a failure the views keep the old.
    setContent(content);
    recordActivity();
    m_sync->scheduleSync();
    return true;
}

void AppModel::beginWrite() {
    m_writing = true;
    setBusy(true);
}

void AppModel::endWrite() {
    // Cleared before the lock below, which would otherwise postpone itself again.
    m_writing = false;
    setBusy(false);
    if (m_lockAfterWrite) {
        const bool clearClipboard = *m_lockAfterWrite;
        // Reset before the call, so that the request is carried out once.
        m_lockAfterWrite.reset();
        lock(clearClipboard);
    }
    std::vector<std::function<void()>> actions;
    // Walks a local list, because an action may start a write and queue further actions. They run
    // after a postponed lock and may therefore find the vault closed.
    actions.swap(m_afterWrite);
    for (const auto& action : actions)
        action();
}

void AppModel::afterWriting(std::function<void()> action) {
    // Without a write in progress the action runs inside this call, not later.
    if (!m_writing) {
        action();
        return;
    }
    m_afterWrite.push_back(std::move(action));
}

void AppModel::publishWritten(const VaultContent& content, std::shared_ptr<VaultSearch::Prepared> prepared) {
    // The search's memory of the items goes first: the views that read the new content find it ready.
    std::shared_ptr<VaultSearch::Prepared> displaced = VaultSearch::adopt(prepared);
    std::shared_ptr<const VaultSearch::Prepared> previous = std::exchange(m_prepared, std::move(prepared));
    // Freeing a hundred thousand items takes longer than a frame: what this replaces is let go on a worker, once
    // the views have taken the new list (the old one is theirs until then).
    auto retired = std::make_shared<std::tuple<VaultContent, std::shared_ptr<VaultSearch::Prepared>,
                                               std::shared_ptr<const VaultSearch::Prepared>>>(
        m_content, std::move(displaced), std::move(previous));
    // A write always publishes: the comparison alone would take longer than the rest.
    m_content = content;
    // Both lists were built from the old content and must be gone before the signal, since a slot
    // may ask for the visible items at once.
    m_filtered.reset();
    m_visible.reset();
    emit contentChanged();
    // The tuple keeps the old content alive until this timer fires; its reference is then moved
    // into the pool's task and let go there.
    QTimer::singleShot(0, this, [retired]() mutable {
        QThreadPool::globalInstance()->start([held = std::move(retired)]() mutable { held.reset(); });
    });
}

// For content that is already complete; written is called only after a successful save.
QCoro::Task<bool> AppModel::persistInBackground(VaultContent content, std::function<void()> written) {
    QCoro::Task<bool> writing = persistBuilt([content] { return content; }, std::move(written));
    const bool done = co_await writing;
    co_return done;
}

// Saves what build returns. build runs on the worker thread, so it must carry its own data and not
// reach into the model. continuing admits a caller that has already set busy itself, as
// restoreBackupIntoOpenVault does; a write in progress is refused all the same.
QCoro::Task<bool> AppModel::persistBuilt(ContentBuild build, std::function<void()> written, bool continuing) {
    if (!m_unlocked || m_writing || (m_busy && !continuing)) co_return false;
    if (m_key.isEmpty() || m_salt.isEmpty() || !m_vaultID) {
        setError(VaultError::messageFor(VaultError::wrongPassword));
        co_return false;
    }
    const int generation = m_sessionGeneration;
    beginWrite();
    QPointer<AppModel> self(this);
    // However this ends, the write ends with it (a lock waiting for it would wait for ever).
    const auto ending = qScopeGuard([&] {
        if (self) endWrite();
    });
    // Takes its own copies of key, salt and disk and touches no field of the model, so it can
    // finish even when the model is gone.
    auto work = [build = std::move(build), key = m_key, salt = m_salt, vaultID = *m_vaultID,
                 iterations = m_iterations, disk = m_disk, previous = m_prepared]() mutable {
        WriteResult r;
        try {
            r.content = build();
            const VaultContent& content = r.content;
            // A vault that fails its own integrity check could never be opened again.
            content.checkIntegrity();
            const QByteArray bytes = VaultCrypto::seal(content, key, vaultID, iterations, salt);
            disk.write(bytes, true);
            r.prepared = VaultSearch::prepare(content.items, content.types, previous);
        } catch (...) {
            r.error = SessionErrors::currentMessage();
        }
        VaultText::wipe(key);
        return r;
    };
    QFuture<WriteResult> future = QtConcurrent::run(std::move(work));
    // A small vault is written before the await looks: the outcome still never lands inside the call that asked
    // for the write, so the caller always finds it under way.
    QCoro::Task<> turn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await turn;
    co_await future;
    WriteResult result = future.takeResult();
    // Tested before any member is used; the guard makes the same test.
    if (!self) co_return false;
    if (result.error) {
        setError(*result.error);
        co_return false;
    }
    // Locks wait for the write, so the session is still the one the content belongs to.
    if (generation != m_sessionGeneration) co_return false;
    publishWritten(result.content, std::move(result.prepared));
    recordActivity();
    m_sync->scheduleSync();
    // The write has not formally ended here: a save started from this callback is refused, as
    // m_writing is still set.
    if (written) written();
    co_return true;
}

// The blocking form: build runs in this thread, and written is called when the save is complete. A
// missing change counts as a failure without a message.
bool AppModel::apply(const std::optional<Change>& change) {
    if (!change || !persist(change->build())) return false;
    if (change->written) change->written();
    return true;
}

// Unlike in apply, build runs on a worker thread here, and written is called while the write is
// still marked as under way.
QCoro::Task<bool> AppModel::applyInBackground(std::optional<Change> change) {
    if (!change) co_return false;
    QCoro::Task<bool> writing = persistBuilt(std::move(change->build), std::move(change->written));
    const bool done = co_await writing;
    co_return done;
}

// ---- creating and unlocking ----

void AppModel::claimVault() {
    // Reports a vault in use by throwing, which unlock turns into its failure message; vaultIsFree
    // sets the error itself.
    switch (m_vaultLock->tryAcquire()) {
    case VaultLock::Outcome::heldElsewhere:
        throw FileSystemError(VaultLock::inUseMessage(), EWOULDBLOCK);
    case VaultLock::Outcome::unavailable:
        return; // no folder yet: the read reports it, and a write takes the lock
    case VaultLock::Outcome::held:
        break;
    }
    // Only one process uses the folder now, so a temporary file in it is one a killed save left.
    m_disk.removeLeftoverTemporaryFiles();
}

bool AppModel::vaultIsFree() {
    // A lock that is unavailable counts as free: before the first vault there may be no folder to
    // lock.
    if (m_vaultLock->tryAcquire() != VaultLock::Outcome::heldElsewhere) return true;
    setError(VaultLock::inUseMessage());
    return false;
}

QByteArray SessionErrors::readVaultFile(const QString& path) {
    // A disk object made for this one read, so the worker thread does not need the model's own.
    return VaultDisk(path).read();
}

// Runs on worker threads and reports a failure through the error field instead of letting the
// exception out.
DecryptResult AppModel::decryptTask(const QByteArray& bytes, const QString& password) {
    DecryptResult r;
    try {
        r.envelope = VaultCrypto::decodeEnvelope(bytes);
        VaultCrypto::Unlocked unlocked = VaultCrypto::unlockEnvelope(r.envelope, password);
        r.envelope.ciphertext.clear(); // only its parameters are used
        r.content = std::move(unlocked.content);
        r.key = std::move(unlocked.key);
    } catch (...) {
        wipe(r);
        // Starts from an empty result, so that a failure carries nothing but its message.
        r = DecryptResult{};
        r.error = SessionErrors::currentMessage();
    }
    return r;
}

QCoro::Task<DecryptResult> AppModel::decryptInBackground(QByteArray bytes, QString password) {
    // The password is moved into the task and wiped there after use; only a mutable lambda may
    // change its captures.
    auto work = [bytes = std::move(bytes), password = std::move(password)]() mutable {
        DecryptResult r = decryptTask(bytes, password);
        VaultText::wipe(password);
        return r;
    };
    QFuture<DecryptResult> future = QtConcurrent::run(std::move(work));
    co_await future;
    co_return future.takeResult();
}

QCoro::Task<DecryptResult> AppModel::unlockFileInBackground(QString path, QString password) {
    auto work = [path = std::move(path), password = std::move(password)]() mutable {
        DecryptResult r;
        // Catches a failed read; decryptTask turns its own failures into r.error.
        try {
            // Fifty megabytes take a while to read, too.
            r = decryptTask(SessionErrors::readVaultFile(path), password);
            // Built here because it walks the items, which would hold up the interface after the
            // unlock.
            if (!r.error) r.prepared = VaultSearch::prepare(r.content.items, r.content.types);
        } catch (...) {
            r.error = SessionErrors::currentMessage();
        }
        VaultText::wipe(password);
        return r;
    };
    QFuture<DecryptResult> future = QtConcurrent::run(std::move(work));
    co_await future;
    co_return future.takeResult();
}

// Does nothing when a vault exists or another operation runs. The key is derived on a worker; the
// first file is sealed and written after that, back on the model.
QCoro::Task<> AppModel::createVault(QString password, QString confirm) {
    if (m_exists || m_busy) co_return;
    m_automaticBiometricUnlockPending = false;
    // Counts characters as the user sees them, not code units: an emoji made of several units
    // counts as one. Exactly 12 pass.
    if (VaultText::graphemeCount(password) < 12) {
        VaultText::wipe(password);
        VaultText::wipe(confirm);
        setError(VaultError::messageFor(VaultError::invalidPassword));
        co_return;
    }
    // The key is derived from the exact UTF-8 bytes, so the confirmation must match them exactly.
    if (confirm != password) {
        VaultText::wipe(password);
        VaultText::wipe(confirm);
        setError(mismatchMessage);
        co_return;
    }
    VaultText::wipe(confirm);
    if (!vaultIsFree()) {
        VaultText::wipe(password);
        co_return;
    }
    const int generation = m_sessionGeneration;
    setBusy(true);
    QPointer<AppModel> self(this);

    auto work = [password = std::move(password)]() mutable {
        NewVaultKey r;
        try {
            r.salt = VaultCrypto::randomBytes(VaultCrypto::saltLength);
            r.key = VaultCrypto::deriveKey(password, r.salt, VaultCrypto::defaultIterations);
            r.vaultID = QUuid::createUuid();
        } catch (...) {
            wipe(r);
            r.error = SessionErrors::currentMessage();
        }
        VaultText::wipe(password);
        return r;
    };
    QFuture<NewVaultKey> future = QtConcurrent::run(std::move(work));
    co_await future;
    NewVaultKey made = future.takeResult();
    if (!self) {
        wipe(made);
        co_return;
    }
    if (made.error) {
        setError(*made.error);
        setBusy(false);
        co_return;
    }
    // The model was locked while the key was being derived: the key is thrown away and no file is
    // written.
    if (generation != m_sessionGeneration) {
        wipe(made);
        setBusy(false);
        co_return;
    }
    try {
        const VaultContent start = startingContent();
        const QByteArray bytes =
            VaultCrypto::seal(start, made.key, made.vaultID, VaultCrypto::defaultIterations, made.salt);
        // A creation never replaces a vault file, also one that appears while we write.
        if (m_disk.exists()) throw VaultError(VaultError::invalidFormat);
        // A file can still appear between the check above and this call; writeNew then fails with
        // EEXIST, which gets the same message.
        try {
            m_disk.writeNew(bytes);
        } catch (const FileSystemError& e) {
            if (e.code() == EEXIST) throw VaultError(VaultError::invalidFormat);
            throw;
        }
        // The model takes the key only once the file exists, so a failed creation leaves it
        // locked.
        setKeyMaterial(std::move(made.key), std::move(made.salt), made.vaultID, VaultCrypto::defaultIterations);
        setContent(start);
        setExists(true);
        setUnlocked(true);
        selectFirstVisible();
        recordActivity();
        m_sync->scheduleSync();
    } catch (...) {
        wipe(made);
        setError(SessionErrors::currentMessage());
    }
    setBusy(false);
}

// Returns the failure message. An empty result does not prove success: it also comes back when the
// model was busy, was locked in the meantime or is gone, so a caller that must know looks at the
// unlocked state.
QCoro::Task<std::optional<QString>> AppModel::unlock(QString password, bool showError) {
    if (m_busy) co_return std::nullopt;
    const int generation = m_sessionGeneration;
    setBusy(true);
    m_automaticBiometricUnlockPending = false;
    QPointer<AppModel> self(this);

    std::optional<QString> failure;
    DecryptResult result;
    try {
        // The folder is claimed before the file is read, so a vault open in another process is
        // reported without deriving a key.
        claimVault();
    } catch (...) {
        failure = SessionErrors::currentMessage();
    }
    if (!failure) {
        QCoro::Task<DecryptResult> decrypting = unlockFileInBackground(m_disk.url(), std::move(password));
        result = co_await decrypting;
        if (!self) {
            wipe(result);
            co_return std::nullopt;
        }
        failure = result.error;
    }
    // Matters when claimVault failed, as the password was then never handed to the worker.
    VaultText::wipe(password);

    // A failure that belongs to an ended session is neither shown nor returned.
    if (failure) {
        // The message is in place before busy ends: the end of a busy period is what views react to.
        if (generation != m_sessionGeneration) failure.reset();
        else if (showError) setError(*failure);
        setBusy(false);
        co_return failure;
    }
    if (generation != m_sessionGeneration) {
        wipe(result);
        setBusy(false);
        co_return std::nullopt;
    }
    // Key first, then content, then the unlocked state: whoever reacts to the unlock finds a vault
    // that can be shown and saved.
    setKeyMaterial(std::move(result.key), std::move(result.envelope.salt), result.envelope.vaultID,
                   result.envelope.iterations);
    // Nothing was written here, but this path takes over the search data made on the worker and
    // frees the old content there.
    publishWritten(result.content, std::move(result.prepared));
    setUnlocked(true);
    selectFirstVisible();
    recordActivity();
    m_sync->scheduleSync();
    setBusy(false);
    co_return std::nullopt;
}

// ---- restoring from a backup ----

QCoro::Task<bool> AppModel::restoreBackup(QByteArray backup, QString password) {
    // For a locked or missing vault only; an open one takes restoreBackupIntoOpenVault. Here the
    // backup file becomes the vault file, and its key and id become the model's.
    if (m_unlocked || m_busy) co_return false;
    if (!vaultIsFree()) co_return false;
    const int generation = m_sessionGeneration;
    setBusy(true);
    QPointer<AppModel> self(this);

    // The bytes are copied, not moved, because the same bytes are written below. Decrypting comes
    // first, so a wrong password leaves the local file untouched.
    QCoro::Task<DecryptResult> decrypting = decryptInBackground(backup, std::move(password));
    DecryptResult result = co_await decrypting;
    if (!self) {
        wipe(result);
        co_return false;
    }
    if (result.error) {
        setError(*result.error);
        setBusy(false);
        co_return false;
    }
    if (generation != m_sessionGeneration) {
        wipe(result);
        setBusy(false);
        co_return false;
    }
    // The notice says only what happened: a file was kept only when there was one, and device unlock needs
    // switching on again only when it was on.
    const bool keptLocalFile = m_disk.exists();
    // Both facts are read before the steps below change them.
    const bool deviceUnlockWasOn = m_biometricEnabled;
    try {
        m_disk.writeRestored(backup);
    } catch (...) {
        wipe(result);
        setError(SessionErrors::currentMessage());
        setBusy(false);
        co_return false;
    }
    // The engine stays paused: unlike unlock and createVault, no sync is scheduled at the end.
    m_sync->pause();
    disableBiometricUnlock();
    setKeyMaterial(std::move(result.key), std::move(result.envelope.salt), result.envelope.vaultID,
                   result.envelope.iterations);
    setContent(result.content);
    setExists(true);
    setUnlocked(true);
    selectFirstVisible();
    setBiometricEnabled(false);
    // The stored switch belongs to the default vault, as in the constructor, so a model on another
    // path does not change it.
    if (m_usesDefaultStorage) m_preferences->setBool(biometricEnabledKey(), false);
    recordActivity();
    QString notice = QStringLiteral("已从备份恢复");
    QStringList details;
    if (keptLocalFile) details << QStringLiteral("原本机文件已保留");
    if (deviceUnlockWasOn) details << QStringLiteral("设备解锁需重新开启");
    // With both details the text reads 已从备份恢复；原本机文件已保留，设备解锁需重新开启; without any, only the part
    // before the semicolon remains.
    if (!details.isEmpty()) notice += QStringLiteral("；") + details.join(QStringLiteral("，"));
    showNotice(notice);
    setBusy(false);
    co_return true;
}

QCoro::Task<bool> AppModel::restoreBackupIntoOpenVault(QByteArray backup, QString password) {
    // Puts the backup's content into the open vault, sealed with the key already in use. Sync is
    // suspended for the whole time and scheduled again on both failure and success.
    if (m_busy) co_return false;
    m_sync->suspend();
    const int generation = m_sessionGeneration;
    setBusy(true);
    QPointer<AppModel> self(this);

    QCoro::Task<DecryptResult> decrypting = decryptInBackground(std::move(backup), std::move(password));
    DecryptResult result = co_await decrypting;
    // The backup's own key is never used.
    wipe(result);
    if (!self) co_return false;
    if (result.error) {
        setError(*result.error);
        setBusy(false);
        m_sync->scheduleSync();
        co_return false;
    }
    bool restored = false;
    // False when the vault was locked during the decryption; nothing is written then and the
    // result is false.
    if (generation == m_sessionGeneration) {
        // Capturing this is enough: persistBuilt checks that the model still exists before it
        // calls written.
        auto written = [this] {
            selectFirstVisible();
            showNotice(QStringLiteral("备份已恢复，恢复前的本机密文已自动留存"));
        };
        // Sealed and written on a worker like a save; the model stays busy from the decryption on.
        QCoro::Task<bool> writing =
            persistBuilt([content = std::move(result.content)] { return content; }, std::move(written), true);
        restored = co_await writing;
        if (!self) co_return false;
    }
    // After a write busy has already ended; this call is for the paths on which persistBuilt was
    // skipped or refused.
    setBusy(false);
    m_sync->scheduleSync();
    co_return restored;
}

// ---- for the sync engine ----

void AppModel::replaceContent(const VaultContent& content) {
    // Changes only what is in memory; nothing is sealed or written here.
    setContent(content);
}

void AppModel::adoptVault(QByteArray key, const VaultEnvelope& envelope, const VaultContent& content) {
    // Takes all parameters from the same envelope, so that later saves are sealed under the
    // adopted vault's id, salt and iterations. The file itself is not touched.
    setKeyMaterial(std::move(key), envelope.salt, envelope.vaultID, envelope.iterations);
    setContent(content);
    setUnlocked(true);
    setExists(true);
}

void AppModel::reconcileFilterAndSelection() {
    // For use after the content has changed. The filter is a plain text that may name a category
    // or a type; when its name is gone, as after deleting 工作办公, the view falls back to all items.
    const QStringList options = categoryOptions();
    const bool keep = m_filter == allItemsFilter() || m_filter == trashFilter() ||
                      std::any_of(options.cbegin(), options.cend(),
                                  [&](const QString& c) { return VaultText::equal(c, m_filter); }) ||
                      std::any_of(m_content.types.cbegin(), m_content.types.cend(),
                                  [&](const ItemType& t) { return VaultText::equal(t.name, m_filter); });
    if (!keep) setFilter(allItemsFilter());
    // Asked for only after the filter is settled, since the list depends on it.
    const ItemList visible = visibleItems();
    // A selection that is still visible stays. Otherwise the first visible item takes its place,
    // or none when the list is empty.
    if (m_selected) {
        for (const VaultItem& item : visible)
            if (item.id == *m_selected) return;
    }
    setSelected(visible.isEmpty() ? std::nullopt : std::optional<QUuid>(visible.first().id));
}
