// Three-way merge of two large contents that differ in a few items, as a sync pass meets them, against its floor
// (see BenchRatio.h).
#include "BenchRatio.h"
#include "BenchVaults.h"

#include "vault/VaultMerge.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

struct Sides {
    VaultContent base, local, remote;
};

// Local and remote each change 0.5 % of the items (1 % between them), a tenth of them on both sides; local adds an
// item and remote deletes one for good.
Sides diverged(int count) {
    Sides s;
    s.base = BenchVaults::realisticContent(count);
    s.local = s.base;
    s.remote = s.base;
    const int changed = count / 200;
    for (int k = 0; k < changed; ++k) {
        VaultItem& l = s.local.items[k * 97 % count];
        l.password += QStringLiteral("L");
        l.updatedAt += 100.25;
        VaultItem& r = s.remote.items[(k * 97 + (k % 10 == 0 ? 0 : 31)) % count];
        r.name += QStringLiteral("（新）");
        r.updatedAt += 200.5;
    }
    s.local.items.append(VaultItem(QUuid::fromString(QStringLiteral("5E0C7A3B-1B7D-4C1E-9A55-0B1D2E3F4A5B")),
                                   QStringLiteral("新条目"), {}, {}, {}, {}, QStringLiteral("个人生活"), {},
                                   ItemKind::login, std::nullopt));
    s.remote.items.removeAt(count / 2);
    return s;
}

void BM_Merge(benchmark::State& state) {
    const Sides s = diverged(int(state.range(0)));
    qsizetype items = 0;
    for (auto _ : state) {
        const VaultContent merged = VaultMerge::merge(s.base, s.local, s.remote);
        items = merged.items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = double(items);
}

// The least any merge does: index the three item lists by id, compare the versions of every id, sort the ids.
void BM_MergeFloor(benchmark::State& state) {
    const Sides s = diverged(int(state.range(0)));
    for (auto _ : state) {
        QHash<QUuid, const VaultItem*> maps[3];
        const QList<VaultItem>* lists[3] = {&s.base.items, &s.local.items, &s.remote.items};
        std::vector<QUuid> ids;
        for (int m = 0; m < 3; ++m) {
            maps[m].reserve(lists[m]->size());
            for (const VaultItem& i : *lists[m]) {
                maps[m].insert(i.id, &i);
                ids.push_back(i.id);
            }
        }
        std::sort(ids.begin(), ids.end(), VaultMerge::idPrecedes);
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        int differing = 0;
        for (const QUuid& id : ids) {
            const VaultItem* l = maps[1].value(id);
            const VaultItem* r = maps[2].value(id);
            if (!l || !r || !(*l == *r)) ++differing;
        }
        QList<VaultItem> out;
        out.reserve(qsizetype(ids.size()));
        for (const QUuid& id : ids)
            if (const VaultItem* l = maps[1].value(id)) out.append(*l);
        benchmark::DoNotOptimize(differing);
        benchmark::DoNotOptimize(out.size());
    }
}

// The common case of a sync pass: nothing changed on either side.
void BM_MergeUnchanged(benchmark::State& state) {
    const VaultContent base = BenchVaults::realisticContent(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(VaultMerge::merge(base, base, base).items.size());
}

} // namespace

BENCHMARK(BM_Merge)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeUnchanged)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCH_FLOOR(BM_Merge, BM_MergeFloor);
BENCH_FLOOR(BM_MergeUnchanged, BM_MergeFloor);
