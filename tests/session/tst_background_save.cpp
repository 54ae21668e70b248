/*
 * Checks the model's background writes against a real encrypted vault file. A test starts a change
 * and holds its task, looks at the model before the event loop has run, then awaits the task and
 * compares the model with what the file decrypts to. Up to the await nothing but the busy state
 * may have changed; afterwards either the whole change shows or, with the backup folder blocked,
 * only an error. Locks, quits and second writes are requested inside that same gap, so they must
 * be started before the await. A shared table of vault changes drives both the outcome tests and
 * the lock tests.
 */
#include "SessionFixture.h"

#include "vault/ImportPreview.h"
#include "vault/VaultCrypto.h"

#include <QFile>
#include <functional>
#include <map>

namespace {

// The notice of an ordinary finished save; the lock tests also use it to tell that notice from
// other notice changes.
const QString saved = QStringLiteral("已加密保存");

// Works on its own copy, so the id and the other fields stay and the caller still has the unedited
// item to pass as the original of the edit.
VaultItem renamed(VaultItem item, const QString& name)
{
    item.name = name;
    return item;
}

// Gives the first match, or nothing when no item has the name. Callers that dereference the result
// directly need the item to be there.
std::optional<VaultItem> itemNamed(const VaultContent& content, const QString& name)
{
    for (const VaultItem& item : content.items)
        if (item.name == name) return item;
    return std::nullopt;
}

// Makes the next write fail before the vault file is replaced: a file where the backup folder goes.
void blockBackups(const SessionHarness& h)
{
    // Call it after openWith, which puts the vault folder in place, and before a first backup
    // exists: a file cannot be opened for writing where a folder already stands.
    QFile blocker(h.backupFolder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
}

// A backup of another vault sealed under the test password, holding one item.
QByteArray backupBytes()
{
    // Sealed with the test salt and iteration count, so TestKey::password() leads to the key that
    // opens it. The fresh vault id makes it a different vault from the open one.
    return VaultCrypto::seal(contentWith({makeItem(QStringLiteral("备份里的"))}), TestKey::key(), QUuid::createUuid(),
                             VaultCrypto::defaultIterations, TestKey::salt());
}

// A change of the vault other than an item's save, started in the background on a vault that holds "a" in
// "工作办公" and "b" in "个人生活"; what it shows once written, and how its content differs.
struct VaultChange {
    // Called with the model of the test; the returned task has to be kept and awaited, since its
    // result tells whether the write succeeded.
    std::function<QCoro::Task<bool>(AppModel&)> start;
    QString notice;
    // The filter after the write, from "工作办公" before it.
    QString filter;
    // Given the content decrypted from the file, not the model's own, so it proves that the change
    // was written.
    std::function<bool(const VaultContent&)> applied;
};

bool hasType(const VaultContent& content, const QString& name)
{
    // Looks by name because adding a type takes only a name and a kind, so the caller has no id to
    // search for.
    return std::any_of(content.types.cbegin(), content.types.cend(), [&](const ItemType& t) { return t.name == name; });
}

const std::map<QString, VaultChange>& vaultChanges()
{
    // Built once and kept for the whole run, which lets tests hold references to its entries. The
    // map orders its rows by name, so they do not run in the order written here.
    static const std::map<QString, VaultChange> changes = {
        {QStringLiteral("add a category"),
         {[](AppModel& m) { return m.addCategoryInBackground(QStringLiteral("新分类")); }, QStringLiteral("已新建分类"),
          QStringLiteral("工作办公"),
          [](const VaultContent& c) { return c.categories.contains(QStringLiteral("新分类")); }}},
        {QStringLiteral("rename a category"),
         {[](AppModel& m) {
              // The filter stands on the category being renamed, so it has to follow: "工作办公"
              // before the write, "办公室" after it.
              return m.renameCategoryInBackground(QStringLiteral("工作办公"), QStringLiteral("办公室"));
          },
          QStringLiteral("已重命名分类"), QStringLiteral("办公室"),
          [](const VaultContent& c) {
              // Item a must move with its category while b stays in its own, which catches a
              // rename that touches too many items. Both items have to exist for the lookups.
              return c.categories.contains(QStringLiteral("办公室")) &&
                     !c.categories.contains(QStringLiteral("工作办公")) &&
                     itemNamed(c, QStringLiteral("a"))->category == QStringLiteral("办公室") &&
                     itemNamed(c, QStringLiteral("b"))->category == QStringLiteral("个人生活");
          }}},
        {QStringLiteral("delete a category"),
         {[](AppModel& m) {
              // The second name is where the items of the deleted category go. The filter is
              // expected there too, as the category it stood on is gone.
              return m.deleteCategoryInBackground(QStringLiteral("工作办公"), QStringLiteral("开发工具"));
          },
          QStringLiteral("已删除分类，项目资料已保留"), QStringLiteral("开发工具"),
          [](const VaultContent& c) {
              // Checks both halves of the change: the category has left the list and a has been
              // moved instead of deleted.
              return !c.categories.contains(QStringLiteral("工作办公")) &&
                     itemNamed(c, QStringLiteral("a"))->category == QStringLiteral("开发工具");
          }}},
        {QStringLiteral("add a type"),
         {[](AppModel& m) { return m.addTypeInBackground(QStringLiteral("新类型"), ItemKind::note); },
          QStringLiteral("已添加项目类型"), QStringLiteral("工作办公"),
          [](const VaultContent& c) { return hasType(c, QStringLiteral("新类型")); }}},
        {QStringLiteral("delete a type, moving its items"),
         {[](AppModel& m) {
              // Built-in types are addressed by the raw value of their kind, so this deletes the
              // login type and moves its items to the note type.
              return m.deleteTypeInBackground(ItemKinds::rawValue(ItemKind::login),
                                              ItemKinds::rawValue(ItemKind::note));
          },
          QStringLiteral("已删除类型，项目资料已保留"), QStringLiteral("工作办公"),
          [](const VaultContent& c) {
              // Item a starts as a login, the default of makeItem. After the move its type id and
              // its kind must both say note; a change of just one would leave them disagreeing.
              const std::optional<VaultItem> a = itemNamed(c, QStringLiteral("a"));
              return std::none_of(c.types.cbegin(), c.types.cend(),
                                  [](const ItemType& t) { return t.id == ItemKinds::rawValue(ItemKind::login); }) &&
                     a->effectiveTypeID() == ItemKinds::rawValue(ItemKind::note) && a->kind == ItemKind::note;
          }}},
        {QStringLiteral("import"),
         {[](AppModel& m) {
              // The imported item names a category of its own, so the import has to add that
              // category as well as the item.
              ImportPreview preview;
              preview.items = {makeItem(QStringLiteral("imported"), {}, {}, QStringLiteral("导入的"))};
              return m.importItemsInBackground(preview);
          },
          QStringLiteral("已导入 1 个项目"), QStringLiteral("工作办公"),
          [](const VaultContent& c) {
              // Three items: a and b from before plus the imported one, so an import adds to the
              // vault and replaces nothing.
              return itemNamed(c, QStringLiteral("imported")) && c.categories.contains(QStringLiteral("导入的")) &&
                     c.items.size() == 3;
          }}},
        {QStringLiteral("restore a backup"),
         {[](AppModel& m) { return m.restoreBackupIntoOpenVault(backupBytes(), TestKey::password()); },
          QStringLiteral("备份已恢复，恢复前的本机密文已自动留存"), QStringLiteral("工作办公"),
          [](const VaultContent& c) {
              // A restore replaces the content: a and b are gone and the one item of the backup is
              // left.
              return c.items.size() == 1 && c.items.first().name == QStringLiteral("备份里的");
          }}},
    };
    return changes;
}

} // namespace

// A save with its sealing and writing on a worker: what the user sees keeps its order, and nothing else writes or
// locks in between.
class BackgroundSave : public QObject {
    Q_OBJECT
private slots:
    void theOutcomeShowsOnlyOnceTheFileIsWritten_data()
    {
        QTest::addColumn<bool>("writeFails");
        QTest::newRow("written") << false;
        QTest::newRow("write fails") << true;
    }
    void theOutcomeShowsOnlyOnceTheFileIsWritten()
    {
        QFETCH(bool, writeFails);
        SessionHarness h;
        const VaultItem a = makeItem(QStringLiteral("a"));
        // Only b lies in the filtered category and matches the query, so the save of a below
        // concerns an item outside the current view.
        const VaultItem b = makeItem(QStringLiteral("b"), {}, {}, QStringLiteral("工作办公"));
        h.openWith(contentWith({a, b}));
        h.model->selectFilter(QStringLiteral("工作办公"));
        h.model->setQuery(QStringLiteral("b"));
        const VaultContent before = h.model->content();
        // The raw bytes are compared after a failed write, which shows that the file was not even
        // rewritten with equal content.
        const QByteArray fileBefore = h.fileBytes();
        const int backupsBefore = h.backupCount();
        if (writeFails) blockBackups(h);
        // Created after the setup, so the counts below leave out the signals of opening the vault
        // and setting the filter.
        QSignalSpy contentChanges(h.model.get(), &AppModel::contentChanged);

        // A QCoro task runs at once up to its first suspension. The call therefore returns with
        // the write under way, and its end cannot reach the model until the event loop runs in
        // await.
        QCoro::Task<bool> saving = h.model->saveInBackground(renamed(a, QStringLiteral("a2")), a, true);
        // Under way: busy, nothing published yet.
        QVERIFY(h.model->busy());
        QVERIFY(h.model->writing());
        QCOMPARE(h.model->content(), before);
        QVERIFY(!h.model->notice());
        QCOMPARE(h.model->filter(), QStringLiteral("工作办公"));
        QCOMPARE(contentChanges.count(), 0);

        // Runs the event loop until the save has ended; the result is false exactly when the write
        // was blocked.
        QCOMPARE(await(std::move(saving)), !writeFails);
        QVERIFY(!h.model->busy());
        QVERIFY(!h.model->writing());
        if (writeFails) {
            QVERIFY(h.model->error());
            QCOMPARE(h.model->content(), before);
            // The blocked backup stops the write before the file is replaced, so the old vault
            // stays byte for byte.
            QCOMPARE(h.fileBytes(), fileBefore);
            QCOMPARE(h.model->filter(), QStringLiteral("工作办公"));
            QCOMPARE(h.model->query(), QStringLiteral("b"));
            QVERIFY(!h.model->notice());
            QCOMPARE(contentChanges.count(), 0);
        } else {
            QVERIFY(!h.model->error());
            QCOMPARE(h.contentOnDisk(), h.model->content());
            QVERIFY(itemNamed(h.model->content(), QStringLiteral("a2")));
            // A successful save adds one backup, so a second hidden write would show up here as a
            // second one.
            QCOMPARE(h.backupCount(), backupsBefore + 1);
            QCOMPARE(h.model->selected(), std::optional<QUuid>(a.id));
            // The saved item a2 is in "个人生活" and does not match the query "b". To show it as
            // selected, the model has to drop both the filter and the query.
            QCOMPARE(h.model->filter(), AppModel::allItemsFilter());
            QCOMPARE(h.model->query(), QString());
            QCOMPARE(h.model->notice(), std::optional<QString>(saved));
            // Views are told once for the whole save, not once for each part of it.
            QCOMPARE(contentChanges.count(), 1);
            // The list the views read comes from the list prepared with the write.
            QCOMPARE(h.model->visibleItems().size(), 2);
            QCOMPARE(h.model->visibleItems().first().name, QStringLiteral("a2"));
        }
    }

