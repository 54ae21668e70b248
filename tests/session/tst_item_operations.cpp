/*
 * Checks how the session model saves, trashes, restores and deletes vault items, and how it clears
 * what it copied to the clipboard. Each test builds its own SessionHarness, opens a vault through
 * openWith in all but the locked test, calls the model and then compares content, filter, query,
 * selection, notice and error with the expected state. The harness clock is moved by hand, so time
 * stamps can be compared exactly. Clipboard clearing runs on real time instead, which is why those
 * tests wait and shorten the clearing period.
 */
#include "SessionFixture.h"

#include <QFile>

using namespace std::chrono_literals;

namespace {
// These texts are compared whole with the model's error or notice, so a change of wording or
// punctuation in the model must be made here too.
const QString nameMissing = QStringLiteral("请填写项目名称。");
const QString typeMissing = QStringLiteral("此项目类型已删除，请重新选择。");
const QString categoryMissing = QStringLiteral("分类已删除或重命名，请重新选择所属分类。");
const QString saved = QStringLiteral("已加密保存");
// Replaces the ordinary saved notice when an edit ends up as a separate item.
const QString conflictNotice = QStringLiteral("原项目在编辑期间发生变化，已将你的修改保存为独立副本");

// The model and the file agree after every operation.
#define VERIFY_DISK_MATCHES(h) QCOMPARE((h).contentOnDisk(), (h).model->content())
} // namespace

