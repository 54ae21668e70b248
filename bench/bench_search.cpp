// The ranked item search over a large vault for a two-term query, against a plain scan of the same
// texts (the floor: every term tested against the five fields, no scoring, no ordering).
#include "session/VaultSearch.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

namespace {

QList<VaultItem> makeItems(int count)
{
    static const QStringList categories = {QStringLiteral("个人生活"), QStringLiteral("工作办公"),
                                           QStringLiteral("开发工具")};
    static const QStringList brands = {QStringLiteral("GitHub"), QStringLiteral("工商银行"), QStringLiteral("Mail"),
                                       QStringLiteral("服务器"), QStringLiteral("Café Wi-Fi"),
                                       QStringLiteral("阿里云"), QStringLiteral("Router")};
    std::mt19937 rng(7);
    QList<VaultItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        VaultItem item;
        item.id = QUuid::createUuid();
        item.name = QStringLiteral("%1 %2").arg(brands.at(int(rng() % brands.size()))).arg(i);
        item.username = QStringLiteral("user%1@example.com").arg(rng() % 5000);
        item.password = QStringLiteral("p@ss-%1").arg(rng());
        item.website = QStringLiteral("https://site%1.example.com/login").arg(i % 997);
        item.category = categories.at(i % categories.size());
        item.kind = ItemKinds::allCases().at(i % 4);
        items.append(item);
    }
    return items;
}

// The floor: which items contain both terms somewhere, nothing else.
int plainScan(const QList<VaultItem>& items, const QStringList& terms)
{
    int found = 0;
    for (const VaultItem& item : items) {
        bool all = true;
        for (const QString& term : terms) {
            const bool any = item.name.contains(term, Qt::CaseInsensitive)
                || item.username.contains(term, Qt::CaseInsensitive) || item.website.contains(term, Qt::CaseInsensitive)
                || item.category.contains(term, Qt::CaseInsensitive)
                || ItemKinds::rawValue(item.kind).contains(term, Qt::CaseInsensitive);
            if (!any) {
                all = false;
                break;
            }
        }
        found += all;
    }
    return found;
}

void BM_SearchTwoTerms(benchmark::State& state)
{
    const QList<VaultItem> items = makeItems(int(state.range(0)));
    const QList<ItemType> types = ItemType::defaults();
    const QString query = QStringLiteral("mail 工作");
    const QStringList terms = VaultSearch::terms(query);

    using clock = std::chrono::steady_clock;
    double floorSeconds = 0;
    constexpr int floorRuns = 20;
    for (int i = 0; i < floorRuns; ++i) {
        const auto start = clock::now();
        benchmark::DoNotOptimize(plainScan(items, terms));
        floorSeconds += std::chrono::duration<double>(clock::now() - start).count();
    }
    floorSeconds /= floorRuns;

    double searchSeconds = 0;
    qsizetype matches = 0;
    for (auto _ : state) {
        const auto start = clock::now();
        const QList<VaultItem> found = VaultSearch::search(items, types, query, {});
        searchSeconds += std::chrono::duration<double>(clock::now() - start).count();
        matches = found.size();
        benchmark::DoNotOptimize(found.constData());
    }
    state.counters["matches"] = double(matches);
    state.counters["floor_ms"] = floorSeconds * 1e3;
    state.counters["ratio_to_scan"] = searchSeconds / double(state.iterations()) / floorSeconds;
}

void BM_SearchEmptyQuery(benchmark::State& state)
{
    const QList<VaultItem> items = makeItems(int(state.range(0)));
    const QList<ItemType> types = ItemType::defaults();
    for (auto _ : state) benchmark::DoNotOptimize(VaultSearch::search(items, types, QString(), {}).constData());
}

} // namespace

BENCHMARK(BM_SearchTwoTerms)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchEmptyQuery)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
