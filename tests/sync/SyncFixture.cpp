/*
 * Implements an in-memory cloud and the devices that sync through it. Each FakeTransport operation
 * first goes through answer(), which counts it, waits, runs the test's hook and throws a queued
 * failure; only then does the operation touch the shared store. SyncDevice keeps its folder,
 * preferences and transport while rebuild() replaces the session on top of them. Vaults are sealed
 * and opened with one shared key, so opening them needs no new derivation.
 */
#include "SyncFixture.h"

#include "AwaitTask.h"
#include "vault/VaultDisk.h"

#include <QDir>
#include <QTimer>
#include <qcoro/qcorotimer.h>

const QByteArray& TestVaultKey::salt()
{
    static const QByteArray s = QByteArray(32, '\x3c');
    return s;
}

const QByteArray& TestVaultKey::key()
{
    // Derived on the first call and kept for the rest of the process. The salt and iteration count
    // must match those sealed() passes on.
    static const QByteArray k = VaultCrypto::deriveKey(password(), salt(), VaultCrypto::defaultIterations);
    return k;
}

// ---- fake transport ----

QCoro::Task<> FakeTransport::answer(QString operation)
{
    // Counted before the wait, so calls that end in a failure are included.
    counts[operation] += 1;
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    if (before) before(operation);
    // Looked up after the hook, so a failure the hook queues hits this same call. Each one is
    // removed as it is thrown: with two queued, two calls fail and the third goes through.
    QList<std::exception_ptr>& queued = failures[operation];
    if (!queued.isEmpty()) std::rethrow_exception(queued.takeFirst());
}

QCoro::Task<QString> FakeTransport::accountIdentifier()
{
    QCoro::Task<> waiting = answer(QStringLiteral("account"));
    // The account is read after this wait, so a switch made by the hook shows in the answer.
    co_await waiting;
    // A copy: g++ 12 moves from a member named in co_return.
    const QString answered = account;
    co_return answered;
}

QCoro::Task<std::optional<CloudSnapshot>> FakeTransport::download()
{
    QCoro::Task<> waiting = answer(QStringLiteral("download"));
    co_await waiting;
    if (!store->bytes) {
        // With no version remembered, a later conditional upload is refused until a download finds
        // a vault.
        m_lastVersion.reset();
        co_return std::nullopt;
    }
    m_lastVersion = store->versionText();
    co_return CloudSnapshot{*store->bytes, store->versionText(), store->conflicts, store->ancestor};
}

QCoro::Task<void> FakeTransport::upload(QByteArray bytes, std::optional<QString> expectedVersion)
{
    // Recorded before the wait, so refused uploads are listed too.
    expectedVersions.append(expectedVersion);
    QCoro::Task<> waiting = answer(QStringLiteral("upload"));
    co_await waiting;
    (void)VaultCrypto::decodeEnvelope(bytes);
    if (expectedVersion) {
        // The expected version must be both the last one this transport saw and the store's
        // current one. If it downloaded v3 and another device then stored v4, an upload expecting
        // v3 is refused.
        if (!m_lastVersion || *m_lastVersion != *expectedVersion || store->versionText() != *expectedVersion)
            throw CloudVaultError(CloudVaultError::changed);
    } else if (store->bytes) {
        // No expected version means creating the vault, which an existing one rules out.
        throw CloudVaultError(CloudVaultError::changed);
    }
    // Nothing suspends between the checks above and this write, so no other task on the event loop
    // can slip in between.
    store->put(bytes);
    store->conflicts.clear();
    store->ancestor.reset();
    ++store->saves;
    // Read after put(), so the next upload can follow this one without a download.
    m_lastVersion = store->versionText();
}

// ---- device ----

SyncDevice::SyncDevice(std::shared_ptr<CloudVaultTransport> t, std::chrono::milliseconds d)
    : transport(std::move(t))
    , debounce(d)
{
    preferences = std::make_shared<SettingsPreferences>(dir.path() + QStringLiteral("/settings.ini"));
    rebuild();
}

