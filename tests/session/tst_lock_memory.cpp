// What a lock leaves in memory of the decrypted vault while other code still holds some of it: a holder keeps
// reading what it held, and once the last holder lets go nothing of the items' texts is left in the process.

#include "SessionFixture.h"

#include "FreedMemory.h"
#include "ProcessMemory.h"
#include "vault/ItemList.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

enum Text { password, account, notes, textsPerItem };
constexpr int itemCount = 3;

QString textName(int item, int text)
{
    static const char* const names[] = {"password", "account", "notes"};
    return QStringLiteral("item %1 %2").arg(item).arg(QLatin1String(names[text]));
}

QList<ProcessMemory::Pattern> patternsFor(quint64 seed)
{
    QList<ProcessMemory::Pattern> out;
    for (int i = 0; i < itemCount; ++i)
        for (int t = 0; t < textsPerItem; ++t)
            out += ProcessMemory::distinctivePatterns(textName(i, t), seed, i * textsPerItem + t);
    return out;
}

// Opens the session on items with distinctive texts; nothing here keeps a copy.
void openWithDistinctiveItems(SessionHarness& h, quint64 seed)
{
    QList<VaultItem> items;
    for (int i = 0; i < itemCount; ++i) {
        VaultItem item = makeItem(QStringLiteral("甲乙丙").mid(i, 1) + QStringLiteral("项目"));
        item.password = QStringLiteral("Pw!") + ProcessMemory::distinctiveText(seed, i * textsPerItem + password);
        item.username = QStringLiteral("acct-") + ProcessMemory::distinctiveText(seed, i * textsPerItem + account);
        item.notes = QStringLiteral("备注 ") + ProcessMemory::distinctiveText(seed, i * textsPerItem + notes);
        items.append(item);
    }
    h.openWith(contentWith(items));
}

// Whether the text still holds the pattern's characters.
bool holds(const QString& text, const ProcessMemory::Pattern& utf8)
{
    QByteArray bytes = text.toUtf8();
    for (char& c : bytes)
        c = char(c ^ ProcessMemory::maskByte);
    return bytes.contains(utf8.masked);
}

} // namespace

class LockMemorySession : public QObject {
    Q_OBJECT

private slots:
    void nothingIsLeftOnceTheLastHolderLetsGo_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::newRow("nobody else") << QString();
        QTest::newRow("the visible list") << QStringLiteral("visible");
        QTest::newRow("a filtered list sharing every item") << QStringLiteral("filtered");
        QTest::newRow("a copy of the content") << QStringLiteral("content");
        QTest::newRow("a copy of one item") << QStringLiteral("item");
    }

    void nothingIsLeftOnceTheLastHolderLetsGo()
    {
        QFETCH(QString, holder);
        const quint64 seed = QRandomGenerator::global()->generate64();
        const QList<ProcessMemory::Pattern> patterns = patternsFor(seed);
        SessionHarness h;
        openWithDistinctiveItems(h, seed);
        QVERIFY(!ProcessMemory::find(patterns).isEmpty());

        std::optional<ItemList> list;
        std::optional<VaultContent> content;
        std::optional<VaultItem> item;
        if (holder == QLatin1String("visible")) {
            list = h.model->visibleItems();
            QCOMPARE(list->size(), itemCount);
        } else if (holder == QLatin1String("filtered")) {
            h.model->setQuery(QStringLiteral("乙"));
            list = h.model->visibleItems();
            QCOMPARE(list->size(), 1);
            QCOMPARE(list->source().size(), itemCount);
        } else if (holder == QLatin1String("content")) {
            content = h.model->content();
        } else if (holder == QLatin1String("item")) {
            item = h.model->content().items.at(1);
        }

        h.model->lock(true);
        QCOMPARE(h.model->content(), AppModel::startingContent());
        // A holder, such as work still running on the old content, reads it unchanged.
        const ProcessMemory::Pattern& item1Password = patterns.at((1 * textsPerItem + password) * 2);
        if (list) QVERIFY(holds(list->source().at(1).password, item1Password));
        if (content) QVERIFY(holds(content->items.at(1).password, item1Password));
        if (item) QVERIFY(holds(item->password, item1Password));

        list.reset();
        content.reset();
        item.reset();
        const QList<ProcessMemory::Hit> hits = ProcessMemory::find(patterns);
        QVERIFY2(hits.isEmpty(), qPrintable(ProcessMemory::describe(hits)));
    }
};

int main(int argc, char** argv)
{
    // As the application does first.
    FreedMemory::wipeOnFree();
    QCoreApplication app(argc, argv);
    LockMemorySession test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lock_memory.moc"
