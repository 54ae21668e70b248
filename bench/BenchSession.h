#pragma once

// What the benches that drive a session share: a sync that does nothing, and each size's content made once.

#include "BenchVaults.h"

#include "session/SyncControlling.h"

#include <map>

namespace BenchSession {

class NoSync final : public SyncControlling {
public:
    void scheduleSync() override {}
    void suspend() override {}
    void pause() override {}
    bool running() const override { return false; }
};

inline const VaultContent& contentOf(int count)
{
    static std::map<int, VaultContent> contents;
    auto it = contents.find(count);
    if (it == contents.end()) it = contents.emplace(count, BenchVaults::realisticContent(count)).first;
    return it->second;
}

} // namespace BenchSession
