// The category manager, its name editor and its deletion sheet, on a real session and vault file.
#include "EditorFixture.h"

#include "app/RootView.h"
#include "browser/CategoryDeletionView.h"
#include "browser/CategoryManagerView.h"
#include "browser/CategoryNameEditor.h"
#include "browser/SheetNavigation.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <functional>

namespace {

// The refusal text the name editor shows, compared as a whole both as the sheet's local error and
// as the label's text. A change of wording in the editor has to be repeated here.
const QString kNameRule = QStringLiteral("分类名称须为 1 至 30 个字符，且不能与已有分类、项目类型或系统名称重名。");

// Accepts null, so a sheet that was never opened fails the surrounding QVERIFY instead of crashing
// the test. The 30 seconds are an upper limit; the wait ends as soon as the window is exposed.
template <typename Sheet> bool shown(Sheet* sheet)
{
    return sheet && QTest::qWaitForWindowExposed(sheet, 30000);
}

// Keeps the order of the box, so comparing the result with a list checks the sequence of the
// entries as well as their presence.
QStringList pickerEntries(QComboBox* box)
{
    QStringList entries;
    for (int i = 0; i < box->count(); ++i)
        entries << box->itemText(i);
    return entries;
}

} // namespace

// Each test builds its own EditorFixture, so no session, vault file or sheet carries over to the
// next. A slot ending in _data fills the table for the test of the same name, which then runs once
// per row with a fresh fixture.
class CategoryManagerTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests and makes Chinese the default locale, whatever the machine is set
    // to.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }

    void listsOnlyTheUsersOwnCategoriesWithCounts()
    {
        // A trashed item still belongs to its category: together with the live item "a" it makes
        // the count of 2 checked below. Item "b" sits in 未分类, which must not get a row.
        VaultItem trashed = sampleItem(QStringLiteral("旧"), ItemKind::login, QStringLiteral("工作办公"));
        trashed.deletedAt = 10.0;
        EditorFixture f(
            contentWithItems({sampleItem(QStringLiteral("a"), ItemKind::login, QStringLiteral("工作办公")), trashed,
                              sampleItem(QStringLiteral("b"), ItemKind::login, QStringLiteral("未分类"))}));
        CategoryManagerView* manager = CategoryManagerView::present(*f.model, &f.window);
        QVERIFY(shown(manager));
        QCOMPARE(manager->size(), QSize(540, 520));
        QCOMPARE(manager->navigation()->title(), QStringLiteral("管理分类"));
        QCOMPARE(manager->listedCategories(), (QStringList{"个人生活", "工作办公", "开发工具"}));
        QCOMPARE(manager->countText(QStringLiteral("工作办公")), QStringLiteral("2 个项目"));
        QCOMPARE(manager->countText(QStringLiteral("个人生活")), QStringLiteral("0 个项目"));
        QVERIFY(!manager->showsPlaceholder());
        QCOMPARE(manager->renameButton(QStringLiteral("工作办公"))->accessibleName(),
                 QStringLiteral("重命名分类：工作办公"));
        QCOMPARE(manager->deleteButton(QStringLiteral("工作办公"))->accessibleName(),
                 QStringLiteral("删除分类：工作办公"));
        // No row means no button, so the lookup returns null for the system category even though
        // an item uses it.
        QVERIFY(!manager->renameButton(QStringLiteral("未分类")));

        // The list follows the vault while the sheet is open.
        QVERIFY(f.model->addCategory(QStringLiteral("旅行")));
        QCOMPARE(manager->listedCategories().last(), QStringLiteral("旅行"));
        // QPointer turns null when the sheet is destroyed. Waiting for that proves the sheet was
        // deleted, not merely hidden.
        QPointer<CategoryManagerView> alive = manager;
        QTest::mouseClick(manager->doneButton(), Qt::LeftButton);
        QTRY_VERIFY(!alive);
    }

    void withoutCategoriesShowsThePlaceholder()
    {
        VaultContent content = AppModel::startingContent();
        content.categories.clear();
        EditorFixture f(content);
        // Built on the stack and not shown, so the placeholder has to be in place once the
        // constructor returns. Declared after the fixture, the manager is destroyed before the
        // window that is its parent; the other order would let the window delete a stack object.
        CategoryManagerView manager(*f.model, &f.window);
        QVERIFY(manager.showsPlaceholder());
        QVERIFY(manager.listedCategories().isEmpty());
    }

    void createsACategory()
    {
        EditorFixture f;
        CategoryManagerView* manager = CategoryManagerView::present(*f.model, &f.window);
        QVERIFY(shown(manager));
        QTest::mouseClick(manager->createButton(), Qt::LeftButton);
        CategoryNameEditor* editor = manager->nameEditor();
        QVERIFY(shown(editor));
        QCOMPARE(editor->navigation()->title(), QStringLiteral("新建分类"));
        QCOMPARE(editor->size(), QSize(440, 260));
        // Focus arrives through window events some time after the sheet is exposed, hence the
        // retrying comparison.
        QTRY_COMPARE(QApplication::focusWidget(), editor->nameField());
        QVERIFY(!editor->saveButton()->isEnabled());
        // The surrounding spaces are typed on purpose: the button becomes enabled, and the stored
        // name below has to be the trimmed 旅行.
        typeText(editor->nameField(), QStringLiteral(" 旅行 "));
        QVERIFY(editor->saveButton()->isEnabled());
        QPointer<CategoryNameEditor> alive = editor;
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!alive);
        // The new name must reach three places: the session, the vault file as decrypted from
        // disk, and the list of the manager still open underneath.
        QCOMPARE(f.model->customCategories().last(), QStringLiteral("旅行"));
        QCOMPARE(f.onDisk().categories.last(), QStringLiteral("旅行"));
        QCOMPARE(manager->listedCategories().last(), QStringLiteral("旅行"));
        QCOMPARE(f.model->notice(), std::optional<QString>(QStringLiteral("已新建分类")));
    }

    // Pairs of rows sit on both sides of the limit, 30 accepted and 31 refused, for texts whose
    // character count differs from their length in UTF-16 units.
    void nameLengthCountsUserPerceivedCharacters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        const QString thumbs = QStringLiteral("👍🏽");  // two code points, one character
        const QString accented = QStringLiteral("e\u0301"); // e + combining acute, one character
        QTest::newRow("30 Chinese") << QString(30, QChar(0x4E00)) << true;
        QTest::newRow("31 Chinese") << QString(31, QChar(0x4E00)) << false;
        // One thumb with skin tone takes four UTF-16 units, so 30 of them have a QString size of
        // 120. A check based on size() would refuse this row.
        QTest::newRow("30 emoji with skin tone") << thumbs.repeated(30) << true;
        QTest::newRow("31 emoji with skin tone") << thumbs.repeated(31) << false;
        // Two units per character: 30 sequences have size 60 and must pass, also when the text is
        // not normalised beforehand.
        QTest::newRow("30 combining sequences") << accented.repeated(30) << true;
        QTest::newRow("31 combining sequences") << accented.repeated(31) << false;
        // 2 + 30 + 1 = 33 characters as typed, 30 after trimming. The length is therefore measured
        // on the trimmed name.
        QTest::newRow("30 with spaces around")
            << QStringLiteral("  ") + QString(30, QLatin1Char('a')) + QStringLiteral(" ") << true;
    }
    void nameLengthCountsUserPerceivedCharacters()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        EditorFixture f;
        // A default request carries no existing name, which opens the editor for a new category.
        CategoryNameEditor* editor = CategoryNameEditor::present(*f.model, CategoryNameRequest{}, &f.window);
        QVERIFY(shown(editor));
        // Sets the text in one go instead of typing it. The field must not shorten it, as the
        // comparison with name() in the refused case shows.
        editor->nameField()->setText(name);
        QPointer<CategoryNameEditor> alive = editor;
        QTest::keyClick(editor->nameField(), Qt::Key_Return);
        if (accepted) {
            QTRY_VERIFY(!alive);
            // The starting content has three categories, so acceptance gives 4 and refusal leaves
            // 3.
            QCOMPARE(f.model->customCategories().size(), 4);
        } else {
            QVERIFY(editor->isVisible());
            QCOMPARE(editor->localError(), std::optional<QString>(kNameRule));
            // isVisibleTo asks whether the label would show whenever the editor does, so the
            // answer does not depend on the state of the window itself.
            QVERIFY(editor->errorLabel()->isVisibleTo(editor));
            QCOMPARE(editor->errorLabel()->text(), kNameRule);
            QCOMPARE(editor->name(), name);
            QCOMPARE(f.model->customCategories().size(), 3);
        }
        QCOMPARE(f.model->error(), std::nullopt);
    }

    // One row per reason for refusal: empty after trimming, a reserved name, an item type and an
    // existing category. The last two differ in letter case, so the comparison has to ignore case.
    void refusedNamesAreShownInTheSheetOnly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("spaces only") << QStringLiteral("   ");
        QTest::newRow("system name") << QStringLiteral("未分类");
        QTest::newRow("type name in other case") << QStringLiteral("wi-fi");
        QTest::newRow("category in other case") << QStringLiteral("Work");
    }
    void refusedNamesAreShownInTheSheetOnly()
    {
        QFETCH(QString, name);
        EditorFixture f;
        // The category that the row "Work" collides with.
        QVERIFY(f.model->addCategory(QStringLiteral("work")));
        // The root view can raise an alert for the session's error. It is present so the test can
        // prove that a refused name does not bring up a second message there.
        RootView root(*f.model);
        f.window.setCentralWidget(&root);
        CategoryNameEditor* editor = CategoryNameEditor::present(*f.model, CategoryNameRequest{}, &f.window);
        QVERIFY(shown(editor));
        typeText(editor->nameField(), name);
        // The button looks only at whether the trimmed text is empty. It is disabled for the
        // spaces, but enabled for the other three names, which are refused on saving.
        QCOMPARE(editor->saveButton()->isEnabled(), !name.trimmed().isEmpty());
        // Return saves even when the button is disabled, so the rule is shown.
        QTest::keyClick(editor->nameField(), Qt::Key_Return);
        QCOMPARE(editor->localError(), std::optional<QString>(kNameRule));
        QCOMPARE(f.model->error(), std::nullopt);
        // Gives queued events time to run, so an alert raised with a delay would be up before the
        // next check.
        QTest::qWait(20);
        // Both states are fine: no alert was ever made, or one exists but is hidden.
        QVERIFY(!root.errorAlert() || !root.errorAlert()->isVisible());
        // Typing removes the message at once and counts as activity.
        f.model->setLastActivity(1);
        // One more key press has to do both: clear the error with its label, and move the last
        // activity on from the value 1 set just before.
        typeText(editor->nameField(), QStringLiteral("x"));
        QVERIFY(!editor->localError());
        QVERIFY(!editor->errorLabel()->isVisibleTo(editor));
        QVERIFY(f.model->lastActivity() > 1);
        // setCentralWidget gave the window ownership of a view that lives on this function's
        // stack; this takes it back before both go out of scope.
        f.window.takeCentralWidget();
    }

    // "WORK" matches the old name when case is ignored, so a category must not count as a
    // duplicate of itself. " work " trims to the unchanged name and still closes the sheet without
    // an error.
    void renamesFromTheManager_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("new name") << "Office"
                                  << "Office";
        QTest::newRow("only letter case") << "WORK"
                                          << "WORK";
        QTest::newRow("same name") << " work "
                                   << "work";
    }
    void renamesFromTheManager()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        VaultContent content = AppModel::startingContent();
        // Appended, so it stays last and can be found by last() after the rename.
        content.categories.append(QStringLiteral("work"));
        VaultItem trashed = sampleItem(QStringLiteral("旧"), ItemKind::login, QStringLiteral("work"));
        trashed.deletedAt = 5.0;
        content.items = {sampleItem(QStringLiteral("a"), ItemKind::login, QStringLiteral("work")), trashed};
        EditorFixture f(content);
        // The filter holds the category's name, so a rename has to carry it along; otherwise it
        // would point at a category that no longer exists.
        f.model->selectFilter(QStringLiteral("work"));
        CategoryManagerView* manager = CategoryManagerView::present(*f.model, &f.window);
        QVERIFY(shown(manager));
        QTest::mouseClick(manager->renameButton(QStringLiteral("work")), Qt::LeftButton);
        CategoryNameEditor* editor = manager->nameEditor();
        QVERIFY(shown(editor));
        QCOMPARE(editor->navigation()->title(), QStringLiteral("重命名分类"));
        QCOMPARE(editor->name(), QStringLiteral("work"));
        editor->nameField()->setText(typed);
        QPointer<CategoryNameEditor> alive = editor;
        editor->save();
        QTRY_VERIFY(!alive);
        QCOMPARE(f.model->customCategories().last(), expected);
        // Covers the trashed item too. Left with the old name, it would come back from the trash
        // into a missing category.
        for (const VaultItem& item : f.model->content().items)
            QCOMPARE(item.category, expected);
        QCOMPARE(f.model->filter(), expected);
        QVERIFY(manager->listedCategories().contains(expected));
    }

    void aRenameOfACategoryGoneMeanwhileIsRefused()
    {
        EditorFixture f;
        CategoryNameEditor* editor = CategoryNameEditor::present(
            *f.model, CategoryNameRequest{QUuid::createUuid(), QStringLiteral("开发工具")}, &f.window);
        QVERIFY(shown(editor));
        // Removes the category underneath the open editor. The editor stays up and finds out on
        // saving, with a message of its own rather than the naming rule.
        QVERIFY(f.model->deleteCategory(QStringLiteral("开发工具"), QStringLiteral("未分类")));
        editor->nameField()->setText(QStringLiteral("工具"));
        editor->save();
        QCOMPARE(editor->localError(), std::optional<QString>(QStringLiteral("此分类已不存在或属于系统分类。")));
        QVERIFY(editor->isVisible());
    }

    // The same steps run with the preselected destination and with one the user has to pick.
    void deletesACategoryMovingItsItems_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::newRow("to uncategorised") << "未分类";
        QTest::newRow("to another category") << "开发工具";
    }
    void deletesACategoryMovingItsItems()
    {
        QFETCH(QString, destination);
        VaultItem trashed = sampleItem(QStringLiteral("旧"), ItemKind::login, QStringLiteral("工作办公"));
        trashed.deletedAt = 5.0;
        const VaultItem live = sampleItem(QStringLiteral("a"), ItemKind::login, QStringLiteral("工作办公"));
        EditorFixture f(contentWithItems({live, trashed}));
        f.model->selectFilter(QStringLiteral("工作办公"));
        CategoryManagerView* manager = CategoryManagerView::present(*f.model, &f.window);
        QVERIFY(shown(manager));
        QTest::mouseClick(manager->deleteButton(QStringLiteral("工作办公")), Qt::LeftButton);
        CategoryDeletionView* sheet = manager->deletionView();
        QVERIFY(shown(sheet));
        QCOMPARE(sheet->size(), QSize(460, 300));
        QVERIFY(sheet->destinationRow()->isVisibleTo(sheet));
        // One live item plus one in the trash gives the 2 in the text.
        QCOMPARE(sheet->explanationLabel()->text(), QStringLiteral("此分类有 2 个项目（含回收站），删除后统一移到："));
        QCOMPARE(sheet->confirmButton()->text(), QStringLiteral("迁移并删除分类"));
        // The category being deleted is left out and 未分类 comes last, where it is the default
        // choice.
        QCOMPARE(pickerEntries(sheet->destinationPicker()), (QStringList{"个人生活", "开发工具", "未分类"}));
        QCOMPARE(sheet->destinationPicker()->currentText(), QStringLiteral("未分类"));

        const int index = sheet->destinationPicker()->findText(destination);
        sheet->destinationPicker()->setCurrentIndex(index);
        // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex,
        // so the test sends the signal itself.
        emit sheet->destinationPicker()->activated(index);
        QCOMPARE(sheet->replacement(), destination);
        QPointer<CategoryDeletionView> alive = sheet;
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(!alive);
        QVERIFY(!f.model->customCategories().contains(QStringLiteral("工作办公")));
        // Both items move, in the session and in the file, and the filter follows them to the
        // destination instead of staying on the deleted name.
        for (const VaultItem& item : f.model->content().items)
            QCOMPARE(item.category, destination);
        for (const VaultItem& item : f.onDisk().items)
            QCOMPARE(item.category, destination);
        QCOMPARE(f.model->filter(), destination);
        QVERIFY(!manager->listedCategories().contains(QStringLiteral("工作办公")));
    }

    // With no items to move, the row and the explanation are hidden and the button text drops the
    // part about moving.
    void deletingAnEmptyCategoryAsksNoDestination()
    {
        EditorFixture f;
        CategoryDeletionView* sheet =
            CategoryDeletionView::present(*f.model, CategoryDeleteRequest{QStringLiteral("个人生活")}, &f.window);
        QVERIFY(shown(sheet));
        QVERIFY(!sheet->destinationRow()->isVisibleTo(sheet));
        QVERIFY(!sheet->explanationLabel()->isVisibleTo(sheet));
        QCOMPARE(sheet->confirmButton()->text(), QStringLiteral("删除分类"));
        QPointer<CategoryDeletionView> alive = sheet;
        sheet->confirmDelete();
        QTRY_VERIFY(!alive);
        QCOMPARE(f.model->customCategories(), (QStringList{"工作办公", "开发工具"}));
    }

    void theChosenDestinationSurvivesVaultChanges()
    {
        const VaultItem item = sampleItem(QStringLiteral("a"), ItemKind::login, QStringLiteral("工作办公"));
        EditorFixture f(contentWithItems({item}));
        CategoryDeletionView* sheet =
            CategoryDeletionView::present(*f.model, CategoryDeleteRequest{QStringLiteral("工作办公")}, &f.window);
        QVERIFY(shown(sheet));
        const int index = sheet->destinationPicker()->findText(QStringLiteral("开发工具"));
        sheet->destinationPicker()->setCurrentIndex(index);
        emit sheet->destinationPicker()->activated(index);

        // A category added in front (for example by sync) must not move the choice.
        VaultContent changed = f.model->content();
        // The picker held 个人生活, 开发工具, 未分类 with index 1 chosen. With an entry in front, 开发工具 moves
        // to index 2; a sheet that kept the index would silently switch to 个人生活.
        changed.categories.prepend(QStringLiteral("新来的"));
        f.model->replaceContent(changed);
        QCOMPARE(sheet->destinationPicker()->currentText(), QStringLiteral("开发工具"));
        QCOMPARE(sheet->replacement(), QStringLiteral("开发工具"));

        // The chosen category disappears: nothing is chosen in its place and the deletion is refused.
        QVERIFY(f.model->deleteCategory(QStringLiteral("开发工具"), QStringLiteral("未分类")));
        // Falling back to 未分类 would move items to a place the user did not pick, so the selection
        // stays empty until a new choice is made.
        QCOMPARE(sheet->destinationPicker()->currentIndex(), -1);
        sheet->confirmDelete();
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->localError(), std::optional<QString>(QStringLiteral("请选择有效的迁移分类。")));
        QVERIFY(sheet->errorLabel()->isVisibleTo(sheet));
        // The refusal happens before anything changes: the item keeps its category, and the
        // message stays in the sheet rather than in the session's error.
        QCOMPARE(f.stored(item.id)->category, QStringLiteral("工作办公"));
        QCOMPARE(f.model->error(), std::nullopt);
    }

    void escapeCancelsTheDeletion()
    {
        EditorFixture f;
        CategoryDeletionView* sheet =
            CategoryDeletionView::present(*f.model, CategoryDeleteRequest{QStringLiteral("个人生活")}, &f.window);
        QVERIFY(shown(sheet));
        QPointer<CategoryDeletionView> alive = sheet;
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!alive);
        QCOMPARE(f.model->customCategories().size(), 3);
    }

    // A sheet whose write runs says so where its button was, ignores Escape and typing, and closes with the notice
    // only once the file is written; a failed write keeps it open with the message and the keyboard back.
    void aSheetStaysWhileItsWriteRuns_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<bool>("writeFails");
        // Three sheets with two outcomes each, six rows in all.
        for (const char* sheet : {"new category", "rename", "delete"}) {
            QTest::addRow("%s", sheet) << QString::fromLatin1(sheet) << false;
            QTest::addRow("%s, write fails", sheet) << QString::fromLatin1(sheet) << true;
        }
    }
    void aSheetStaysWhileItsWriteRuns()
    {
        QFETCH(QString, sheet);
        QFETCH(bool, writeFails);
        const VaultItem item = sampleItem(QStringLiteral("a"), ItemKind::login, QStringLiteral("工作办公"));
        EditorFixture f(contentWithItems({item}));
        // A copy taken before the write, to show that the session's content changes on success and
        // only then.
        const VaultContent before = f.model->content();
        QDialog* dialog = nullptr;
        QPushButton* button = nullptr;
        // Stays null for the deletion sheet, which has no text field. Further down it decides
        // between Return and a mouse click and skips the checks on typing.
        QLineEdit* field = nullptr;
        QString working;
        QString notice;
        // The two sheet classes name their state differently, so these wrap it for the shared
        // steps. They capture raw pointers and must not be called once the sheet is gone.
        std::function<std::optional<QString>()> localError;
        std::function<bool()> runs;
        if (sheet == QLatin1String("delete")) {
            auto* deletion =
                CategoryDeletionView::present(*f.model, CategoryDeleteRequest{QStringLiteral("工作办公")}, &f.window);
            QVERIFY(shown(deletion));
            dialog = deletion;
            button = deletion->confirmButton();
            working = QStringLiteral("正在删除…");
            notice = QStringLiteral("已删除分类，项目资料已保留");
            localError = [deletion] { return deletion->localError(); };
            runs = [deletion] { return deletion->deleting(); };
        } else {
            const bool rename = sheet == QLatin1String("rename");
            auto* editor = CategoryNameEditor::present(
                *f.model,
                CategoryNameRequest{QUuid::createUuid(),
                                    rename ? std::optional<QString>(QStringLiteral("工作办公")) : std::nullopt},
                &f.window);
            QVERIFY(shown(editor));
            // The sheet must own the keyboard before the write starts, because the failure case
            // checks that the same field has it again afterwards.
            QTRY_COMPARE(QApplication::focusWidget(), editor->nameField());
            editor->nameField()->setText(QStringLiteral("旅行"));
            dialog = editor;
            button = editor->saveButton();
            field = editor->nameField();
            working = QStringLiteral("正在保存…");
            notice = rename ? QStringLiteral("已重命名分类") : QStringLiteral("已新建分类");
            localError = [editor] { return editor->localError(); };
            runs = [editor] { return editor->saving(); };
        }
        // Done after the sheet is open and just before saving, so the write itself is what fails.
        if (writeFails) f.breakWrites();
        const QString idle = button->text();
        QPointer<QDialog> alive = dialog;
        if (field)
            QTest::keyClick(field, Qt::Key_Return);
        else
            QTest::mouseClick(button, Qt::LeftButton);

        // Checked right after the key press or click, without waiting: the sheet must already be
        // marked as busy when the event has been handled.
        QVERIFY(runs());
        QCOMPARE(button->text(), working);
        QVERIFY(!button->isEnabled());
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        if (field) {
            QVERIFY(field->isReadOnly());
            // A read-only field swallows the key, so the name shown remains the one being written.
            QTest::keyClicks(field, QStringLiteral("x"));
            QCOMPARE(field->text(), QStringLiteral("旅行"));
        }
        // While the write runs, the session still has the old content and no notice, so nothing
        // claims success too early.
        QCOMPARE(f.model->content(), before);
        QVERIFY(!f.model->notice());

        // The order matters: once the sheet is destroyed, alive is null and runs() is skipped,
        // which would otherwise use a dangling pointer. The wait ends for both outcomes.
        QTRY_VERIFY(!alive || !runs());
        if (!writeFails) {
            // The sheet can stop running a moment before it is deleted, hence a second wait.
            QTRY_VERIFY(!alive);
            QCOMPARE(f.model->notice(), std::optional<QString>(notice));
            QVERIFY(!(f.model->content() == before));
            QCOMPARE(f.onDisk(), f.model->content());
            // dialog, button and field point into the deleted sheet from here on; the checks below
            // are for a sheet that stayed open.
            return;
        }
        QVERIFY(alive && dialog->isVisible());
        QVERIFY(localError());
        QCOMPARE(f.model->error(), std::nullopt);
        QCOMPARE(f.model->content(), before);
        // The label and the enabled state from before the attempt return, so the user can try
        // again from the same sheet.
        QCOMPARE(button->text(), idle);
        QVERIFY(button->isEnabled());
        if (field) {
            QVERIFY(!field->isReadOnly());
            QCOMPARE(QApplication::focusWidget(), field);
        }
    }

    // Opens sheets at two levels, an editor on top of the manager and a deletion sheet on the main
    // window, because locking has to reach nested ones as well.
    void lockingClosesEverySheet()
    {
        EditorFixture f;
        CategoryManagerView* manager = CategoryManagerView::present(*f.model, &f.window);
        QVERIFY(shown(manager));
        manager->edit(CategoryNameRequest{QUuid::createUuid(), QStringLiteral("工作办公")});
        QVERIFY(shown(manager->nameEditor()));
        // Leaves unsaved text in the editor; closing by lock must drop it rather than save it.
        typeText(manager->nameEditor()->nameField(), QStringLiteral("x"));
        CategoryDeletionView* deletion =
            CategoryDeletionView::present(*f.model, CategoryDeleteRequest{QStringLiteral("个人生活")}, &f.window);
        // Taken before locking, since manager may be a dangling pointer afterwards and could not
        // be asked for its editor.
        QPointer<CategoryManagerView> aliveManager = manager;
        QPointer<CategoryNameEditor> aliveEditor = manager->nameEditor();
        QPointer<CategoryDeletionView> aliveDeletion = deletion;
        f.model->lock(true);
        QTRY_VERIFY(!aliveManager && !aliveEditor && !aliveDeletion);
        QTest::qWait(20);
        // The fixture decrypts with its own key, so the file stays readable after the session is
        // locked. The unchanged categories show that neither the half-typed rename nor the
        // unconfirmed deletion was written.
        QCOMPARE(f.onDisk().categories, AppModel::startingContent().categories);
    }
};

// Supplies main() with the application object the widgets need. The moc include after it is
// required because a class with Q_OBJECT is defined in this source rather than in a header.
QTEST_MAIN(CategoryManagerTest)
#include "tst_category_manager.moc"
