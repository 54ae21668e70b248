#pragma once

// What the session asks of its sync engine. The application hands the model its engine through
// AppModelOptions::makeSync; VaultSyncController (src/sync) is the real one.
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
