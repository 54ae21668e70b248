// The ranked item search over a large vault for a two-term query. Floor: a plain scan of the same texts
// (each term tested against the five searched fields with Qt's case-insensitive search; no scores, no order).
#include "BenchRatio.h"
#include "BenchVaults.h"
#include "session/VaultSearch.h"

#include <benchmark/benchmark.h>

namespace {

const QString twoTerms = QStringLiteral("gmail 工作");

const VaultContent& contentOf(int count) {
    static QHash<int, VaultContent> cache;
    auto it = cache.find(count);
    if (it == cache.end()) it = cache.insert(count, BenchVaults::realisticContent(count));
    return *it;
}

int plainScan(const QList<VaultItem>& items, const QStringList& terms) {
    int found = 0;
    for (const VaultItem& item : items) {
        bool all = true;
        for (const QString& term : terms) {
            const bool any =
                item.name.contains(term, Qt::CaseInsensitive) || item.username.contains(term, Qt::CaseInsensitive) ||
                item.website.contains(term, Qt::CaseInsensitive) || item.category.contains(term, Qt::CaseInsensitive) ||
                ItemKinds::rawValue(item.kind).contains(term, Qt::CaseInsensitive);
            if (!any) {
                all = false;
                break;
            }
        }
        found += all;
    }
    return found;
}

// Two lists of the same items, taken in turn: the search remembers the items' folded text but cannot answer from
// the hits of the same query over the same list.
void BM_SearchTwoTerms(benchmark::State& state) {
    const VaultContent& content = contentOf(int(state.range(0)));
    QList<VaultItem> lists[2] = {content.items, content.items};
    lists[1].detach();
    int turn = 0;
    qsizetype matches = 0;
    for (auto _ : state) {
        const ItemList found = VaultSearch::search(lists[turn], content.types, twoTerms, {});
        turn ^= 1;
        matches = found.size();
        benchmark::DoNotOptimize(found.isEmpty() ? nullptr : &found.first());
    }
    state.counters["matches"] = double(matches);
}

void BM_SearchTwoTermsFloor(benchmark::State& state) {
    const VaultContent& content = contentOf(int(state.range(0)));
    const QStringList terms = VaultSearch::terms(twoTerms);
    for (auto _ : state)
        benchmark::DoNotOptimize(plainScan(content.items, terms));
}

// Every item kept and ordered by name: the list with an empty search field.
void BM_SearchEmptyQuery(benchmark::State& state) {
    const VaultContent& content = contentOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(VaultSearch::search(content.items, content.types, QString(), {}).size());
}

} // namespace

BENCHMARK(BM_SearchTwoTerms)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTwoTermsFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCH_FLOOR(BM_SearchTwoTerms, BM_SearchTwoTermsFloor);
BENCHMARK(BM_SearchEmptyQuery)->Arg(10000)->Unit(benchmark::kMillisecond);
