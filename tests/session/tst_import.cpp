/*
 * Checks how importItems merges an ImportPreview into the open vault. Entries that repeat a live
 * item or an earlier entry are skipped, and the others are appended in preview order with a type
 * chosen by kind and an id that is unique in the vault. Most tests open a vault, build a preview
 * by hand, import it and inspect the content, the notice or error and the file on disk. The last
 * two cover refusals, where importItems returns false.
 */
#include "SessionFixture.h"

#include "vault/ImportPreview.h"

namespace {
// Entries land in the category 导入 unless a test names another, so importing them usually brings a
// new category into the vault.
VaultItem entry(const QString& name, const QString& username, const QString& website, ItemKind kind,
                const QString& category = QStringLiteral("导入")) {
    return makeItem(name, username, website, category, kind);
}
} // namespace

class Import : public QObject {
    Q_OBJECT
private slots:
    // Two entries are the same when name, username, website and kind all match exactly. Category
    // and id do not count, while a change of case or a trailing blank makes a different item.
    void duplicatesAreSkippedByIdentity() {
        SessionHarness h;
        const VaultItem live = entry(QStringLiteral("GitHub"), QStringLiteral("me"), QStringLiteral("github.com"),
                                     ItemKind::login, QStringLiteral("开发工具"));
        VaultItem trashed =
            entry(QStringLiteral("Old"), QStringLiteral("me"), QString(), ItemKind::login, QStringLiteral("开发工具"));
        trashed.deletedAt = 1.0;
        h.openWith(contentWith({live, trashed}));
        // Sets a filter and a selection before the import so the end of the test can show that
        // neither moves.
        h.model->selectFilter(QStringLiteral("开发工具"));
        const auto selectedBefore = h.model->selected();

        ImportPreview preview;
        preview.items = {
            entry(QStringLiteral("GitHub"), QStringLiteral("me"), QStringLiteral("github.com"), ItemKind::login,
                  QStringLiteral("重复的分类")),                                            // duplicate of a live item
            entry(QStringLiteral("Old"), QStringLiteral("me"), QString(), ItemKind::login), // only in the trash: added
            entry(QStringLiteral("github"), QStringLiteral("me"), QStringLiteral("github.com"),
                  ItemKind::login), // case
            entry(QStringLiteral("GitHub "), QStringLiteral("me"), QStringLiteral("github.com"),
                  ItemKind::login), // blank
            entry(QStringLiteral("GitHub"), QStringLiteral("me"), QStringLiteral("github.com"), ItemKind::note), // kind
            entry(QStringLiteral("Wi-Fi"), QString(), QString(), ItemKind::wifi),
            entry(QStringLiteral("Wi-Fi"), QString(), QString(), ItemKind::wifi), // same batch: skipped
        };
        QVERIFY(h.model->importItems(preview));
        const QList<VaultItem>& items = h.model->content().items;
        // Seven entries come in; the first and the last are skipped, so five join the two existing
        // items. Preview entries 1 to 5 become items 2 to 6, which is the offset the index checks
        // below rely on.
        QCOMPARE(items.size(), 2 + 5);
        // An id that is still free in the vault is kept as it came.
        QCOMPARE(items[2].id, preview.items[1].id);
        QCOMPARE(items[6].id, preview.items[5].id);
        QCOMPARE(items[2].typeID, std::optional<QString>(QStringLiteral("登录账号")));
        QCOMPARE(items[5].typeID, std::optional<QString>(QStringLiteral("安全笔记")));
        QCOMPARE(items[6].typeID, std::optional<QString>(QStringLiteral("Wi-Fi")));
        // The category of a skipped duplicate is still added, once.
        QCOMPARE(h.model->content().categories.mid(3),
                 QStringList({QStringLiteral("重复的分类"), QStringLiteral("导入")}));
        QCOMPARE(h.model->notice(), std::optional<QString>(QStringLiteral("已导入 5 个项目")));
        QCOMPARE(h.model->filter(), QStringLiteral("开发工具"));
        QCOMPARE(h.model->selected(), selectedBefore);
        QCOMPARE(h.contentOnDisk(), h.model->content());
    }