class ItemOperations : public QObject {
    Q_OBJECT
private slots:
    // The rows fix the order name, type, category by making later fields wrong too. With all three
    // wrong the name message is expected, and with a good name but type and category both "gone"
    // it is the type message.
    void saveChecksRunInOrder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typeID");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("expected");
        const QString login = QStringLiteral("登录账号");
        // The name is whitespace only, including the ideographic space U+3000. A trim that knew
        // just ASCII spaces would leave one character and let the name pass.
        QTest::newRow("blank name") << QStringLiteral(" \u3000\n ") << login << QStringLiteral("个人生活")
                                    << nameMissing;
        QTest::newRow("blank name before a missing type")
            << QString() << QStringLiteral("gone") << QStringLiteral("gone") << nameMissing;
        QTest::newRow("missing type before a missing category")
            << QStringLiteral("a") << QStringLiteral("gone") << QStringLiteral("gone") << typeMissing;
        QTest::newRow("missing category")
            << QStringLiteral("a") << login << QStringLiteral("已删除的分类") << categoryMissing;
        // The trailing space makes this a different category from the existing one. Categories are
        // matched exactly, unlike names, which are trimmed before they are stored.
        QTest::newRow("category is not trimmed")
            << QStringLiteral("a") << login << QStringLiteral("个人生活 ") << categoryMissing;
    }
    // A refused save returns false, sets the error and touches nothing else. Filter and query get
    // non-default values first, because a successful save resets both and a reset on the failing
    // path would otherwise go unseen.
    void saveChecksRunInOrder() {
        QFETCH(QString, name);
        QFETCH(QString, typeID);
        QFETCH(QString, category);
        QFETCH(QString, expected);
        SessionHarness h;
        const VaultItem existing = makeItem(QStringLiteral("已有"));
        h.openWith(contentWith({existing}));
        h.model->selectFilter(QStringLiteral("个人生活"));
        h.model->setQuery(QStringLiteral("已"));
        const QByteArray before = h.fileBytes();
        VaultItem edited = makeItem(name, {}, {}, category);
        // Written over the type makeItem chose, so that a row can name a type the vault does not
        // have.
        edited.typeID = typeID;
        QVERIFY(!h.model->save(edited));
        QCOMPARE(h.model->error(), std::optional<QString>(expected));
        QCOMPARE(h.fileBytes(), before);
        QCOMPARE(h.model->filter(), QStringLiteral("个人生活"));
        QCOMPARE(h.model->query(), QStringLiteral("已"));
        QVERIFY(!h.model->notice());
    }

    void savingStoresTheTrimmedNameTheTypeAndItsKind() {
        SessionHarness h;
        const VaultItem first = makeItem(QStringLiteral("第一"));
        const VaultItem second = makeItem(QStringLiteral("第二"));
        VaultContent content = contentWith({first, second});
        content.types.append(ItemType{QStringLiteral("T-API"), QStringLiteral("服务器密钥"), ItemKind::api});
        h.openWith(content);
        // The trash filter and the query could hide the item about to be saved. The save has to go
        // back to all items with an empty query, so that the newly selected item is in view.
        h.model->selectFilter(QStringLiteral("回收站"));
        h.model->setQuery(QStringLiteral("x"));
        // Moves time on, so that an updatedAt taken at the save differs from a stamp taken when
        // the vault was opened.
        h.clock->advance(100);

        VaultItem wifi = makeItem(QStringLiteral("  家里的网络 \n"), {}, {}, QStringLiteral("未分类"), ItemKind::wifi);
        QVERIFY(h.model->save(wifi));
        // An item with an unknown id is appended, so the new one is last.
        const VaultItem stored = h.model->content().items.last();
        QCOMPARE(stored.name, QStringLiteral("家里的网络"));
        QCOMPARE(stored.typeID, std::optional<QString>(QStringLiteral("Wi-Fi")));
        QCOMPARE(stored.kind, ItemKind::wifi);
        QCOMPARE(stored.category, QStringLiteral("未分类"));
        QCOMPARE(stored.updatedAt, h.clock->now());
        // The save stamps updatedAt but takes createdAt from the item it was given.
        QCOMPARE(stored.createdAt, wifi.createdAt);
        QCOMPARE(h.model->filter(), QStringLiteral("全部项目"));
        QCOMPARE(h.model->query(), QString());
        QCOMPARE(h.model->selected(), std::optional<QUuid>(wifi.id));
        QCOMPARE(h.model->notice(), std::optional<QString>(saved));
        VERIFY_DISK_MATCHES(h);

        // An existing item keeps its place; the kind follows a type of another kind.
        VaultItem edited = first;
        // The type is of kind api while the item still claims login. The stored kind has to come
        // from the type, so items[0].kind ends up as api.
        edited.typeID = QStringLiteral("T-API");
        edited.kind = ItemKind::login;
        QVERIFY(h.model->save(edited));
        // Two opened items plus the Wi-Fi one make 3. The edit is matched by id and replaces index
        // 0 instead of adding a fourth.
        QCOMPARE(h.model->content().items.size(), 3);
        QCOMPARE(h.model->content().items[0].id, first.id);
        QCOMPARE(h.model->content().items[0].kind, ItemKind::api);
        QCOMPARE(h.model->content().items[1].id, second.id);
        VERIFY_DISK_MATCHES(h);
    }

    void savingATrashedItemKeepsItInTheTrash() {
        SessionHarness h;
        VaultItem trashed = makeItem(QStringLiteral("旧"));
        trashed.deletedAt = 123.0;
        h.openWith(contentWith({trashed}));
        VaultItem edited = trashed;
        edited.notes = QStringLiteral("改了");
        // The third argument turns conflict detection on. The stored item still equals the
        // original passed along, so the edit is saved in place and keeps its deletedAt of 123.
        QVERIFY(h.model->save(edited, trashed, true));
        QCOMPARE(h.model->content().items.size(), 1);
        QCOMPARE(h.model->content().items[0].deletedAt, std::optional<double>(123.0));
        QCOMPARE(h.model->notice(), std::optional<QString>(saved));
        VERIFY_DISK_MATCHES(h);
    }

    // Three ways in which the stored item can stop matching the original: a changed field, no item
    // with that id at all, and a deletion stamp.
    void anEditThatRacedWithAnotherChangeBecomesACopy_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("stored item changed") << QStringLiteral("changed");
        QTest::newRow("stored item deleted for good") << QStringLiteral("deleted");
        QTest::newRow("stored item moved to the trash") << QStringLiteral("trashed");
    }
    // With conflict detection on, save compares the stored item with the original the edit began
    // from. If they differ, neither version may be lost: the stored one stays as it is and the
    // edit is appended under a new id.
    void anEditThatRacedWithAnotherChangeBecomesACopy() {
        QFETCH(QString, meanwhile);
        SessionHarness h;
        const VaultItem original = makeItem(QStringLiteral("路由器"), QStringLiteral("admin"));
        h.openWith(contentWith({original}));
        VaultContent changed = h.model->content();
        if (meanwhile == QLatin1String("changed")) changed.items[0].website = QStringLiteral("http://192.168.1.1");
        if (meanwhile == QLatin1String("deleted")) changed.items.clear();
        if (meanwhile == QLatin1String("trashed")) changed.items[0].deletedAt = 5.0;
        // Stands for a change that lands while the edit is open. It goes through the model, so
        // memory and file both hold the changed version before the save.
        QVERIFY(h.model->persist(changed));
        h.model->selectFilter(QStringLiteral("回收站"));

        VaultItem edit = original;
        edit.password = QStringLiteral("new password");
        // The trailing space must not add to the one before the suffix: the copy's name has
        // exactly one space there.
        edit.name = QStringLiteral("路由器 ");
        QVERIFY(h.model->save(edit, original, true));
        const QList<VaultItem>& items = h.model->content().items;
        // One item more than before the save: 1 + 1 = 2 when the stored item was changed or
        // trashed, 0 + 1 = 1 when it was deleted.
        QCOMPARE(items.size(), changed.items.size() + 1);
        if (!changed.items.isEmpty()) QCOMPARE(items[0], changed.items[0]); // left untouched
        const VaultItem copy = items.last();
        QVERIFY(copy.id != original.id);
        QCOMPARE(copy.name, QStringLiteral("路由器 （编辑副本）"));
        QCOMPARE(copy.password, QStringLiteral("new password"));
        // The copy is a live item even if the stored one went to the trash, so it shows under the
        // all-items filter that the save switches to.
        QCOMPARE(copy.deletedAt, std::nullopt);
        QCOMPARE(copy.createdAt, original.createdAt);
        QCOMPARE(h.model->selected(), std::optional<QUuid>(copy.id));
        QCOMPARE(h.model->filter(), QStringLiteral("全部项目"));
        QCOMPARE(h.model->notice(), std::optional<QString>(conflictNotice));
        VERIFY_DISK_MATCHES(h);
    }

    // The counterpart to the race test: detection is on, but the stored item equals the original,
    // so no copy is made and the ordinary notice appears.
    void anUnchangedItemIsSavedInPlace() {
        SessionHarness h;
        const VaultItem original = makeItem(QStringLiteral("路由器"));
        h.openWith(contentWith({original}));
        VaultItem edit = original;
        edit.username = QStringLiteral("root");
        QVERIFY(h.model->save(edit, original, true));
        QCOMPARE(h.model->content().items.size(), 1);
        QCOMPARE(h.model->content().items[0].username, QStringLiteral("root"));
        QCOMPARE(h.model->notice(), std::optional<QString>(saved));
    }

    // The stored website differs from the original's, which would count as a conflict. With
    // detection off the whole item is replaced, not merged field by field, so the website falls
    // back to the edit's empty one.
    void withoutConflictDetectionAnEditOverwrites() {
        SessionHarness h;
        const VaultItem original = makeItem(QStringLiteral("路由器"));
        VaultContent content = contentWith({original});
        content.items[0].website = QStringLiteral("changed elsewhere");
        h.openWith(content);
        VaultItem edit = original;
        edit.username = QStringLiteral("root");
        QVERIFY(h.model->save(edit, original, false));
        QCOMPARE(h.model->content().items.size(), 1);
        QCOMPARE(h.model->content().items[0].website, QString());
    }

    void aFailedWriteChangesNothing() {
        SessionHarness h;
        const VaultItem a = makeItem(QStringLiteral("a"));
        h.openWith(contentWith({a}));
        h.model->selectFilter(QStringLiteral("个人生活"));
        h.model->setQuery(QStringLiteral("a"));
        const VaultContent before = h.model->content();
        // An ordinary file takes the path of the backup folder, so no backup can be placed there
        // and the writes below fail. It can be created only while the folder does not exist yet,
        // which the check on open guards.
        QFile blocker(h.backupFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        VaultItem edit = a;
        edit.name = QStringLiteral("b");
        QVERIFY(!h.model->save(edit));
        // The results of these two calls are not looked at, so their failure has to show in the
        // unchanged content, the missing notice and the error.
        h.model->removeItem(a.id, false);
        h.model->restoreItem(a.id);
        QCOMPARE(h.model->content(), before);
        QCOMPARE(h.model->filter(), QStringLiteral("个人生活"));
        QCOMPARE(h.model->query(), QStringLiteral("a"));
        QVERIFY(!h.model->notice());
        QVERIFY(h.model->error());
    }

    void removeAndRestore() {
        SessionHarness h;
        const VaultItem a = makeItem(QStringLiteral("a"));
        const VaultItem b = makeItem(QStringLiteral("b"));
        h.openWith(contentWith({a, b}));
        // Trashing the selected item must move the selection to b, the one still visible.
        h.model->setSelected(a.id);
        h.clock->advance(10);

        h.model->removeItem(a.id, false);
        QCOMPARE(h.model->content().items[0].deletedAt, std::optional<double>(h.clock->now()));
        QCOMPARE(h.model->content().items[0].updatedAt, h.clock->now());
        QCOMPARE(h.model->selected(), std::optional<QUuid>(b.id));
        QCOMPARE(h.model->notice(), std::optional<QString>(QStringLiteral("已移至回收站")));
        VERIFY_DISK_MATCHES(h);

        h.clock->advance(10);
        // Trashing an already trashed item is not a no-op: deletedAt moves from 10 to 20 seconds
        // after opening.
        h.model->removeItem(a.id, false); // stamped again
        QCOMPARE(h.model->content().items[0].deletedAt, std::optional<double>(h.clock->now()));

        h.model->selectFilter(QStringLiteral("回收站"));
        h.clock->advance(10);
        h.model->restoreItem(a.id);
        QCOMPARE(h.model->content().items[0].deletedAt, std::nullopt);
        QCOMPARE(h.model->content().items[0].updatedAt, h.clock->now());
        QCOMPARE(h.model->notice(), std::optional<QString>(QStringLiteral("已恢复项目")));
        QCOMPARE(h.model->selected(), std::nullopt); // the trash is empty now
        VERIFY_DISK_MATCHES(h);

        // True deletes for good. The item was restored just before, so it need not be in the trash
        // first.
        h.model->removeItem(a.id, true);
        QCOMPARE(h.model->content().items.size(), 1);
        QCOMPARE(h.model->notice(), std::optional<QString>(QStringLiteral("项目已永久删除；独立备份不受影响")));
        VERIFY_DISK_MATCHES(h);
    }

    // An id that matches nothing is not an error. The unchanged content is still written, which
    // the backup count shows by going to 1 and then 2, and the usual notice appears.
    void anUnknownIdRewritesTheVaultUnchanged() {
        SessionHarness h;
        h.openWith(contentWith({makeItem(QStringLiteral("a"))}));
        const VaultContent before = h.model->content();
        h.model->removeItem(QUuid::createUuid(), false);
        QCOMPARE(h.backupCount(), 1);
        QCOMPARE(h.model->content(), before);
        QCOMPARE(h.model->notice(), std::optional<QString>(QStringLiteral("已移至回收站")));
        h.model->restoreItem(QUuid::createUuid());
        QCOMPARE(h.backupCount(), 2);
        QCOMPARE(h.model->notice(), std::optional<QString>(QStringLiteral("已恢复项目")));
    }

    void operationsWhileLockedSaySilentlyNo() {
        SessionHarness h;
        VaultItem draft = h.model->newItemDraft();
        // A valid name, so that the refusal cannot come from the blank-name check.
        draft.name = QStringLiteral("x");
        QVERIFY(!h.model->save(draft));
        QVERIFY(!h.model->error());
        QVERIFY(!QFile::exists(h.vaultPath()));
    }

    void copyClearsOurCopyAfterItsTime() {
        // The second duration is how long a copy stays on the clipboard, cut to 200 ms here to
        // keep the wait short.
        SessionHarness h(AppModelDurations{3s, 200ms});
        h.openWith(AppModel::startingContent());
        h.clock->advance(3);
        h.model->copy(QStringLiteral("s3cret"), QStringLiteral("密码"));
        QCOMPARE(h.clipboard->text(), QStringLiteral("s3cret"));
        QCOMPARE(h.model->lastActivity(), h.clock->now());
        // The text says 30 seconds although this harness clears after 200 ms: the number does not
        // follow the configured duration.
        QCOMPARE(h.model->notice(), std::optional<QString>(QStringLiteral("已复制密码，30 秒后清除本次复制内容")));
        QTRY_COMPARE_WITH_TIMEOUT(h.clipboard->text(), QString(), 2000);
    }

    void aCopyByAnotherApplicationIsLeftAlone() {
        SessionHarness h(AppModelDurations{3s, 200ms});
        h.openWith(AppModel::startingContent());
        h.model->copy(QStringLiteral("s3cret"), QStringLiteral("密码"));
        // Writes to the clipboard without going through the model, as another application would.
        // When the 200 ms are over, the model has to notice that the text is no longer its own and
        // leave it.
        h.clipboard->setSecretText(QStringLiteral("copied elsewhere"), std::chrono::minutes(1));
        QTest::qWait(500);
        QCOMPARE(h.clipboard->text(), QStringLiteral("copied elsewhere"));
        // The model forgot its copy: a lock does not clear the other value either.
        h.model->lock(true);
        QCOMPARE(h.clipboard->text(), QStringLiteral("copied elsewhere"));
    }

    // A is copied at 0 ms and due at 1000, B is copied at 500 and due at 1500. The check at about
    // 1200 ms falls between the two, so a clearing meant for A that hit B would show.
    void copyAThenBClearsOnlyBAtItsTime() {
        SessionHarness h(AppModelDurations{3s, 1000ms});
        h.openWith(AppModel::startingContent());
        h.model->copy(QStringLiteral("A"), QStringLiteral("账号"));
        QTest::qWait(500);
        h.model->copy(QStringLiteral("B"), QStringLiteral("密码"));
        QTest::qWait(700); // A's time has passed, B's has not (300 ms to spare on a loaded machine)
        QCOMPARE(h.clipboard->text(), QStringLiteral("B"));
        QTRY_COMPARE_WITH_TIMEOUT(h.clipboard->text(), QString(), 2000);
    }

    // Same timing as the test before, but a lock comes at about 1200 ms. If the end of A's period
    // made the model forget its current copy, the lock would leave B on the clipboard.
    void anEarlierCopysClearingKeepsTrackOfTheLaterCopy() {
        SessionHarness h(AppModelDurations{3s, 1000ms});
        h.openWith(AppModel::startingContent());
        h.model->copy(QStringLiteral("A"), QStringLiteral("账号"));
        QTest::qWait(500);
        h.model->copy(QStringLiteral("B"), QStringLiteral("密码"));
        QTest::qWait(700); // A's time has passed, B's has not
        // B is still ours, so the lock clears it.
        h.model->lock(true);
        QCOMPARE(h.clipboard->text(), QString());
    }

    // An empty text returns before anything happens: the clipboard keeps its value, no notice
    // appears and the copy does not count as activity. The clock moves 5 seconds first, so a new
    // activity stamp would differ.
    void copyingNothingDoesNothing() {
        SessionHarness h;
        h.openWith(AppModel::startingContent());
        h.clipboard->setSecretText(QStringLiteral("keep"), std::chrono::minutes(1));
        const double activity = h.model->lastActivity();
        h.clock->advance(5);
        h.model->copy(QString(), QStringLiteral("密码"));
        QCOMPARE(h.clipboard->text(), QStringLiteral("keep"));
        QVERIFY(!h.model->notice());
        QCOMPARE(h.model->lastActivity(), activity);
    }
};

// Runs on a QCoreApplication, so no display is needed while timers still work. The moc include
// must follow because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(ItemOperations)
#include "tst_item_operations.moc"
