#pragma once

#include <QString>
#include <chrono>
#include <memory>

class AppModel;
class CloudVaultTransport;

// What the session asks of its sync engine. VaultSyncController (src/sync) implements it and is the
// engine a model builds unless AppModelOptions::makeSync gives another.
class SyncControlling {
public:
    virtual ~SyncControlling() = default;
    // Asks for a sync pass one second from now; repeated calls restart the second.
    virtual void scheduleSync() = 0;
    // Abandons all sync work in flight; sync stays switched on.
    virtual void suspend() = 0;
    // Switches sync off on this device until the next successful connect.
    virtual void pause() = 0;
    // A sync pass or connect is in progress.
    virtual bool running() const = 0;
};

// Sync that is never on.
class InactiveSync final : public SyncControlling {
public:
    void scheduleSync() override {}
    void suspend() override {}
    void pause() override {}
    bool running() const override { return false; }
};

// The real engine: a VaultSyncController for the vault folder over the given transport, or over the cloud
// account of this machine when none is given; it refers back to the model weakly. Defined in src/sync.
std::unique_ptr<SyncControlling> makeVaultSyncController(AppModel& model, const QString& vaultFolder,
                                                         std::shared_ptr<CloudVaultTransport> transport,
                                                         std::chrono::milliseconds debounce);
