#pragma once

#include "sync/CloudSnapshot.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

// The sync engine's only access to the cloud store. Failures are thrown to the awaiting caller:
// CloudVaultError, VaultError, FileSystemError or the cloud database's CloudError.
class CloudVaultTransport {
public:
    virtual ~CloudVaultTransport() = default;

    // Identifies the signed-in account; the same text for the same account on every device.
    virtual QCoro::Task<QString> accountIdentifier() = 0;
    // The current cloud vault, or nothing when there is none.
    virtual QCoro::Task<std::optional<CloudSnapshot>> download() = 0;
    // With an expected version, replaces the cloud vault only if it still has that version; without one, creates
    // it and fails if one exists. Fails with CloudVaultError::changed when the stored vault moved on.
    virtual QCoro::Task<void> upload(QByteArray bytes, std::optional<QString> expectedVersion) = 0;
};