    // Moving to the trash, deleting and restoring in the background: the item, the selection and the notice change
    // once the file holds the change; a failed write changes nothing but the error.
    void trashDeleteAndRestoreFollowTheirWrite_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("writeFails");
        // Each operation gets two rows, one that is written and one whose write is blocked.
        for (const char* operation : {"trash", "delete", "restore"}) {
            QTest::addRow("%s", operation) << QString::fromLatin1(operation) << false;
            QTest::addRow("%s, write fails", operation) << QString::fromLatin1(operation) << true;
        }
    }
    void trashDeleteAndRestoreFollowTheirWrite()
    {
        QFETCH(QString, operation);
        QFETCH(bool, writeFails);
        SessionHarness h;
        const VaultItem a = makeItem(QStringLiteral("a"));
        VaultItem b = makeItem(QStringLiteral("b"));
        // An item counts as trashed when deletedAt is set, so a restore needs it set beforehand;
        // the time itself does not matter here.
        if (operation == QLatin1String("restore")) b.deletedAt = 5.0;
        h.openWith(contentWith({a, b}));
        // With b selected, the test can see that the selection stays on it during the write and
        // leaves it only after success.
        h.model->setSelected(b.id);
        const VaultContent before = h.model->content();
        const QByteArray fileBefore = h.fileBytes();
        if (writeFails) blockBackups(h);

        // The flag of removeItemInBackground picks the operation: true deletes the item for good,
        // false moves it to the trash.
        QCoro::Task<bool> writing = operation == QLatin1String("restore")
                                        ? h.model->restoreItemInBackground(b.id)
                                        : h.model->removeItemInBackground(b.id, operation == QLatin1String("delete"));
        QVERIFY(h.model->busy());
        QCOMPARE(h.model->content(), before);
        // The selection must not run ahead of the write, or a failure would leave the user on
        // another item although b is still there.
        QCOMPARE(h.model->selected(), std::optional<QUuid>(b.id));
        QVERIFY(!h.model->notice());

        QCOMPARE(await(std::move(writing)), !writeFails);
        QVERIFY(!h.model->busy());
        if (writeFails) {
            QVERIFY(h.model->error());
            QCOMPARE(h.model->content(), before);
            QCOMPARE(h.fileBytes(), fileBefore);
            QCOMPARE(h.model->selected(), std::optional<QUuid>(b.id));
            QVERIFY(!h.model->notice());
            return;
        }
        const VaultContent onDisk = h.contentOnDisk();
        QCOMPARE(onDisk, h.model->content());
        const std::optional<VaultItem> stored = itemNamed(onDisk, QStringLiteral("b"));
        if (operation == QLatin1String("delete")) {
            // A permanent delete takes the item out of the file, whereas the trash below keeps it
            // and only sets deletedAt.
            QVERIFY(!stored);
            QCOMPARE(h.model->notice(), std::optional<QString>(QStringLiteral("项目已永久删除；独立备份不受影响")));
        } else if (operation == QLatin1String("trash")) {
            QVERIFY(stored && stored->deletedAt);
            QCOMPARE(h.model->notice(), std::optional<QString>(QStringLiteral("已移至回收站")));
        } else {
            // The item was trashed with 5.0 at the start; a restore has to clear that mark on
            // disk, not just in the model.
            QVERIFY(stored && !stored->deletedAt);
            QCOMPARE(h.model->notice(), std::optional<QString>(QStringLiteral("已恢复项目")));
        }
        // The first item of the list that is left is selected.
        QCOMPARE(h.model->selected(), std::optional<QUuid>(h.model->visibleItems().first().id));
    }

