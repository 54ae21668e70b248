#pragma once

#include <QString>

// An advisory lock (flock) on a lock file beside the vault file. One process holds it while it uses the vault;
// every other process of ours that wants to read the vault for a session or write it finds it taken.
// Kept until release() or destruction; a process we start does not inherit it (the descriptor is close-on-exec).
class VaultLock {
public:
    explicit VaultLock(QString vaultPath);
    ~VaultLock();
    VaultLock(const VaultLock&) = delete;
    VaultLock& operator=(const VaultLock&) = delete;

    enum class Outcome {
        held,          // this object holds the lock
        heldElsewhere, // another process (or another lock object) holds it
        unavailable,   // no lock file can be opened, for example because the folder does not exist
    };

    // "<folder>/.<vault file name>.lock"
    static QString lockPathFor(const QString& vaultPath);
    QString lockPath() const { return m_lockPath; }

    // Takes the lock when it is free; never waits.
    Outcome tryAcquire();
    // Takes the lock or throws FileSystemError: inUseMessage() when it is taken, the file system's error otherwise.
    void acquire();
    bool held() const { return m_fd >= 0; }
    void release();

    static QString inUseMessage();

private:
    QString m_lockPath;
    int m_fd = -1;
    int m_lastError = 0;
};
