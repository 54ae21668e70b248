/*
 * Reads the system's wall clock as seconds since 2001 with fractions; the value can jump back when
 * the clock is set.
 */
#include "vault/Clock.h"

#include <chrono>

double SystemClock::now() const
{
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return double(ns) / 1e9 - referenceDateOffsetFromUnix;
}

const SystemClock& SystemClock::shared()
{
    static const SystemClock clock;
    return clock;
}
