/*
 * Pins down how the vault search splits a query, scores an item and orders its results, first with
 * fixed cases and then with a long random run against the plain ranking in ReferenceSearch. The
 * fixed cases build items with one helper and compare the names that come back. The random run
 * draws queries, items and types from one generator and searches between changes, so that text
 * remembered from an earlier search meets data that has since moved on. A preparation is made on a
 * worker thread, joined, adopted, and then used by the next search. The last tests cover the lock
 * and the empty query.
 */
#include "SessionFixture.h"

#include "ReferenceSearch.h"
#include "session/VaultSearch.h"

#include <random>
#include <thread>

namespace {

// Fills the password, notes and tags with marker words that none of the fixed cases puts into a
// name, account, web site, category or type name. A query for such a marker must therefore find
// nothing, and a hit would show that the search reads a field it has to leave alone. Keep the
// markers out of the searched fields when adding rows.
VaultItem item(const QString& name, const QString& username = {}, const QString& website = {},
               const QString& category = QStringLiteral("个人生活"), ItemKind kind = ItemKind::login) {
    VaultItem i = makeItem(name, username, website, category, kind);
    i.password = QStringLiteral("hunter2-secret");
    i.notes = QStringLiteral("备注 notesonly");
    i.tags = QStringLiteral("tagonly");
    return i;
}

// Keeps the order of the items, so comparing the result with a literal list checks the ranking as
// well as the selection.
QStringList names(const ItemList& items) {
    QStringList out;
    for (const VaultItem& i : items)
        out.append(i.name);
    return out;
}

// Pieces of text that take every path of the search: ASCII of both cases, CJK, letters with marks precomposed and
// decomposed (kana too), the three characters that fold to ASCII letters, other scripts, digits, white space.
const QStringList pieces = {QStringLiteral("mail"),
                            QStringLiteral("Gmail"),
                            QStringLiteral("MAIL"),
                            QStringLiteral("wei"),
                            QStringLiteral("a"),
                            QStringLiteral("ab"),
                            QStringLiteral("Wi-Fi"),
                            QStringLiteral("微信"),
                            QStringLiteral("工作"),
                            QStringLiteral("银行"),
                            QStringLiteral("2"),
                            QStringLiteral("10"),
                            QString::fromUtf8("caf\xc3\xa9"),
                            QString::fromUtf8("cafe\xcc\x81"),
                            QString::fromUtf8("\xc3\x89"),
                            QString(QChar(0x212A)),
                            QString(QChar(0x017F)),
                            QString(QChar(0x0130)),
                            QStringLiteral("k"),
                            QStringLiteral("s"),
                            QString::fromUtf8("\xd0\xbf\xd0\xbe\xd1\x87\xd1\x82\xd0\xb0"),
                            QStringLiteral(" "),
                            QStringLiteral("."),
                            QStringLiteral("@"),
                            QString(QChar(0x00A0)),
                            QString::fromUtf8("\xe3\x81\x8c"),             // kana with its voicing mark precomposed
                            QString::fromUtf8("\xe3\x81\x8b\xe3\x82\x99"), // and as a combining mark
                            QString::fromUtf8("\xf0\x9f\x94\x91")};

// Joins between zero and most pieces with nothing between them, so the text may be empty, a piece
// may occur twice, and words arise that no single piece holds, such as "abk" from "ab" and "k".
QString randomText(std::mt19937& rng, int most)
{
    // Both bounds of the distribution are inclusive, hence the size minus one for the last index.
    std::uniform_int_distribution<int> count(0, most), piece(0, int(pieces.size()) - 1);
    QString out;
    for (int n = count(rng); n > 0; --n)
        out += pieces[piece(rng)];
    return out;
}

// Adds the type T1 in about half of the draws and renames the first default type in about a third.
// The new name comes from randomText and may be empty, so type names without any text are covered
// too.
QList<ItemType> randomTypes(std::mt19937& rng)
{
    QList<ItemType> types = ItemType::defaults();
    if (rng() % 2) types.append(ItemType{QStringLiteral("T1"), randomText(rng, 2), ItemKind::login});
    if (rng() % 3 == 0) types[0].name = randomText(rng, 2);
    return types;
}

// One item in four gets an explicit type id. "gone" is in no list that randomTypes makes, and T1
// is missing from about half of them, so both found and dangling ids reach the search.
VaultItem randomItem(std::mt19937& rng)
{
    static const ItemKind kinds[] = {ItemKind::login, ItemKind::note, ItemKind::wifi, ItemKind::api};
    VaultItem i =
        item(randomText(rng, 3), randomText(rng, 2), randomText(rng, 2), randomText(rng, 1), kinds[rng() % 4]);
    if (rng() % 4 == 0) i.typeID = rng() % 2 ? QStringLiteral("T1") : QStringLiteral("gone");
    return i;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot
// with the same name without that ending, which then runs once for each row.
class Search : public QObject {
    Q_OBJECT
private slots:
    // The rows ask for no empty terms: blanks at the ends and runs of blanks vanish, and a query
    // of blanks alone gives an empty list. The ideographic space U+3000 and the no-break space
    // U+00A0 separate terms just as a plain space does.
    void termsSplitAtEveryWhiteSpace_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("terms");
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("blanks only") << QStringLiteral(" \t\n\u3000") << QStringList();
        QTest::newRow("several spaces around and between")
            << QStringLiteral("   git    hub  ") << QStringList({QStringLiteral("git"), QStringLiteral("hub")});
        QTest::newRow("ideographic space")
            << QStringLiteral("工商\u3000银行") << QStringList({QStringLiteral("工商"), QStringLiteral("银行")});
        QTest::newRow("tab, line break, no-break space")
            << QStringLiteral("a\tb\nc\u00a0d")
            << QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    }
    void termsSplitAtEveryWhiteSpace() {
        QFETCH(QString, query);
        QFETCH(QStringList, terms);
        QCOMPARE(VaultSearch::terms(query), terms);
    }

    // The rows fix the scale: 100 for an equal name, 70 for a name that begins with the term, 50
    // for a name that contains it, 35 for the account, 25 for the web site, 10 for the category or
    // the type name. A term earns its best field alone, the terms of a query add up, and one term
    // without a match drops the item. Changing a weight means changing these rows too.
    void scoreRules_data() {
        QTest::addColumn<VaultItem>("item");
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("score"); // -1: left out
        const QString login = QStringLiteral("登录账号");
        QTest::newRow("name equals, other case")
            << item(QStringLiteral("GitHub")) << login << QStringLiteral("github") << 100;
        QTest::newRow("name begins with")
            << item(QStringLiteral("GitHub Enterprise")) << login << QStringLiteral("GIT") << 70;
        QTest::newRow("Chinese name begins with")
            << item(QStringLiteral("工商银行")) << login << QStringLiteral("工商") << 70;
        QTest::newRow("name contains") << item(QStringLiteral("My GitHub")) << login << QStringLiteral("hub") << 50;
        QTest::newRow("account contains") << item(QStringLiteral("邮箱"), QStringLiteral("Alice@Example.com")) << login
                                          << QStringLiteral("alice") << 35;
        QTest::newRow("website contains")
            << item(QStringLiteral("邮箱"), QStringLiteral("bob"), QStringLiteral("https://mail.example.com")) << login
            << QStringLiteral("mail") << 25;
        QTest::newRow("category contains") << item(QStringLiteral("邮箱"), {}, {}, QStringLiteral("工作办公")) << login
                                           << QStringLiteral("工作") << 10;
        QTest::newRow("type name contains")
            << item(QStringLiteral("家里"), {}, {}, QStringLiteral("个人生活"), ItemKind::wifi)
            << QStringLiteral("Wi-Fi") << QStringLiteral("wi-fi") << 10;
        // Both fields contain the term, yet the score is 35, not 25 and not the sum of 60.
        QTest::newRow("account before website")
            << item(QStringLiteral("x"), QStringLiteral("example"), QStringLiteral("example.com")) << login
            << QStringLiteral("example") << 35;
        // "github" equals the name for 100 and "alice" is in the account for 35, which makes 135.
        QTest::newRow("two terms add up") << item(QStringLiteral("GitHub"), QStringLiteral("alice")) << login
                                          << QStringLiteral("github alice") << 135;
        // "git" begins the name for 70 and "开发" is in the category for 10, which makes 80.
        QTest::newRow("one term in the name, one only in the category")
            << item(QStringLiteral("GitHub"), {}, {}, QStringLiteral("开发工具")) << login << QStringLiteral("git 开发")
            << 80;
        // "git" alone would earn 70, but "gitlab" is in no field, so there is no partial score.
        QTest::newRow("a missing term leaves the item out")
            << item(QStringLiteral("GitHub")) << login << QStringLiteral("git gitlab") << -1;
        QTest::newRow("password is never searched")
            << item(QStringLiteral("x")) << login << QStringLiteral("hunter2") << -1;
        QTest::newRow("notes are never searched")
            << item(QStringLiteral("x")) << login << QStringLiteral("notesonly") << -1;
        QTest::newRow("tags are never searched")
            << item(QStringLiteral("x")) << login << QStringLiteral("tagonly") << -1;
        // The name would match if accents were ignored, but no field contains the plain "cafe", so
        // the item is out. Compare the next row, where one field does.
        QTest::newRow("containment keeps diacritics")
            << item(QStringLiteral("Café")) << login << QStringLiteral("cafe") << -1;
        // The web site contains the plain "cafe" and so keeps the item in. The score is then 70
        // for the beginning of the name, where the accent does not count, instead of the 25 the
        // web site would earn.
        QTest::newRow("the name prefix ignores diacritics")
            << item(QStringLiteral("Café Noir"), {}, QStringLiteral("cafe.example")) << login << QStringLiteral("cafe")
            << 70;
        // The same two steps with a combining mark inside the name: the account "中文" keeps the
        // item in, and the name prefix, read without the mark, lifts the score from 35 to 70.
        QTest::newRow("the name prefix ignores an ideographic tone mark")
            << item(QStringLiteral("中\u302A文"), QStringLiteral("中文")) << login << QStringLiteral("中文") << 70;
        // The name holds e followed by the combining accent U+0301, the query the single character
        // U+00E9. They count as equal, which gives 100 and not merely a prefix.
        QTest::newRow("canonically equal forms match")
            << item(QStringLiteral("Cafe\u0301")) << login << QStringLiteral("caf\u00e9") << 100;
        QTest::newRow("Kelvin sign folds to k")
            << item(QStringLiteral("\u212Aelvin")) << login << QStringLiteral("kelvin") << 100;
        QTest::newRow("Latin and Chinese in one term")
            << item(QStringLiteral("GitHub工作账号")) << login << QStringLiteral("github工作") << 70;
        // Name and query are both full-width here and differ in case alone. The row does not say
        // that full-width letters match ASCII ones.
        QTest::newRow("full-width letters fold too")
            << item(QStringLiteral("ＡＢＣ 网站")) << login << QStringLiteral("ａｂｃ") << 70;
        // Zero is a real score and differs from being left out: with no terms the item stays in
        // the result.
        QTest::newRow("no terms") << item(QStringLiteral("x")) << login << QStringLiteral("  ") << 0;
    }
    void scoreRules() {
        QFETCH(VaultItem, item);
        QFETCH(QString, typeName);
        QFETCH(QString, query);
        QFETCH(int, score);
        // The score is an optional, empty when a term finds nothing. Mapping that to -1 keeps it
        // apart from the valid score 0.
        const std::optional<int> got = VaultSearch::score(item, typeName, VaultSearch::terms(query));
        QCOMPARE(got.value_or(-1), score);
        // The search agrees with the score.
        const ItemList found =
            VaultSearch::search({item}, {ItemType{item.effectiveTypeID(), typeName, item.kind}}, query, {});
        // The list passed to the search holds a single type under the item's effective type id, so
        // the search works with the same type name that the score was given. A score of 0 still
        // counts as found, hence the test for less than zero.
        QCOMPARE(found.size(), score < 0 ? 0 : 1);
    }

    // Item a has an id that occurs twice in the type list, item b one that does not occur at all.
    // For a the first entry wins, so the name of the second finds nothing; b falls back to the
    // name of its kind and is found by "API".
    void theTypeNameComesFromTheTypeListElseTheKind() {
        VaultItem renamedType = item(QStringLiteral("a"));
        renamedType.typeID = QStringLiteral("T1");
        VaultItem orphan = item(QStringLiteral("b"), {}, {}, QStringLiteral("个人生活"), ItemKind::api);
        orphan.typeID = QStringLiteral("gone");
        const QList<ItemType> types{
            ItemType{QStringLiteral("T1"), QStringLiteral("服务器"), ItemKind::login},
            ItemType{QStringLiteral("T1"), QStringLiteral("第二个同 id 类型"), ItemKind::login}};
        QCOMPARE(names(VaultSearch::search({renamedType, orphan}, types, QStringLiteral("服务器"), {})),
                 QStringList({QStringLiteral("a")}));
        QCOMPARE(names(VaultSearch::search({renamedType, orphan}, types, QStringLiteral("第二个"), {})), QStringList());
        QCOMPARE(names(VaultSearch::search({renamedType, orphan}, types, QStringLiteral("API"), {})),
                 QStringList({QStringLiteral("b")}));
    }

    // "MAIL" gives mail 100, the three names that begin with it 70 each, and zzz 35 through its
    // account. Among the three, the recent ones lead in the order of the recent list, so mailer
    // and mails come before mailbox, although mailbox is first by name. The input order differs
    // from the expected one, so returning it unsorted would fail.
    void orderIsScoreThenRecentThenNameThenId() {
        const VaultItem exact = item(QStringLiteral("mail"));
        const VaultItem prefix = item(QStringLiteral("mailbox"));
        const VaultItem recentPrefix = item(QStringLiteral("mailer"));
        const VaultItem olderRecentPrefix = item(QStringLiteral("mails"));
        const VaultItem byAccount = item(QStringLiteral("zzz"), QStringLiteral("mail@x"));
        const QList<VaultItem> items{byAccount, prefix, olderRecentPrefix, recentPrefix, exact};
        const ItemList found = VaultSearch::search(items, ItemType::defaults(), QStringLiteral("MAIL"),
                                                   {recentPrefix.id, olderRecentPrefix.id});
        QCOMPARE(names(found), QStringList({QStringLiteral("mail"), QStringLiteral("mailer"), QStringLiteral("mails"),
                                            QStringLiteral("mailbox"), QStringLiteral("zzz")}));
    }

    // All five names begin with the query and score 70 with nothing recent, so the names decide: 2
    // before 10 by value, and a before B without regard to case.
    void namesCompareNumbersByValueThenIdsDecide() {
        VaultItem ten = item(QStringLiteral("服务器 10"));
        VaultItem two = item(QStringLiteral("服务器 2"));
        VaultItem twoAgain = item(QStringLiteral("服务器 2"));
        VaultItem upper = item(QStringLiteral("服务器 B"));
        VaultItem lower = item(QStringLiteral("服务器 a"));
        // The two equal names get fixed ids whose order is the reverse of their order in the
        // input. A stable sort that stopped at the name would leave them the wrong way round.
        two.id = QUuid(QStringLiteral("{B0000000-0000-4000-8000-000000000000}"));
        twoAgain.id = QUuid(QStringLiteral("{A0000000-0000-4000-8000-000000000000}"));
        const ItemList found =
            VaultSearch::search({ten, upper, two, lower, twoAgain}, ItemType::defaults(), QStringLiteral("服务器"), {});
        QCOMPARE(names(found),
                 QStringList({QStringLiteral("服务器 2"), QStringLiteral("服务器 2"), QStringLiteral("服务器 10"),
                              QStringLiteral("服务器 a"), QStringLiteral("服务器 B")}));
        // The names are equal, so only the ids can show which of the two came first.
        QCOMPARE(found[0].id, twoAgain.id);
        QCOMPARE(found[1].id, two.id);
    }

    // The empty query gives both items the same score and nothing is recent, so the name alone
    // orders them. The input has 上海 first, which means that a result left unsorted fails as well.
    void chineseNamesSortByPinyin() {
        // Code point order would put 上 (U+4E0A) before 北 (U+5317).
        const ItemList found = VaultSearch::search({item(QStringLiteral("上海")), item(QStringLiteral("北京"))},
                                                   ItemType::defaults(), QString(), {});
        QCOMPARE(names(found), QStringList({QStringLiteral("北京"), QStringLiteral("上海")}));
    }

    // Many vaults, each searched with a long sequence of queries as they are typed, extended, cut back and replaced,
    // while items change, lists are searched in turn and recently used items come and go: every result is the
    // straightforward ranking's, item for item.
    void searchAgreesWithTheStraightforwardRanking()
    {
        // The fixed seed makes the same build draw the same sequence on each run.
        std::mt19937 rng(20261217);
        for (int vault = 0; vault < 120; ++vault) {
            QList<ItemType> types = randomTypes(rng);
            QList<VaultItem> items;
            for (int n = int(rng() % 60); n > 0; --n)
                items.append(randomItem(rng));
            // This copy is not touched by the steps below. Once items changes, the two lists can
            // hold the same id with different text, which a search relying on ids alone would mix
            // up.
            QList<VaultItem> other = items.mid(0, items.size() / 2); // a second list, as the panel's
            // Some of the items, sharing them, as the sidebar filter keeps them.
            const auto someOf = [&rng](const QList<VaultItem>& all) {
                QList<qsizetype> kept;
                for (qsizetype i = 0; i < all.size(); ++i)
                    if (rng() % 3 != 0) kept.append(i);
                return ItemList(all, kept);
            };
            ItemList filtered = someOf(items);
            QString query;
            QList<QUuid> recent;
            std::shared_ptr<const VaultSearch::Prepared> prepared;
            for (int step = 0; step < 150; ++step) {
                // About half of the draws lengthen the query, as typing does. When there are no
                // items, the draws 14, 15, 18 and 20 fail their condition and end in the last
                // branch, which clears the recent list.
                const unsigned action = rng() % 22;
                if (action < 10) {
                    // left() counts UTF-16 units, so one to three of them may cut a decomposed
                    // letter from its mark or leave half of a surrogate pair in the query.
                    query += pieces[int(rng() % pieces.size())].left(int(rng() % 3) + 1); // typing on
                } else if (action < 13) {
                    query.chop(int(rng() % 3)); // cut back
                } else if (action == 13) {
                    query = randomText(rng, 3); // replaced
                } else if (action == 14 && !items.isEmpty()) {
                    items[int(rng() % items.size())] = randomItem(rng); // an item changed in place
                } else if (action == 15 && !items.isEmpty()) {
                    // The id stays while name and kind change, so anything remembered for this
                    // item has to notice the new content.
                    VaultItem& changed = items[int(rng() % items.size())];
                    changed.name = randomText(rng, 3); // only its name
                    changed.kind = ItemKind::wifi;
                } else if (action == 16) {
                    items.append(randomItem(rng));
                } else if (action == 17) {
                    types = randomTypes(rng);
                } else if (action == 18 && !items.isEmpty()) {
                    // The newest id goes first. An id may enter the list more than once, and none
                    // is removed when its item is replaced.
                    recent.prepend(items[int(rng() % items.size())].id);
                } else if (action == 19) {
                    filtered = someOf(items);
                } else if (action == 20 && !items.isEmpty()) {
                    // A second item of one id (as two devices can leave), told apart by its name.
                    VaultItem twin = randomItem(rng);
                    // The id is the last tie-break in the ranking, so two items that share one
                    // need different names to have a definite order.
                    twin.id = items[int(rng() % items.size())].id;
                    twin.name += QStringLiteral(" 副本");
                    items.append(twin);
                } else {
                    recent.clear();
                }
                // True at steps 7, 32, 57, 82, 107 and 132. Between them the data moves on, so the
                // searches also run while the adopted preparation is out of date.
                if (step % 25 == 7) {
                    // The items prepared on another thread (lending the previous preparation's keys) and adopted
                    // here, as a save or an unlock hands them over.
                    const QList<VaultItem> current = items;
                    const QList<ItemType> currentTypes = types;
                    std::shared_ptr<VaultSearch::Prepared> made;
                    // The worker writes made through a reference, and join() has to come before it
                    // is read here. On the first round prepared is still null, so there is nothing
                    // to lend.
                    std::thread worker([&] { made = VaultSearch::prepare(current, currentTypes, prepared); });
                    worker.join();
                    VaultSearch::adopt(made);
                    prepared = made;
                }
                const unsigned pick = rng() % 4;
                // Half of the searches use the full list, a quarter the old copy and a quarter the
                // filtered list, so that the search has to switch between lists from one step to
                // the next.
                const ItemList list = pick == 0 ? ItemList(other) : pick == 1 ? filtered : ItemList(items);
                const ItemList found = VaultSearch::search(list, types, query, recent);
                const QList<VaultItem> expected = ReferenceSearch::search(list.toList(), types, query, recent);
                if (found != expected) {
                    // QFAIL returns from the test, so the first disagreement ends the run. The
                    // message lists names only; items that differ in another field can print
                    // alike.
                    QFAIL(qPrintable(
                        QStringLiteral("vault %1, step %2, query \"%3\": %4 instead of %5")
                            .arg(vault)
                            .arg(step)
                            .arg(query, names(found).join(QLatin1Char('|')), names(expected).join(QLatin1Char('|')))));
                }
            }
        }
    }

    // The folded text the search keeps of every item it read holds names, accounts, web sites and categories; the
    // session's lock drops it with everything else the search remembers.
    void theRememberedTextGoesWithTheLock()
    {
        SessionHarness h;
        h.openWith(contentWith(
            {item(QStringLiteral("Gmail"), QStringLiteral("me@example.com")), item(QStringLiteral("工作邮箱"))}));
        QCOMPARE(h.model->visibleItems().size(), 2);
        h.model->setQuery(QStringLiteral("gm"));
        QCOMPARE(names(h.model->visibleItems()), QStringList({QStringLiteral("Gmail")}));
        // Only Gmail matches, but both items had to be read. The count is "at least" because the
        // remembered text belongs to no model and may include items from earlier tests.
        QVERIFY(VaultSearch::rememberedTextCount() >= 2);
        h.model->lock(true);
        QCOMPARE(VaultSearch::rememberedTextCount(), 0);
        QCOMPARE(VaultSearch::rememberedNameCount(), 0);
    }

    // Without terms all scores are equal: d and b lead in the order of the recent list, not by
    // name, and a and c follow by name.
    void anEmptyQueryKeepsEveryItemRecentFirst() {
        const VaultItem a = item(QStringLiteral("a"));
        const VaultItem b = item(QStringLiteral("b"));
        const VaultItem c = item(QStringLiteral("c"));
        const VaultItem d = item(QStringLiteral("d"));
        const ItemList found = VaultSearch::search({a, b, c, d}, ItemType::defaults(), QString(), {d.id, b.id});
        QCOMPARE(names(found),
                 QStringList({QStringLiteral("d"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    }
};

QTEST_GUILESS_MAIN(Search)
#include "tst_search.moc"