    // A check that fails is reported at once and nothing starts.
    void aRefusedEditStartsNoWrite()
    {
        SessionHarness h;
        const VaultItem a = makeItem(QStringLiteral("a"));
        h.openWith(contentWith({a}));
        const QByteArray fileBefore = h.fileBytes();
        // Two spaces are not an empty string but still count as no name, so the check has to look
        // past blanks.
        QCoro::Task<bool> saving = h.model->saveInBackground(renamed(a, QStringLiteral("  ")), a, true);
        // Read before any await: the refusal is complete when the call returns, and the model
        // never became busy.
        QVERIFY(!h.model->busy());
        QVERIFY(!await(std::move(saving)));
        QCOMPARE(h.model->error(), std::optional<QString>(QStringLiteral("请填写项目名称。")));
        QCOMPARE(h.fileBytes(), fileBefore);
    }

    // Locking (with or without the clipboard) and quitting asked for while the file is written run after the
    // save, which is then complete: file written, notice shown.
    void aLockOrQuitDuringASaveWaitsForIt_data()
    {
        QTest::addColumn<QString>("request");
        QTest::newRow("lock, clearing the clipboard") << QStringLiteral("lock");
        QTest::newRow("lock, keeping the clipboard") << QStringLiteral("lock without clipboard");
        QTest::newRow("quit") << QStringLiteral("quit");
    }
    void aLockOrQuitDuringASaveWaitsForIt()
    {
        QFETCH(QString, request);
        SessionHarness h;
        const VaultItem a = makeItem(QStringLiteral("a"));
        h.openWith(contentWith({a}));
        // Puts text on the clipboard, so the end of the test can tell a lock that clears it from
        // one that keeps it.
        h.model->copy(QStringLiteral("secret"), QStringLiteral("密码"));
        QStringList order;
        connect(h.model.get(), &AppModel::noticeChanged, h.model.get(), [&] {
            // Only the notice of the finished save is recorded; other changes of the notice would
            // disturb the order.
            if (h.model->notice() == saved) order.append(QStringLiteral("notice"));
        });
        connect(h.model.get(), &AppModel::unlockedChanged, h.model.get(), [&] {
            // Reads the file at the moment the lock shows. A lock that came too early would add a
            // further entry and fail the comparison of the order.
            order.append(QStringLiteral("locked"));
            // What the lock finds on disk.
            if (!itemNamed(h.contentOnDisk(), QStringLiteral("a2"))) order.append(QStringLiteral("file not written"));
        });
        // Taken after opening, so the lock below accounts for the whole difference.
        const int generation = h.model->sessionGeneration();

        QCoro::Task<bool> saving = h.model->saveInBackground(renamed(a, QStringLiteral("a2")), a, true);
        if (request == QLatin1String("quit")) {
            // The quit is represented by a callback that only records itself. Nothing locks the
            // vault in this row, which is why it is still unlocked at the end.
            h.model->afterWriting([&] {
                order.append(QStringLiteral("quit"));
                if (!itemNamed(h.contentOnDisk(), QStringLiteral("a2")))
                    order.append(QStringLiteral("file not written"));
            });
        } else {
            // The flag says whether the lock clears the clipboard. The call returns with the vault
            // still open, as the request waits for the write.
            h.model->lock(request == QLatin1String("lock"));
        }
        // Nothing happened yet.
        QVERIFY(h.model->unlocked());
        QCOMPARE(h.model->sessionGeneration(), generation);
        QVERIFY(order.isEmpty());

        // The waiting lock or quit has run too by the time await returns, so the order can be
        // compared at once.
        QVERIFY(await(std::move(saving)));
        if (request == QLatin1String("quit")) {
            QCOMPARE(order, QStringList({QStringLiteral("notice"), QStringLiteral("quit")}));
            QVERIFY(h.model->unlocked());
        } else {
            QCOMPARE(order, QStringList({QStringLiteral("notice"), QStringLiteral("locked")}));
            QVERIFY(!h.model->unlocked());
            // One step exactly: the request is carried out once, neither lost nor run both at the
            // call and after the save.
            QCOMPARE(h.model->sessionGeneration(), generation + 1);
            QVERIFY(h.model->key().isEmpty());
            // The lock's own rule for the clipboard, applied when it ran.
            QCOMPARE(h.clipboard->text().isEmpty(), request == QLatin1String("lock"));
        }
        // Decrypts with the test key, so it works although the model has given up its own key in
        // the lock rows.
        QVERIFY(itemNamed(h.contentOnDisk(), QStringLiteral("a2")));
    }

