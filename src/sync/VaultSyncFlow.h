#pragma once

#include "sync/CloudVaultError.h"
#include "sync/VaultSyncController.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

// One pass or connect while it runs; only the files of VaultSyncController see it.
struct VaultSyncController::Flow {
    enum Kind { pass, connect, passwordConnect };
    Kind kind = pass;
    int generation = 0;
    std::shared_ptr<Cancellation> cancellation;
    QPointer<AppModel> model;
    // Only the connect with a cloud password compares the session's generation too.
    std::optional<int> sessionGeneration;
    QString account;
    // Bytes this device has merged in (or that both sides hold after an upload), recorded as the baseline even
    // when the flow does not finish.
    std::optional<QByteArray> agreed;
    bool agreedUploaded = false;
    QString replacedStatus;
};

// How a flow ended: done, abandoned without a message, failed with one, or its controller is gone.
struct VaultSyncController::Outcome {
    enum Kind { done, silent, failed, gone };
    Kind kind = done;
    QString message;

    static Outcome finished() { return {done, {}}; }
    static Outcome quiet() { return {silent, {}}; }
    static Outcome controllerGone() { return {gone, {}}; }
    static Outcome failure(const QString& text) { return {failed, text}; }
    static Outcome current() { return failure(VaultSyncController::message(std::current_exception())); }
    static Outcome cloud(CloudVaultError::Case c) { return failure(CloudVaultError::messageFor(c)); }
};