// The session is the last member and is destroyed first, while its folder, preferences and
// transport still exist.
SyncDevice::~SyncDevice() = default;

AppModel& SyncDevice::rebuild()
{
    // The old session ends before the new one starts on the same folder. References taken from
    // model() or sync() before this are dangling afterwards.
    m_model.reset();
    AppModelOptions options;
    options.storagePath = vaultPath();
    options.preferences = preferences;
    options.makeSync = VaultSyncController::factory(transport);
    options.durations.syncDebounce = debounce;
    m_model = std::make_unique<AppModel>(std::move(options));
    return *m_model;
}

int SyncDevice::backupCount() const
{
    return int(QDir(folder() + QStringLiteral("/Backups")).entryList(QDir::Files).size());
}

void SyncDevice::openVault(const VaultContent& content, const QUuid& vaultID)
{
    VaultDisk(vaultPath()).write(sealed(content, vaultID), false);
    reopen();
}

void SyncDevice::reopen()
{
    // Read once, so the envelope and the opened content come from the same state of the file.
    const QByteArray bytes = fileBytes();
    m_model->adoptVault(TestVaultKey::key(), VaultCrypto::decodeEnvelope(bytes),
                        VaultCrypto::open(bytes, TestVaultKey::key()));
}

QByteArray SyncDevice::fileBytes() const
{
    return VaultDisk(vaultPath()).read();
}

VaultContent SyncDevice::contentOnDisk() const
{
    return VaultCrypto::open(fileBytes(), TestVaultKey::key());
}

VaultItem SyncDevice::add(const QString& name, const QString& notes)
{
    VaultItem item = makeItem(name, notes);
    if (!m_model->save(item)) qFatal("save failed: %s", qPrintable(m_model->error().value_or(QString())));
    // Read back from the session, so the caller gets the stored item and not the one passed in.
    return *this->item(item.id);
}

VaultItem SyncDevice::edit(const QUuid& id, const std::function<void(VaultItem&)>& change)
{
    std::optional<VaultItem> current = item(id);
    if (!current) qFatal("no item to edit");
    // The change is made on a copy and reaches the session only through save().
    VaultItem next = *current;
    change(next);
    if (!m_model->save(next)) qFatal("save failed: %s", qPrintable(m_model->error().value_or(QString())));
    return *item(id);
}

std::optional<VaultItem> SyncDevice::item(const QUuid& id) const
{
    for (const VaultItem& i : m_model->content().items)
        if (i.id == id) return i;
    return std::nullopt;
}

// ---- helpers ----

void runToEnd(QCoro::Task<> task)
{
    AwaitTask::wait(std::move(task));
}

bool runToEnd(QCoro::Task<bool> task)
{
    return AwaitTask::wait(std::move(task));
}

VaultItem makeItem(const QString& name, const QString& notes)
{
    // Each call makes a new id, so two items with the same name are still distinct.
    VaultItem item(QUuid::createUuid(), name, QStringLiteral("user"), QStringLiteral("secret"), QString(), notes,
                   QStringLiteral("个人生活"), QString(), ItemKind::login, std::nullopt, SystemClock::shared());
    return item;
}

VaultContent contentWith(const QList<VaultItem>& items)
{
    // Only the items are replaced; the rest stays as in a starting vault.
    VaultContent c = AppModel::startingContent();
    c.items = items;
    return c;
}

QByteArray sealed(const VaultContent& content, const QUuid& vaultID)
{
    return VaultCrypto::seal(content, TestVaultKey::key(), vaultID, VaultCrypto::defaultIterations,
                             TestVaultKey::salt());
}

QStringList itemNames(const VaultContent& content)
{
    QStringList names;
    for (const VaultItem& i : content.items)
        names.append(i.name);
    // Sorted so that checks don't depend on item order; repeated names are kept.
    names.sort();
    return names;
}
