// How long the main thread stops answering while the session saves one edited item and while it unlocks, until the
// item list is ready: the longest gap between two ticks of a 5 ms main-thread timer, reported as the time. A list
// model takes the session's list on every change, as the vault window's list does. The target is under 50 ms at
// 100 000 items and under one frame (16 ms) at 10 000.
#include "BenchRatio.h"
#include "BenchSession.h"

#include "browser/VaultItemListModel.h"
#include "session/AppModel.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultDisk.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <map>

namespace {

using BenchSession::contentOf;
using BenchSession::NoSync;

const QString benchPassword = QStringLiteral("正确的马 battery staple 2026");

// The sealed vault of `count` items under benchPassword, made once per size.
const QByteArray& vaultFileOf(int count, QByteArray& key, VaultEnvelope& envelope)
{
    struct Made {
        QByteArray bytes, key;
        VaultEnvelope envelope;
    };
    static std::map<int, Made> made;
    auto it = made.find(count);
    if (it == made.end()) {
        Made m;
        m.envelope.vaultID = QUuid::createUuid();
        m.envelope.salt = VaultCrypto::randomBytes(VaultCrypto::saltLength);
        m.envelope.iterations = VaultCrypto::defaultIterations;
        m.key = VaultCrypto::deriveKey(benchPassword, m.envelope.salt, m.envelope.iterations);
        m.bytes =
            VaultCrypto::seal(contentOf(count), m.key, m.envelope.vaultID, m.envelope.iterations, m.envelope.salt);
        it = made.emplace(count, std::move(m)).first;
    }
    key = it->second.key;
    envelope = it->second.envelope;
    return it->second.bytes;
}

// A session on a vault file of `count` items, with a list model that follows it as the vault window's list does.
struct Session {
    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;
    VaultItemListModel list;
    QByteArray key;
    VaultEnvelope envelope;

    explicit Session(int count)
    {
        const QString path = dir.filePath(QStringLiteral("vault.orvessavault"));
        VaultDisk(path).write(vaultFileOf(count, key, envelope), false);
        AppModelOptions options;
        options.storagePath = path;
        options.preferences = std::make_shared<SettingsPreferences>(dir.filePath(QStringLiteral("settings.ini")));
        options.makeSync = [](AppModel&, const QString&) { return std::make_unique<NoSync>(); };
        model = std::make_unique<AppModel>(options);
        const auto follow = [this] {
            if (model->unlocked()) list.setItems(model->visibleItems(), model->content().types);
        };
        QObject::connect(model.get(), &AppModel::contentChanged, &list, follow);
        QObject::connect(model.get(), &AppModel::filterChanged, &list, follow);
        QObject::connect(model.get(), &AppModel::queryChanged, &list, follow);
        QObject::connect(model.get(), &AppModel::unlockedChanged, &list, follow);
    }
};

// Ticks every 5 ms on the main thread and keeps the longest gap between two ticks from start() on; the gap that a
// step ends counts once the next tick came.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_longest = 0;
        m_ticksAfterDone = 0;
        m_done = false;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void finished() { m_done = true; }
    // Runs the event loop until the step finished and a tick came after it.
    double waitSeconds()
    {
        while (!(m_done && m_ticksAfterDone > 0))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        m_timer.stop();
        return double(m_longest) / 1e9;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
        if (m_done) ++m_ticksAfterDone;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    int m_ticksAfterDone = 0;
    bool m_done = false;
};

QCoro::Task<> saveThenMark(AppModel* model, VaultItem item, VaultItem original, StallMeter* meter, bool* saved)
{
    QCoro::Task<bool> saving = model->saveInBackground(std::move(item), std::move(original), true);
    *saved = co_await saving;
    meter->finished();
}

QCoro::Task<> unlockThenMark(AppModel* model, StallMeter* meter, bool* unlocked)
{
    QCoro::Task<std::optional<QString>> unlocking = model->unlock(benchPassword, true);
    const std::optional<QString> failure = co_await unlocking;
    *unlocked = !failure && model->unlocked();
    meter->finished();
}

void BM_SaveStall(benchmark::State& state)
{
    const int count = int(state.range(0));
    Session session(count);
    session.model->adoptVault(session.key, session.envelope, contentOf(count));
    session.list.setItems(session.model->visibleItems(), session.model->content().types);
    StallMeter meter;
    int edits = 0;
    for (auto _ : state) {
        const VaultItem original = session.model->content().items.at((edits * 7919) % count);
        VaultItem edited = original;
        edited.notes += QStringLiteral("\n第 %1 次修改").arg(++edits);
        bool saved = false;
        meter.start();
        QCoro::Task<> task = saveThenMark(session.model.get(), edited, original, &meter, &saved);
        const double seconds = meter.waitSeconds();
        if (!saved || session.list.rowCount() != count) state.SkipWithError("the save did not go through");
        state.SetIterationTime(seconds);
    }
}

QCoro::Task<> renameThenMark(AppModel* model, QString from, QString to, StallMeter* meter, bool* renamed)
{
    QCoro::Task<bool> renaming = model->renameCategoryInBackground(std::move(from), std::move(to));
    *renamed = co_await renaming;
    meter->finished();
}

// Renaming a category that a third of the items are in, through the session, back and forth.
void BM_CategoryRenameStall(benchmark::State& state)
{
    const int count = int(state.range(0));
    Session session(count);
    session.model->adoptVault(session.key, session.envelope, contentOf(count));
    session.list.setItems(session.model->visibleItems(), session.model->content().types);
    StallMeter meter;
    QString current = QStringLiteral("工作办公");
    for (auto _ : state) {
        const QString next = current == QLatin1String("Work") ? QStringLiteral("工作办公") : QStringLiteral("Work");
        bool renamed = false;
        meter.start();
        QCoro::Task<> task = renameThenMark(session.model.get(), current, next, &meter, &renamed);
        const double seconds = meter.waitSeconds();
        if (!renamed || !session.model->customCategories().contains(next)) {
            const QByteArray why = ("the rename did not go through: " +
                                    session.model->error().value_or(QStringLiteral("refused")))
                                       .toUtf8();
            state.SkipWithError(why.constData());
            break;
        }
        current = next;
        state.SetIterationTime(seconds);
    }
}

void BM_UnlockStall(benchmark::State& state)
{
    const int count = int(state.range(0));
    Session session(count);
    StallMeter meter;
    for (auto _ : state) {
        session.model->lock(true);
        bool unlocked = false;
        meter.start();
        QCoro::Task<> task = unlockThenMark(session.model.get(), &meter, &unlocked);
        const double seconds = meter.waitSeconds();
        if (!unlocked || session.list.rowCount() != count) state.SkipWithError("the unlock did not go through");
        state.SetIterationTime(seconds);
    }
}

} // namespace

BENCHMARK(BM_SaveStall)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(4)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// A rename stamps a third of the items as changed, which takes a vault of 100 000 items past the size limit.
BENCHMARK(BM_CategoryRenameStall)
    ->Arg(10000)
    ->Arg(60000)
    ->Iterations(4)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnlockStall)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(2)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return BenchRatio::runMain(argc, argv);
}
