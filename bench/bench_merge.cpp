// Three-way merge of two large contents that differ in a few items, as a sync pass meets them.
#include "vault/VaultMerge.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

QUuid randomID(std::mt19937& rng) {
    QByteArray bytes(16, '\0');
    for (char& b : bytes)
        b = char(rng() & 0xFF);
    bytes[6] = char((bytes[6] & 0x0F) | 0x40);
    bytes[8] = char((bytes[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(bytes);
}

VaultContent baseContent(int count, std::mt19937& rng) {
    static const QStringList categories = {QStringLiteral("个人生活"), QStringLiteral("工作办公"),
                                           QStringLiteral("开发工具")};
    VaultContent c = VaultContent::empty();
    c.categories = categories;
    c.types.append(
        ItemType{QStringLiteral("5E0C7A3B-1B7D-4C1E-9A55-0B1D2E3F4A5B"), QStringLiteral("服务器"), ItemKind::api});
    c.items.reserve(count);
    for (int i = 0; i < count; ++i) {
        VaultItem item;
        item.id = randomID(rng);
        item.name = QStringLiteral("账号 %1").arg(i);
        item.username = QStringLiteral("user%1@example.com").arg(i);
        item.password = QStringLiteral("p@ss-%1-%2").arg(i).arg(rng());
        item.website = QStringLiteral("https://site%1.example.com/login").arg(i);
        item.notes = (i % 7 == 0) ? QStringLiteral("备注第一行\n第二行 %1").arg(i) : QString();
        item.category = categories.at(i % categories.size());
        item.tags = (i % 5 == 0) ? QStringLiteral("重要") : QString();
        item.kind = ItemKinds::allCases().at(i % 4);
        if (i % 13 == 0) {
            item.kind = ItemKind::api;
            item.typeID = c.types.last().id;
        }
        item.createdAt = 700000000.0 + i * 0.37;
        item.updatedAt = item.createdAt + 12.5;
        c.items.append(item);
    }
    return c;
}

void edit(VaultItem& item, const QString& side) {
    item.password += side;
    item.updatedAt += 100.25;
}

// Local and remote each change 0.5 % of the items (1 % between them); a tenth of those on both sides.
void BM_MergeTenThousandItems(benchmark::State& state) {
    const int count = int(state.range(0));
    std::mt19937 rng(104);
    const VaultContent base = baseContent(count, rng);
    VaultContent local = base;
    VaultContent remote = base;
    const int changed = count / 200;
    for (int k = 0; k < changed; ++k) {
        edit(local.items[k * 97 % count], QStringLiteral("L"));
        edit(remote.items[(k * 97 + (k % 10 == 0 ? 0 : 31)) % count], QStringLiteral("R"));
    }
    local.items.append(VaultItem(randomID(rng), QStringLiteral("新条目"), {}, {}, {}, {}, QStringLiteral("个人生活"),
                                 {}, ItemKind::login, std::nullopt));
    remote.items.removeAt(count / 2);

    qsizetype resultItems = 0;
    for (auto _ : state) {
        const VaultContent merged = VaultMerge::merge(base, local, remote);
        resultItems = merged.items.size();
        benchmark::DoNotOptimize(resultItems);
    }
    state.counters["items"] = double(resultItems);
}
BENCHMARK(BM_MergeTenThousandItems)->Arg(10000)->Unit(benchmark::kMillisecond);

// The common case of a sync pass: nothing changed on either side.
void BM_MergeUnchanged(benchmark::State& state) {
    std::mt19937 rng(7);
    const VaultContent base = baseContent(int(state.range(0)), rng);
    for (auto _ : state)
        benchmark::DoNotOptimize(VaultMerge::merge(base, base, base));
}
BENCHMARK(BM_MergeUnchanged)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