    void eachItemTakesTheFirstTypeOfItsKindElseTheFirstType() {
        SessionHarness h;
        VaultContent c = AppModel::startingContent();
        // No type here has the kind api. n finds T-NOTE through its kind, although that type comes
        // second, while k falls back to the first type, T-LOGIN.
        c.types = {ItemType{QStringLiteral("T-LOGIN"), QStringLiteral("网站"), ItemKind::login},
                   ItemType{QStringLiteral("T-NOTE"), QStringLiteral("我的笔记"), ItemKind::note}};
        h.openWith(c);
        ImportPreview preview;
        preview.items = {entry(QStringLiteral("n"), {}, {}, ItemKind::note),
                         entry(QStringLiteral("k"), {}, {}, ItemKind::api)};
        QVERIFY(h.model->importItems(preview));
        const QList<VaultItem>& items = h.model->content().items;
        QCOMPARE(items[0].typeID, std::optional<QString>(QStringLiteral("T-NOTE")));
        QCOMPARE(items[0].kind, ItemKind::note);
        QCOMPARE(items[1].typeID, std::optional<QString>(QStringLiteral("T-LOGIN")));
        // The item's kind follows the type it was given, so k changes from api to login and the
        // two stay consistent.
        QCOMPARE(items[1].kind, ItemKind::login);
        QCOMPARE(h.contentOnDisk(), h.model->content());
    }

    void onlyDuplicatesStillWritesAndReportsZero() {
        SessionHarness h;
        const VaultItem live = entry(QStringLiteral("a"), {}, {}, ItemKind::login, QStringLiteral("个人生活"));
        h.openWith(contentWith({live}));
        // Counted after opening, so the one extra backup below comes from the import's own write.
        const int backups = h.backupCount();
        ImportPreview preview;
        // The category is the live item's own, so this preview has no item to add, yet the import
        // succeeds and writes the file.
        preview.items = {entry(QStringLiteral("a"), {}, {}, ItemKind::login, QStringLiteral("个人生活"))};
        QVERIFY(h.model->importItems(preview));
        QCOMPARE(h.backupCount(), backups + 1);
        QCOMPARE(h.model->content().items.size(), 1);
        QCOMPARE(h.model->notice(), std::optional<QString>(QStringLiteral("已导入 0 个项目")));
    }

    void anIdThatIsAlreadyTakenGetsAFreshOne() {
        SessionHarness h;
        const VaultItem live = entry(QStringLiteral("a"), {}, {}, ItemKind::login, QStringLiteral("个人生活"));
        h.openWith(contentWith({live}));
        ImportPreview preview;
        // The three names differ, so none is skipped as a duplicate and only the ids clash: b with
        // the live item, d with c.
        VaultItem sameID = entry(QStringLiteral("b"), {}, {}, ItemKind::login);
        sameID.id = live.id;
        VaultItem twice = entry(QStringLiteral("c"), {}, {}, ItemKind::login);
        VaultItem twiceAgain = entry(QStringLiteral("d"), {}, {}, ItemKind::login);
        twiceAgain.id = twice.id;
        preview.items = {sameID, twice, twiceAgain};
        QVERIFY(h.model->importItems(preview));
        const QList<VaultItem>& items = h.model->content().items;
        QCOMPARE(items.size(), 4);
        // The item already in the vault keeps its id, and the incoming one is renumbered. Within
        // the batch the first holder wins, so c keeps its id and d gets a new one.
        QCOMPARE(items[0], live);
        QVERIFY(items[1].id != live.id);
        QCOMPARE(items[1].name, QStringLiteral("b"));
        QCOMPARE(items[2].id, twice.id);
        QVERIFY(items[3].id != twice.id);
        // The file still opens.
        QCOMPARE(h.contentOnDisk(), h.model->content());
    }

    void withoutAnyTypeTheImportIsRefused() {
        SessionHarness h;
        VaultContent c = AppModel::startingContent();
        h.openWith(c);
        // The types are removed only after opening, through replaceContent, to bring the model
        // into a state without any type.
        c.types.clear();
        h.model->replaceContent(c);
        // Read after replaceContent, so the comparison below covers the import alone. The refusal
        // has to come before any change: no item, no 导入 category and no write.
        const QByteArray before = h.fileBytes();
        ImportPreview preview;
        preview.items = {entry(QStringLiteral("a"), {}, {}, ItemKind::login)};
        QVERIFY(!h.model->importItems(preview));
        QCOMPARE(h.model->error(),
                 std::optional<QString>(QStringLiteral("密码库中没有项目类型，无法导入。请先添加一种项目类型。")));
        QCOMPARE(h.fileBytes(), before);
        QCOMPARE(h.model->content(), c);
    }

    // openWith is never called, so the model is still locked. The import returns false and, unlike
    // the refusal for missing types, sets no error.
    void importWhileLockedIsRefusedSilently() {
        SessionHarness h;
        ImportPreview preview;
        preview.items = {entry(QStringLiteral("a"), {}, {}, ItemKind::login)};
        QVERIFY(!h.model->importItems(preview));
        QVERIFY(!h.model->error());
    }
};

QTEST_GUILESS_MAIN(Import)
#include "tst_import.moc"
