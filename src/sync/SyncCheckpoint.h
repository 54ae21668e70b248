#pragma once

#include <QByteArray>
#include <QString>

// What this device and the cloud last agreed on: the content of "sync-state.json" beside the vault file.
struct SyncCheckpoint {
    bool enabled = false;
    // Identifier of the cloud account under which the baseline was agreed.
    QString account;
    // The complete sealed vault file both sides last held alike.
    QByteArray baseline;
    // When the baseline was recorded (seconds since 2001-01-01 UTC).
    double date = 0;

    bool operator==(const SyncCheckpoint&) const = default;

    // Compact JSON: {"enabled":…,"account":…,"baseline":"<Base64>","date":…}.
    QByteArray encode() const;
    // All four keys with their types are required; other keys are ignored. Throws JsonReadError.
    static SyncCheckpoint decode(const QByteArray& json);
};
