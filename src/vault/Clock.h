/*
 * Defines the timestamp scale, the conversions to and from QDateTime, and a clock interface that
 * lets callers such as the import take their time from outside.
 */
#pragma once

#include <QDateTime>

// Timestamps are seconds since 2001-01-01 00:00:00 UTC.
constexpr double referenceDateOffsetFromUnix = 978307200.0;

class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

class SystemClock final : public Clock {
public:
    double now() const override;
    static const SystemClock& shared();
};

inline double timestampFromDateTime(const QDateTime& dt)
{
    return double(dt.toMSecsSinceEpoch()) / 1000.0 - referenceDateOffsetFromUnix;
}

// Fractions of a millisecond are cut off; 1.5 gives 2001-01-01 00:00:01.500 UTC.
inline QDateTime dateTimeFromTimestamp(double t)
{
    return QDateTime::fromMSecsSinceEpoch(qint64((t + referenceDateOffsetFromUnix) * 1000.0), Qt::UTC);
}
