// The vault window with 10 000 items (and 100 000 for the keystroke): one change of the search text or of the sidebar
// filter, from the session's notification to a reset item model (list, badge, empty state, selection and detail),
// against the bare ranked search as the floor. The target is one frame (16 ms) for a 10 000-item vault.
#include "BenchRatio.h"
#include "BenchSession.h"

#include "browser/VaultItemListModel.h"
#include "browser/VaultView.h"
#include "quickaccess/QuickAccessController.h"
#include "quickaccess/QuickAccessView.h"
#include "session/AppModel.h"
#include "session/VaultSearch.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>

namespace {

struct OpenSession {
    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;

    explicit OpenSession(int count)
    {
        AppModelOptions options;
        options.storagePath = dir.filePath(QStringLiteral("vault.orvessavault"));
        options.preferences = std::make_shared<SettingsPreferences>(dir.filePath(QStringLiteral("settings.ini")));
        options.makeSync = [](AppModel&, const QString&) { return std::make_unique<BenchSession::NoSync>(); };
        model = std::make_unique<AppModel>(options);
        VaultEnvelope envelope;
        envelope.vaultID = QUuid::createUuid();
        envelope.salt = QByteArray(32, '\x11');
        envelope.iterations = 600000;
        model->adoptVault(QByteArray(32, '\x22'), envelope, BenchSession::contentOf(count));
    }
};

// What the event loop has done by the time the user types: the new views polished and laid out, nothing left
// queued from earlier runs.
void settle()
{
    QCoreApplication::sendPostedEvents();
}

// Alternates between two queries so that every iteration is a real change.
const QString kQueries[][2] = {
    {QStringLiteral("wei"), QStringLiteral("微信")},   // many hits, then few
    {QStringLiteral("a"), QStringLiteral("")},         // nearly everything, then everything
    {QStringLiteral("zzzz"), QStringLiteral("Wi-Fi")}, // nothing, then a type name
};

void BM_QueryChange(benchmark::State& state)
{
    OpenSession session(int(state.range(0)));
    VaultView view(*session.model);
    view.resize(1380, 820);
    const auto& pair = kQueries[state.range(1)];
    settle();
    int flip = 0;
    for (auto _ : state) {
        session.model->setQuery(pair[flip]);
        flip ^= 1;
        // What the event loop does next: the replaced detail view goes away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        benchmark::DoNotOptimize(view.listPane());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_QueryChangeFloor(benchmark::State& state)
{
    OpenSession session(int(state.range(0)));
    const auto& pair = kQueries[state.range(1)];
    const ItemList live = session.model->filteredItems();
    // Searched once beforehand, as the window searched while it was built.
    benchmark::DoNotOptimize(VaultSearch::search(live, session.model->content().types, pair[1], {}));
    int flip = 0;
    for (auto _ : state) {
        ItemList found = VaultSearch::search(live, session.model->content().types, pair[flip], {});
        flip ^= 1;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FilterChange(benchmark::State& state)
{
    OpenSession session(int(state.range(0)));
    VaultView view(*session.model);
    view.resize(1380, 820);
    const QString filters[] = {QStringLiteral("工作办公"), QStringLiteral("全部项目"), QStringLiteral("Wi-Fi"),
                               QStringLiteral("回收站")};
    settle();
    int next = 0;
    for (auto _ : state) {
        session.model->selectFilter(filters[next]);
        next = (next + 1) % 4;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Floor of a filter change: the session alone switching its filter and making its list (the filtered items ranked
// for an empty query), with no window to follow it.
void BM_FilterChangeFloor(benchmark::State& state)
{
    OpenSession session(int(state.range(0)));
    AppModel& model = *session.model;
    const QString filters[] = {QStringLiteral("工作办公"), AppModel::allItemsFilter(), QStringLiteral("Wi-Fi"),
                               AppModel::trashFilter()};
    // Listed once beforehand, as the window listed while it was built.
    benchmark::DoNotOptimize(model.visibleItems().size());
    int next = 0;
    for (auto _ : state) {
        model.selectFilter(filters[next]);
        next = (next + 1) % 4;
        benchmark::DoNotOptimize(model.visibleItems().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One keystroke in the quick-access panel: the controller's new session to the panel's refreshed results.
void BM_QuickAccessQueryChange(benchmark::State& state)
{
    OpenSession session(int(state.range(0)));
    QTemporaryDir dir;
    QuickAccessController controller(
        std::make_shared<SettingsPreferences>(dir.filePath(QStringLiteral("quick-access.ini"))));
    controller.setEnabled(false);
    controller.start(*session.model, {});
    QuickAccessView view(controller, *session.model);
    view.resize(640, 460);
    const auto& pair = kQueries[state.range(1)];
    settle();
    int flip = 0;
    for (auto _ : state) {
        controller.updateQuery(pair[flip]);
        flip ^= 1;
        benchmark::DoNotOptimize(controller.session().selectedID);
    }
    controller.stop();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Floor of the keystroke: the ranking of the live items, as for the window (the panel has no recent items here).
void BM_QuickAccessQueryChangeFloor(benchmark::State& state)
{
    BM_QueryChangeFloor(state);
}

void BM_ModelReset(benchmark::State& state)
{
    OpenSession session(int(state.range(0)));
    const ItemList items = session.model->visibleItems();
    VaultItemListModel model;
    for (auto _ : state) {
        model.setItems(items, session.model->content().types);
        benchmark::DoNotOptimize(model.rowOf(items.last().id));
    }
}

} // namespace

BENCHMARK(BM_QueryChange)->ArgsProduct({{1000, 10000, 100000}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryChangeFloor)->ArgsProduct({{1000, 10000, 100000}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCH_FLOOR(BM_QueryChange, BM_QueryChangeFloor);
BENCHMARK(BM_FilterChange)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterChangeFloor)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCH_FLOOR(BM_FilterChange, BM_FilterChangeFloor);
BENCHMARK(BM_QuickAccessQueryChange)->ArgsProduct({{10000}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickAccessQueryChangeFloor)->ArgsProduct({{10000}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCH_FLOOR(BM_QuickAccessQueryChange, BM_QuickAccessQueryChangeFloor);
BENCHMARK(BM_ModelReset)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return BenchRatio::runMain(argc, argv);
}