    // A lock asked for during a save that fails still runs once the failure is reported.
    void aLockDuringAFailedSaveRunsAfterTheFailure()
    {
        SessionHarness h;
        const VaultItem a = makeItem(QStringLiteral("a"));
        h.openWith(contentWith({a}));
        const QByteArray fileBefore = h.fileBytes();
        // Comes after the file bytes are taken and before the save starts, so this save is the one
        // that fails.
        blockBackups(h);
        QCoro::Task<bool> saving = h.model->saveInBackground(renamed(a, QStringLiteral("a2")), a, true);
        h.model->lock(true);
        // The lock waits even though the write is going to fail, because the outcome is not known
        // yet.
        QVERIFY(h.model->unlocked());
        QVERIFY(!await(std::move(saving)));
        QVERIFY(h.model->error());
        // A waiting lock must not depend on success; otherwise a failed save would leave the vault
        // open after the user asked to lock it.
        QVERIFY(!h.model->unlocked());
        QCOMPARE(h.fileBytes(), fileBefore);
    }

    // Every other way of writing the vault is refused while a save runs; the file ends with the first save only.
    void otherWritesAreRefusedWhileASaveRuns_data()
    {
        // The row names are also the keys of the map in the test, which is read with at(); a name
        // without an entry there would throw.
        QTest::addColumn<QString>("second");
        for (const char* name :
             {"save in the background", "save", "move to the trash", "delete", "restore",
              "move to the trash in the background", "restore in the background", "add a category", "add a type",
              "import", "write the content", "add a category in the background", "rename a category in the background",
              "delete a category in the background", "add a type in the background", "delete a type in the background",
              "import in the background", "restore a backup"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void otherWritesAreRefusedWhileASaveRuns()
    {
        QFETCH(QString, second);
        SessionHarness h;
        const VaultItem a = makeItem(QStringLiteral("a"));
        VaultItem b = makeItem(QStringLiteral("b"));
        // With b in the trash and a outside it, the second operations that restore, delete or move
        // an item each have a suitable target.
        b.deletedAt = 5.0;
        h.openWith(contentWith({a, b}));

        QCoro::Task<bool> saving = h.model->saveInBackground(renamed(a, QStringLiteral("a2")), a, true);
        // The content while the first save runs, which is still the one without a2. A second write
        // that got through would make the model differ from it.
        const VaultContent during = h.model->content();
        // An entry returns true if its write was accepted, so the test expects false from the
        // chosen one. Only that entry is called; the others are merely built.
        const std::map<QString, std::function<bool()>> others = {
            {QStringLiteral("save in the background"),
             [&] { return await(h.model->saveInBackground(renamed(b, QStringLiteral("b2")), b, true)); }},
            {QStringLiteral("save"), [&] { return h.model->save(renamed(b, QStringLiteral("b2")), b, true); }},
            {QStringLiteral("move to the trash"),
             [&] {
                 // For the direct remove and restore calls the test judges acceptance by the
                 // content: any difference from the snapshot counts as a write that got through.
                 h.model->removeItem(a.id, false);
                 return !(h.model->content() == during);
             }},
            {QStringLiteral("delete"),
             [&] {
                 h.model->removeItem(b.id, true);
                 return !(h.model->content() == during);
             }},
            {QStringLiteral("restore"),
             [&] {
                 h.model->restoreItem(b.id);
                 return !(h.model->content() == during);
             }},
            {QStringLiteral("move to the trash in the background"),
             [&] { return await(h.model->removeItemInBackground(a.id, false)); }},
            {QStringLiteral("restore in the background"),
             [&] { return await(h.model->restoreItemInBackground(b.id)); }},
            {QStringLiteral("add a category"), [&] { return h.model->addCategory(QStringLiteral("新分类")); }},
            {QStringLiteral("add a type"), [&] { return h.model->addType(QStringLiteral("新类型"), ItemKind::note); }},
            {QStringLiteral("import"),
             [&] {
                 ImportPreview preview;
                 preview.items = {makeItem(QStringLiteral("imported"))};
                 return h.model->importItems(preview);
             }},
            {QStringLiteral("write the content"), [&] { return h.model->persist(contentWith({})); }},
            {QStringLiteral("add a category in the background"),
             [&] { return await(h.model->addCategoryInBackground(QStringLiteral("新分类"))); }},
            {QStringLiteral("rename a category in the background"),
             [&] {
                 return await(
                     h.model->renameCategoryInBackground(QStringLiteral("工作办公"), QStringLiteral("新分类")));
             }},
            {QStringLiteral("delete a category in the background"),
             [&] {
                 return await(
                     h.model->deleteCategoryInBackground(QStringLiteral("工作办公"), AppModel::uncategorized()));
             }},
            {QStringLiteral("add a type in the background"),
             [&] { return await(h.model->addTypeInBackground(QStringLiteral("新类型"), ItemKind::note)); }},
            {QStringLiteral("delete a type in the background"),
             [&] {
                 return await(h.model->deleteTypeInBackground(ItemKinds::rawValue(ItemKind::login),
                                                              ItemKinds::rawValue(ItemKind::note)));
             }},
            {QStringLiteral("import in the background"),
             [&] {
                 ImportPreview preview;
                 preview.items = {makeItem(QStringLiteral("imported"))};
                 return await(h.model->importItemsInBackground(preview));
             }},
            {QStringLiteral("restore a backup"),
             [&] { return await(h.model->restoreBackupIntoOpenVault(backupBytes(), TestKey::password())); }},
        };
        // Runs while the first save is unfinished. The background variants are awaited here as
        // well, and their refusal has to come without waiting for that save.
        QVERIFY(!others.at(second)());
        QCOMPARE(h.model->content(), during);
        // The first save must still be writing after the refusal; if the second call had waited
        // for it, this would be false.
        QVERIFY(h.model->writing());

        QVERIFY(await(std::move(saving)));
        const VaultContent onDisk = h.contentOnDisk();
        QCOMPARE(onDisk, h.model->content());
        // Still a2 and b: nothing imported, nothing deleted and no vault emptied by the refused
        // write of an empty content.
        QCOMPARE(onDisk.items.size(), 2);
        QVERIFY(itemNamed(onDisk, QStringLiteral("a2")));
        // Compares the whole item, so a changed name, category or trash mark on b would be
        // noticed.
        QCOMPARE(itemNamed(onDisk, QStringLiteral("b")), std::optional<VaultItem>(b));
        QCOMPARE(onDisk.categories, during.categories);
        QCOMPARE(onDisk.types, h.model->content().types);
        // Both ways of adding a type use this name, so its absence shows that neither was written
        // later from a queue.
        QVERIFY(std::none_of(onDisk.types.cbegin(), onDisk.types.cend(),
                             [](const ItemType& t) { return t.name == QStringLiteral("新类型"); }));
    }

    // Categories, types, an import and a restore into the open vault write in the background: the content, the
    // filter and the notice change once the file holds the change; a failed write changes nothing but the error.
    void vaultChangesShowOnlyOnceTheFileIsWritten_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("writeFails");
        // New entries in the table get their two rows here without further work; the name is the
        // key the test looks up.
        for (const auto& [name, change] : vaultChanges()) {
            QTest::addRow("%s", qPrintable(name)) << name << false;
            QTest::addRow("%s, write fails", qPrintable(name)) << name << true;
        }
    }
    void vaultChangesShowOnlyOnceTheFileIsWritten()
    {
        QFETCH(QString, change);
        QFETCH(bool, writeFails);
        const VaultChange& c = vaultChanges().at(change);
        SessionHarness h;
        // Item a lies in the category the filter stands on and b in another, as the checks in the
        // table expect.
        h.openWith(contentWith({makeItem(QStringLiteral("a"), {}, {}, QStringLiteral("工作办公")),
                                makeItem(QStringLiteral("b"), {}, {}, QStringLiteral("个人生活"))}));
        h.model->selectFilter(QStringLiteral("工作办公"));
        const VaultContent before = h.model->content();
        const QByteArray fileBefore = h.fileBytes();
        const int backupsBefore = h.backupCount();
        if (writeFails) blockBackups(h);
        QSignalSpy contentChanges(h.model.get(), &AppModel::contentChanged);

        // Starts the change without awaiting it; the checks that follow see the model before the
        // result can arrive.
        QCoro::Task<bool> running = c.start(*h.model);
        QVERIFY(h.model->busy());
        QCOMPARE(h.model->content(), before);
        QVERIFY(!h.model->notice());
        QCOMPARE(h.model->filter(), QStringLiteral("工作办公"));

        QCOMPARE(await(std::move(running)), !writeFails);
        QVERIFY(!h.model->busy());
        QVERIFY(!h.model->writing());
        if (writeFails) {
            QVERIFY(h.model->error());
            QCOMPARE(h.model->content(), before);
            QCOMPARE(h.fileBytes(), fileBefore);
            QCOMPARE(h.model->filter(), QStringLiteral("工作办公"));
            QVERIFY(!h.model->notice());
            QCOMPARE(contentChanges.count(), 0);
            // The rest describes a written change and would not hold for a blocked one.
            return;
        }
        QVERIFY(!h.model->error());
        const VaultContent onDisk = h.contentOnDisk();
        QCOMPARE(onDisk, h.model->content());
        // The model already equals the file here, so this one check covers the change in both.
        QVERIFY(c.applied(onDisk));
        // A restore also adds just one backup, although it replaces the whole content.
        QCOMPARE(h.backupCount(), backupsBefore + 1);
        QCOMPARE(h.model->notice(), std::optional<QString>(c.notice));
        // For renaming, "工作办公" turns into "办公室"; for adding a type, the filter stays as it was.
        QCOMPARE(h.model->filter(), c.filter);
        QCOMPARE(contentChanges.count(), 1);
    }

    // A lock asked for while one of these changes is written runs after it, with the change in the file.
    void aLockDuringAVaultChangeRunsAfterIt_data()
    {
        QTest::addColumn<QString>("change");
        // A restore gets no row, so the order checked below is stated for the other changes only.
        for (const auto& [name, change] : vaultChanges())
            if (name != QLatin1String("restore a backup")) QTest::addRow("%s", qPrintable(name)) << name;
    }
    void aLockDuringAVaultChangeRunsAfterIt()
    {
        QFETCH(QString, change);
        const VaultChange& c = vaultChanges().at(change);
        SessionHarness h;
        h.openWith(contentWith({makeItem(QStringLiteral("a"), {}, {}, QStringLiteral("工作办公")),
                                makeItem(QStringLiteral("b"), {}, {}, QStringLiteral("个人生活"))}));
        QStringList order;
        connect(h.model.get(), &AppModel::noticeChanged, h.model.get(), [&] {
            if (h.model->notice() == c.notice) order.append(QStringLiteral("notice"));
        });
        connect(h.model.get(), &AppModel::unlockedChanged, h.model.get(), [&] {
            order.append(QStringLiteral("locked"));
            // Tests the file when the lock happens, not afterwards, so a write that finished only
            // after the lock would be caught.
            if (!c.applied(h.contentOnDisk())) order.append(QStringLiteral("file not written"));
        });

        QCoro::Task<bool> running = c.start(*h.model);
        // Asked for before the event loop has run again, so the change cannot have been reported
        // as finished.
        h.model->lock(true);
        QVERIFY(h.model->unlocked());
        QVERIFY(order.isEmpty());

        QVERIFY(await(std::move(running)));
        // The notice comes first, so the user is told of the change before the vault closes.
        QCOMPARE(order, QStringList({QStringLiteral("notice"), QStringLiteral("locked")}));
        QVERIFY(!h.model->unlocked());
        QVERIFY(c.applied(h.contentOnDisk()));
    }

    // An edit of an item that changed while the sheet was open is stored as a copy, in the background as well.
    void anEditThatRacedBecomesACopyInTheBackground()
    {
        SessionHarness h;
        const VaultItem a = makeItem(QStringLiteral("a"));
        h.openWith(contentWith({a}));
        // Keeps the id of a under a new name, as if the same item had been edited elsewhere.
        const VaultItem changedMeanwhile = renamed(a, QStringLiteral("other device"));
        // Written directly and completed before the save starts, so the save meets an item that is
        // no longer the original it is given.
        QVERIFY(h.model->persist(contentWith({changedMeanwhile})));
        // Passes the old a as the original. It differs from the stored item, so overwriting would
        // lose the other edit.
        QVERIFY(await(h.model->saveInBackground(renamed(a, QStringLiteral("mine")), a, true)));
        const VaultContent onDisk = h.contentOnDisk();
        QCOMPARE(onDisk.items.size(), 2);
        // The other edit keeps its place and its content; the user's version comes after it, with
        // "mine" turned into "mine（编辑副本）".
        QCOMPARE(onDisk.items.first(), changedMeanwhile);
        QCOMPARE(onDisk.items.last().name, QStringLiteral("mine（编辑副本）"));
        // The selection goes to the copy, where the user finds the text just typed.
        QCOMPARE(h.model->selected(), std::optional<QUuid>(onDisk.items.last().id));
        QCOMPARE(h.model->notice(),
                 std::optional<QString>(QStringLiteral("原项目在编辑期间发生变化，已将你的修改保存为独立副本")));
    }
};

// Runs under QCoreApplication, so no display is needed, while the tasks still get the event loop
// that await depends on.
QTEST_GUILESS_MAIN(BackgroundSave)
#include "tst_background_save.moc"
