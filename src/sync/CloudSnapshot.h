#pragma once

#include <QByteArray>
#include <QString>

// One downloaded cloud copy: the envelope bytes and the record version they came with.
struct CloudSnapshot {
    QByteArray bytes;
    QString version;

    bool operator==(const CloudSnapshot&) const = default;
};
