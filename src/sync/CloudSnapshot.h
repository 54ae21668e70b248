#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One downloaded cloud copy: the envelope bytes and the record version they came with, and the envelopes of the
// revisions the store keeps in conflict with that version (concurrent writes that several servers accepted). An
// upload on `version` ends those conflicting revisions. With conflicts, `ancestor` holds the newest envelope that all
// of them descend from, when the store still keeps it: the base on which they diverged.
struct CloudSnapshot {
    QByteArray bytes;
    QString version;
    QList<QByteArray> conflicts;
    std::optional<QByteArray> ancestor;

    bool operator==(const CloudSnapshot&) const = default;
};
