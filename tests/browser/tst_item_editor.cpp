// The item editor sheet: creating and editing each kind, validation, leaving with and without changes, edits
// that meet a changed vault, the rows that follow the type, Return, the notes field and a lock while open.
#include "EditorFixture.h"

#include "app/RootView.h"
#include "browser/ItemEditor.h"
#include "browser/NotesEditor.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QWindow>

namespace {

// Presents the sheet over the fixture's window and hands it back once it is on screen. Null means
// it was not exposed within 30 seconds, which is what a QVERIFY on the result catches. The extra
// round of events lets work queued by the opening run before the test looks at focus or sizes.
ItemEditor* openEditor(EditorFixture& f, const VaultItem& item)
{
    ItemEditor* editor = ItemEditor::present(*f.model, item, &f.window);
    if (!QTest::qWaitForWindowExposed(editor, 30000)) return nullptr;
    QCoreApplication::processEvents();
    return editor;
}

// Saves and waits until the write's outcome is shown (the sheet closed, or its error line).
void saveAndWait(ItemEditor* editor)
{
    // The sheet is destroyed after a successful save, so the wait below polls through a QPointer,
    // which turns null at that moment. Polling the raw pointer would read a deleted object.
    QPointer<ItemEditor> alive = editor;
    editor->save();
    QTRY_VERIFY(!alive || !alive->saving());
}

// Adds to what the field holds and does not replace it: "邮箱" followed by type(field, "2") gives
// "邮箱2". A test that wants a fresh value calls selectAll() first, because the selection survives
// setFocus().
void type(QWidget* field, const QString& text)
{
    field->setFocus();
    typeText(field, text);
}

// Returns the entry texts in menu order, so a comparison with a list also checks the order. With
// checkedOnly set, an empty result means that no entry carries a check mark.
QStringList actionTexts(QMenu* menu, bool checkedOnly)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!checkedOnly || a->isChecked()) texts << a->text();
    return texts;
}

// Compares with the action's raw text, so a name whose ampersand is doubled for display has to be
// passed in that doubled form. The first match wins, and null means there is no such entry.
QAction* menuAction(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// The window's close button is covered under a real X server (tests/ui/sheets).
enum class Leave { escape, cancelButton };

// Does no more than start the leaving. Whether the sheet then closes or asks about changes is for
// the caller to wait for, which is why callers follow up with QTRY checks and a QPointer.
void leave(ItemEditor* editor, Leave how)
{
    switch (how) {
    case Leave::escape: QTest::keyClick(editor, Qt::Key_Escape); break;
    case Leave::cancelButton: QTest::mouseClick(editor->cancelButton(), Qt::LeftButton); break;
    }
    QCoreApplication::processEvents();
}

} // namespace

// Needed before these enums can be test data columns, since QFETCH goes through QVariant. The
// macro specialises a Qt template and therefore has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(ItemKind)
Q_DECLARE_METATYPE(Leave)

class ItemEditorTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so that anything formatted with the default locale comes
    // out the same whatever the machine's own locale is.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }

    // The notes area is 230 high for the note, whose credential rows are hidden, and 108 for the
    // kinds that show them. The labels are listed for the note too, because the test reads them
    // whether or not their rows are visible.
    void createsAnItemOfEachKind_data()
    {
        QTest::addColumn<ItemKind>("kind");
        QTest::addColumn<QString>("accountLabel");
        QTest::addColumn<QString>("passwordLabel");
        QTest::addColumn<bool>("credentialsShown");
        QTest::addColumn<int>("notesHeight");
        QTest::newRow("login") << ItemKind::login << "账号 / 邮箱"
                               << "密码" << true << 108;
        QTest::newRow("note") << ItemKind::note << "账号 / 邮箱"
                              << "密码" << false << 230;
        QTest::newRow("wifi") << ItemKind::wifi << "网络名称"
                              << "密码" << true << 108;
        QTest::newRow("api") << ItemKind::api << "项目名称"
                             << "密钥" << true << 108;
    }
    // Takes a draft through the whole path: pick the type, fill the fields with the keyboard, save
    // with the mouse, then compare both the model's copy and the file on disk with what was typed.
    void createsAnItemOfEachKind()
    {
        QFETCH(ItemKind, kind);
        QFETCH(QString, accountLabel);
        QFETCH(QString, passwordLabel);
        QFETCH(bool, credentialsShown);
        QFETCH(int, notesHeight);
        EditorFixture f;
        // The draft already carries its final id. The stored item is looked up by it later, and
        // the model's selection must end up on it.
        const VaultItem draft = f.model->newItemDraft();
        ItemEditor* editor = openEditor(f, draft);
        QVERIFY(editor);
        QCOMPARE(editor->titleLabel()->text(), QStringLiteral("新建项目"));
        QTRY_COMPARE(QApplication::focusWidget(), editor->nameField());
        QVERIFY(!editor->saveButton()->isEnabled());

        // The built-in types use the raw value of their kind as type id, so choosing one sets the
        // kind and the typeID together. Both are checked again on the saved item.
        editor->selectType(ItemKinds::rawValue(kind));
        QCOMPARE(editor->item().kind, kind);
        QCOMPARE(editor->credentialRows()->isVisibleTo(editor), credentialsShown);
        QCOMPARE(editor->notesHeight(), notesHeight);
        QCOMPARE(editor->usernameLabel()->text(), accountLabel);
        QCOMPARE(editor->passwordLabel()->text(), passwordLabel);

        // The blanks around the name are there on purpose: "  新项目 " has to be stored as "新项目". The
        // password typed below has an inner space, which must survive.
        type(editor->nameField(), QStringLiteral("  新项目 "));
        QVERIFY(editor->saveButton()->isEnabled());
        if (credentialsShown) {
            type(editor->usernameField(), QStringLiteral("me"));
            type(editor->passwordField(), QStringLiteral("pa ss"));
            type(editor->websiteField(), QStringLiteral("example.org"));
        }
        editor->notesEditor()->setFocus();
        typeText(editor->notesEditor(), QStringLiteral("第一行"));
        // In the notes Return has to break the line instead of moving focus or saving. The stored
        // text "第一行\nsecond" proves it.
        QTest::keyClick(editor->notesEditor(), Qt::Key_Return);
        typeText(editor->notesEditor(), QStringLiteral("second"));
        editor->chooseCategory(QStringLiteral("工作办公"));

        // A click on Save merely starts the write. The sheet going away is the sign that it
        // succeeded, so the model and the file are read after this wait.
        QPointer<ItemEditor> alive = editor;
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!alive);

        const VaultItem* saved = f.stored(draft.id);
        QVERIFY(saved);
        QCOMPARE(saved->name, QStringLiteral("新项目"));
        QCOMPARE(saved->kind, kind);
        QCOMPARE(saved->typeID, std::optional<QString>(ItemKinds::rawValue(kind)));
        QCOMPARE(saved->category, QStringLiteral("工作办公"));
        QCOMPARE(saved->notes, QStringLiteral("第一行\nsecond"));
        // For the note the credential fields were never typed into, so empty strings are expected
        // here and not values left over from another kind.
        QCOMPARE(saved->username, credentialsShown ? QStringLiteral("me") : QString());
        QCOMPARE(saved->password, credentialsShown ? QStringLiteral("pa ss") : QString());
        QCOMPARE(f.model->selected(), std::optional<QUuid>(draft.id));
        QCOMPARE(f.model->notice(), std::optional<QString>(QStringLiteral("已加密保存")));
        // Reads the file back separately from the model, so a save that changed memory without
        // reaching the disk would fail here.
        QCOMPARE(f.onDisk().items.size(), 1);
        QCOMPARE(f.onDisk().items.first().name, QStringLiteral("新项目"));
    }

    void editsAStoredItemOfEachKind_data()
    {
        QTest::addColumn<ItemKind>("kind");
        QTest::newRow("login") << ItemKind::login;
        QTest::newRow("note") << ItemKind::note;
        QTest::newRow("wifi") << ItemKind::wifi;
        QTest::newRow("api") << ItemKind::api;
    }
    // Edits name and notes of a stored item and saves with Ctrl+S. The password, which is not
    // touched, has to come through unchanged, and the item is replaced in place, so the count
    // stays at one.
    void editsAStoredItemOfEachKind()
    {
        QFETCH(ItemKind, kind);
        const VaultItem item = sampleItem(QStringLiteral("旧名称"), kind);
        EditorFixture f(contentWithItems({item}));
        ItemEditor* editor = openEditor(f, item);
        QVERIFY(editor);
        QCOMPARE(editor->titleLabel()->text(), QStringLiteral("编辑项目"));
        QCOMPARE(editor->notesEditor()->toPlainText(), QStringLiteral("旧备注"));
        QCoreApplication::processEvents();
        // A stored item opens with no field focused, unlike a new one, where the name field takes
        // the keyboard at once. The events are processed first so that a late focus request would
        // show up here.
        QVERIFY(!editor->focused().has_value());

        editor->nameField()->selectAll();
        type(editor->nameField(), QStringLiteral("新名称"));
        editor->notesEditor()->setFocus();
        // Ctrl+End puts the cursor behind the existing text, so "!" turns "旧备注" into "旧备注!"
        // wherever the cursor was when the sheet opened.
        QTest::keyClick(editor->notesEditor(), Qt::Key_End, Qt::ControlModifier);
        typeText(editor->notesEditor(), QStringLiteral("!"));
        QPointer<ItemEditor> alive = editor;
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(!alive || !alive->isVisible());

        const VaultItem* saved = f.stored(item.id);
        QVERIFY(saved);
        QCOMPARE(saved->name, QStringLiteral("新名称"));
        QCOMPARE(saved->notes, QStringLiteral("旧备注!"));
        QCOMPARE(saved->password, item.password);
        QCOMPARE(saved->kind, kind);
        QCOMPARE(f.model->content().items.size(), 1);
    }

    // The file is written on a worker: until then the sheet stays, says it is saving and takes neither another save
    // nor a cancel; success closes it, a failed write leaves it open with the message.
    void theSheetStaysAndSaysSoUntilTheFileIsWritten_data()
    {
        QTest::addColumn<bool>("writeFails");
        QTest::newRow("written") << false;
        QTest::newRow("write fails") << true;
    }
    // Takes a snapshot of the sheet while the write is running, compares it afterwards, and then
    // follows the write to its success or failure. Both rows expect the same snapshot, since the
    // outcome is not known at that point.
    void theSheetStaysAndSaysSoUntilTheFileIsWritten()
    {
        QFETCH(bool, writeFails);
        const VaultItem item = sampleItem(QStringLiteral("邮箱"));
        EditorFixture f(contentWithItems({item}));
        ItemEditor* editor = openEditor(f, item);
        QVERIFY(editor);
        type(editor->nameField(), QStringLiteral("2"));
        if (writeFails) f.breakWrites();
        QPointer<ItemEditor> alive = editor;
        // What the sheet shows, and does with Escape, once the write is under way.
        struct Seen {
            // The defaults are the opposite of what the test expects, so a member that the handler
            // forgot to fill in makes a check fail instead of passing unnoticed.
            bool saving = false, saveEnabled = true, cancelEnabled = true, visibleAfterEscape = false, asked = true;
            bool nameReadOnly = false, nameFocused = false;
            QString saveText, storedName, nameAfterTyping, notesAfterTyping, workingName;
            std::optional<QString> notice;
        };
        std::optional<Seen> seen;
        // The snapshot is taken inside the signal because a short write could be over before a
        // polling loop noticed it. The handler records values and does not assert: a failing
        // QVERIFY in a lambda would return from the lambda and let the test run on. Passing the
        // editor as context drops the connection when the sheet is destroyed.
        connect(f.model.get(), &AppModel::busyChanged, editor, [&] {
            // The signal also fires when the model becomes idle again. Just the first change to
            // busy counts; later ones must not overwrite the snapshot.
            if (!f.model->busy() || seen) return;
            Seen now;
            now.saving = editor->saving();
            now.saveText = editor->saveButton()->text();
            now.saveEnabled = editor->saveButton()->isEnabled();
            now.cancelEnabled = editor->cancelButton()->isEnabled();
            // Typing meanwhile changes nothing that the closing sheet would drop; the field keeps the keyboard.
            now.nameReadOnly = editor->nameField()->isReadOnly();
            now.nameFocused = QApplication::focusWidget() == editor->nameField();
            // Both fields are read-only now, so these keys must leave no trace: the name stays
            // "邮箱2" in the field and in the working item, and the notes stay as stored.
            QTest::keyClicks(editor->nameField(), QStringLiteral("X"));
            QTest::keyClicks(editor->notesEditor(), QStringLiteral("N"));
            now.nameAfterTyping = editor->nameField()->text();
            now.notesAfterTyping = editor->notesEditor()->toPlainText();
            now.workingName = editor->item().name;
            // Escape with unsaved changes would normally bring up the discard question. During a
            // save it must do neither that nor close the sheet.
            QTest::keyClick(editor, Qt::Key_Escape);
            now.visibleAfterEscape = editor->isVisible();
            now.asked = editor->discardAlert() != nullptr;
            // The model still has to hold the old name here. Its content may change only after the
            // file is written, otherwise a failed write would leave memory and disk apart. The
            // success notice has to be missing for the same reason.
            now.storedName = f.model->content().items.first().name;
            now.notice = f.model->notice();
            seen = now;
        });
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(seen.has_value());
        QVERIFY(seen->saving);
        QCOMPARE(seen->saveText, QStringLiteral("正在保存…"));
        QVERIFY(!seen->saveEnabled);
        QVERIFY(!seen->cancelEnabled);
        QVERIFY(seen->nameReadOnly);
        QVERIFY(seen->nameFocused);
        QCOMPARE(seen->nameAfterTyping, QStringLiteral("邮箱2"));
        QCOMPARE(seen->notesAfterTyping, item.notes);
        QCOMPARE(seen->workingName, QStringLiteral("邮箱2"));
        QVERIFY(seen->visibleAfterEscape);
        QVERIFY(!seen->asked);
        QCOMPARE(seen->storedName, QStringLiteral("邮箱"));
        QVERIFY(!seen->notice);

        // Waits for the outcome: a successful save leaves the pointer null or the sheet no longer
        // saving, a failed one leaves the sheet alive and idle.
        QTRY_VERIFY(!alive || !alive->saving());
        if (writeFails) {
            // Has to come first in this branch, because the checks below use the raw pointer,
            // which is valid only while the sheet still exists.
            QVERIFY(alive && alive->isVisible());
            QVERIFY(editor->editorError().has_value());
            QVERIFY(editor->errorLine()->isVisibleTo(editor));
            QCOMPARE(editor->saveButton()->text(), QStringLiteral("保存"));
            QVERIFY(editor->saveButton()->isEnabled());
            QVERIFY(editor->cancelButton()->isEnabled());
            // Editable again, with the keyboard where it was.
            QVERIFY(!editor->nameField()->isReadOnly());
            QVERIFY(!editor->notesEditor()->isReadOnly());
            QCOMPARE(QApplication::focusWidget(), editor->nameField());
            // The failure belongs to the sheet. An error set on the model as well would be
            // reported a second time outside it.
            QCOMPARE(f.model->error(), std::nullopt);
            QCOMPARE(f.model->content().items.first().name, QStringLiteral("邮箱"));
        } else {
            QTRY_VERIFY(!alive || !alive->isVisible());
            QCOMPARE(f.model->content().items.first().name, QStringLiteral("邮箱2"));
            QCOMPARE(f.model->notice(), std::optional<QString>(QStringLiteral("已加密保存")));
        }
    }

    // Saving an edit must not restore a deleted item: the deletion time of 100.0 has to come back
    // exactly, together with the new name.
    void anItemFromTheTrashStaysInTheTrash()
    {
        VaultItem item = sampleItem(QStringLiteral("回收站里的项目"));
        item.deletedAt = 100.0;
        EditorFixture f(contentWithItems({item}));
        ItemEditor* editor = openEditor(f, item);
        type(editor->nameField(), QStringLiteral("2"));
        saveAndWait(editor);
        QVERIFY(f.stored(item.id));
        QCOMPARE(f.stored(item.id)->deletedAt, std::optional<double>(100.0));
        QCOMPARE(f.stored(item.id)->name, QStringLiteral("回收站里的项目2"));
    }

    // The second value consists of spaces and a tab. It is not empty as a string, so it shows that
    // the check looks at the trimmed name.
    void saveIsRefusedWithoutAName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces and newlines") << QStringLiteral("  \t ");
    }
    // The disabled button alone is not enough, so Ctrl+S is tried as well and must store nothing.
    // One "x" added to the blanks then makes the name valid and enables the button at once.
    void saveIsRefusedWithoutAName()
    {
        QFETCH(QString, name);
        EditorFixture f;
        ItemEditor* editor = openEditor(f, f.model->newItemDraft());
        type(editor->nameField(), name);
        QVERIFY(!editor->saveButton()->isEnabled());
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QVERIFY(editor->isVisible());
        QVERIFY(f.model->content().items.isEmpty());
        type(editor->nameField(), QStringLiteral("x"));
        QVERIFY(editor->saveButton()->isEnabled());
    }

    void saveIsDisabledWhileBusyOrLocked()
    {
        EditorFixture f;
        ItemEditor* editor = openEditor(f, f.model->newItemDraft());
        type(editor->nameField(), QStringLiteral("x"));
        QVERIFY(editor->saveButton()->isEnabled());
        // An unlock attempt with a wrong password serves as a way to make the model busy without
        // touching its content. The coroutine runs up to its first suspension during the call, so
        // busy() is already true on the next line.
        QCoro::Task<std::optional<QString>> unlocking = f.model->unlock(QStringLiteral("wrong password"), false);
        QVERIFY(f.model->busy());
        QVERIFY(!editor->saveButton()->isEnabled());
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(f.model->content().items.isEmpty());
        // Waits far longer than the usual QTRY limit of five seconds, because the unlock attempt
        // has to run to its end before the button can be enabled again.
        QTRY_VERIFY_WITH_TIMEOUT(!f.model->busy(), 60000);
        QVERIFY(editor->saveButton()->isEnabled());
    }

    // The cause picks what is broken once the sheet is open: 0 deletes the chosen type, 1 deletes
    // the chosen category, 2 makes the write fail. An empty message means the wording is not
    // compared, though some text must still be shown.
    void aFailedSaveIsShownInTheSheetOnly_data()
    {
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("message");
        QTest::newRow("type deleted") << 0 << "此项目类型已删除，请重新选择。";
        QTest::newRow("category deleted") << 1 << "分类已删除或重命名，请重新选择所属分类。";
        QTest::newRow("write failed") << 2 << "";
    }
    // Checks that a save that fails adds nothing to the vault and reports in the sheet's own line,
    // without setting the model's error or raising the root view's alert.
    void aFailedSaveIsShownInTheSheetOnly()
    {
        QFETCH(int, cause);
        QFETCH(QString, message);
        EditorFixture f;
        f.model->addType(QStringLiteral("服务器"), ItemKind::login);
        // The id of an added type is not known beforehand. The new type is appended, so it is read
        // from the end of the list.
        const QString serverID = f.model->content().types.last().id;
        RootView root(*f.model);
        // The window takes ownership of its central widget, but root lives on the stack. The test
        // therefore takes it out again with takeCentralWidget() at the end, before either of them
        // is destroyed.
        f.window.setCentralWidget(&root);
        QCoreApplication::processEvents();

        ItemEditor* editor = openEditor(f, f.model->newItemDraft());
        type(editor->nameField(), QStringLiteral("项目"));
        editor->selectType(serverID);
        editor->chooseCategory(QStringLiteral("开发工具"));
        // The deletion comes after the choice in the sheet, so the working item now refers to
        // something the vault no longer has. Done earlier, the type could not have been chosen.
        if (cause == 0) QVERIFY(f.model->deleteType(serverID, QStringLiteral("登录账号")));
        if (cause == 1) QVERIFY(f.model->deleteCategory(QStringLiteral("开发工具"), QStringLiteral("未分类")));
        if (cause == 2) f.breakWrites();
        const int itemsBefore = f.model->content().items.size();

        saveAndWait(editor);
        QVERIFY(editor->isVisible());
        QVERIFY(editor->editorError().has_value());
        if (!message.isEmpty()) QCOMPARE(*editor->editorError(), message);
        QVERIFY(!editor->editorError()->isEmpty());
        QVERIFY(editor->errorLine()->isVisibleTo(editor));
        QCOMPARE(f.model->error(), std::nullopt);
        QCOMPARE(f.model->content().items.size(), itemsBefore);
        // Absence cannot be waited for, so an alert that would be opened from the event loop gets
        // a short time to appear before the check.
        QTest::qWait(20);
        QVERIFY(!root.errorAlert() || !root.errorAlert()->isVisible());

        // The next edit clears the line.
        type(editor->nameField(), QStringLiteral("2"));
        QVERIFY(!editor->editorError().has_value());
        QVERIFY(!editor->errorLine()->isVisibleTo(editor));
        f.window.takeCentralWidget();
    }

    // With an unrelated error already showing in the root view, a failed save must leave that
    // message alone and put its own into the sheet. Both texts are compared, so a mix-up in either
    // direction fails.
    void anAlertAlreadyUpKeepsItsMessage()
    {
        EditorFixture f;
        RootView root(*f.model);
        f.window.setCentralWidget(&root);
        ItemEditor* editor = openEditor(f, f.model->newItemDraft());
        f.model->setError(QStringLiteral("同步失败。"));
        QTRY_VERIFY(root.errorAlert() && root.errorAlert()->isVisible());
        type(editor->nameField(), QStringLiteral("项目"));
        // Removing the category that new drafts start with makes the coming save fail. This
        // refusal is reported during the call itself, before any file is written, so the error can
        // be read directly after save().
        f.model->deleteCategory(f.model->newItemDraft().category, QStringLiteral("未分类"));
        editor->save();
        QCOMPARE(*editor->editorError(), QStringLiteral("分类已删除或重命名，请重新选择所属分类。"));
        QCOMPARE(f.model->error(), std::optional<QString>(QStringLiteral("同步失败。")));
        QVERIFY(root.errorAlert()->isVisible());
        QCOMPARE(root.errorAlert()->informativeText(), QStringLiteral("同步失败。"));
        // The alert is dismissed before root is taken out of the window, so no open message box
        // outlives the widget that showed it.
        root.errorAlert()->done(0);
        f.window.takeCentralWidget();
    }

    void leavingWithoutChangesClosesAtOnce_data()
    {
        QTest::addColumn<Leave>("how");
        QTest::newRow("escape") << Leave::escape;
        QTest::newRow("cancel button") << Leave::cancelButton;
    }
    // Whether there are changes is judged by comparing contents, not by whether a key was pressed:
    // "x" typed and deleted again counts as unchanged, so the sheet closes without the question.
    void leavingWithoutChangesClosesAtOnce()
    {
        QFETCH(Leave, how);
        const VaultItem item = sampleItem(QStringLiteral("项目"));
        EditorFixture f(contentWithItems({item}));
        ItemEditor* editor = openEditor(f, item);
        // Typed and typed back: unchanged again.
        type(editor->nameField(), QStringLiteral("x"));
        QTest::keyClick(editor->nameField(), Qt::Key_Backspace);
        QVERIFY(!editor->changed());
        QPointer<ItemEditor> alive = editor;
        leave(editor, how);
        // The sheet may already be gone at this point, so the pointer is tested before the alert
        // is asked for.
        QVERIFY(!alive || !alive->discardAlert());
        QTRY_VERIFY(!alive);
    }

    // Qt reads a single "&" in a button or menu text as the mark of an Alt shortcut. Names such as
    // "R&D" come from the user, so they have to be shown with the ampersand doubled, and without
    // creating a shortcut.
    void ampersandsInNamesStayCharacters()
    {
        VaultContent content = AppModel::startingContent();
        content.types.append(ItemType{QStringLiteral("rd"), QStringLiteral("R&D"), ItemKind::api});
        content.categories.append(QStringLiteral("Q&A"));
        VaultItem item = sampleItem(QStringLiteral("密钥"), ItemKind::api, QStringLiteral("Q&A"));
        item.typeID = QStringLiteral("rd");
        content.items = {item};
        EditorFixture f(content);
        ItemEditor* editor = openEditor(f, item);
        for (QPushButton* button : {editor->typeMenuButton(), editor->categoryMenuButton()}) {
            // mnemonic() returns an empty sequence when the text marks no shortcut: "R&D" would
            // give Alt+D, while "R&&D" gives none.
            QVERIFY2(QKeySequence::mnemonic(button->text()).isEmpty(), qPrintable(button->text()));
        }
        // Turns the doubled ampersand back before comparing, so this checks the name the user sees
        // and not how it is escaped.
        QCOMPARE(editor->typeMenuButton()->text().replace(QStringLiteral("&&"), QStringLiteral("&")),
                 QStringLiteral("R&D"));
        QCOMPARE(editor->categoryMenuButton()->text().replace(QStringLiteral("&&"), QStringLiteral("&")),
                 QStringLiteral("Q&A"));
        // Lists the entries as the user reads them: iconText() resolves the escaping, so "R&&D"
        // comes back as "R&D". An entry that does define a shortcut adds a marker to the list,
        // which the checks below require to be missing.
        const auto shown = [](QMenu* menu) {
            QStringList texts;
            for (QAction* a : menu->actions()) {
                if (!QKeySequence::mnemonic(a->text()).isEmpty()) texts << QStringLiteral("<mnemonic>");
                texts << a->iconText();
            }
            return texts;
        };
        QVERIFY(shown(editor->typeMenu()).contains(QStringLiteral("R&D")));
        QVERIFY(!shown(editor->typeMenu()).contains(QStringLiteral("<mnemonic>")));
        QVERIFY(shown(editor->categoryMenu()).contains(QStringLiteral("Q&A")));
        QVERIFY(!shown(editor->categoryMenu()).contains(QStringLiteral("<mnemonic>")));
        // Alt with the letter after "&" opens nothing.
        editor->nameField()->setFocus();
        QTest::keyClick(editor, Qt::Key_D, Qt::AltModifier);
        QTest::keyClick(editor, Qt::Key_A, Qt::AltModifier);
        QVERIFY(!editor->typeMenu()->isVisible());
        QVERIFY(!editor->categoryMenu()->isVisible());
        QVERIFY(!QApplication::activePopupWidget());
    }

    // The values are the object names of the line edits, so a renamed widget breaks the
    // findChild() lookup in the test.
    void longValuesAreKeptWhole_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("name") << "itemName";
        QTest::newRow("account") << "itemUsername";
        QTest::newRow("password") << "itemPassword";
        QTest::newRow("website") << "itemWebsite";
    }
    // Fills one field with 40000 characters, appends one through the keyboard and expects 40001
    // back from the vault. The length exceeds QLineEdit's default maximum of 32767, so a field
    // left at that limit would cut the value.
    void longValuesAreKeptWhole()
    {
        QFETCH(QString, field);
        QString value;
        // Repeats the digits 0 to 9, which makes the content vary with its position. A value of
        // one repeated character would hide shifted or swapped parts.
        for (int i = 0; value.size() < 40000; ++i)
            value += QString::number(i % 10);
        VaultItem item = sampleItem(QStringLiteral("长值"), ItemKind::api);
        if (field == QLatin1String("itemName")) item.name = value;
        if (field == QLatin1String("itemUsername")) item.username = value;
        if (field == QLatin1String("itemPassword")) item.password = value;
        if (field == QLatin1String("itemWebsite")) item.website = value;
        EditorFixture f(contentWithItems({item}));
        ItemEditor* editor = openEditor(f, item);
        auto* edit = editor->findChild<QLineEdit*>(field);
        QVERIFY(edit);
        QCOMPARE(edit->text().size(), 40000);
        edit->setFocus();
        // Puts the cursor at the end without selecting. With the text selected, the "Z" would
        // replace the whole value.
        edit->end(false);
        QTest::keyClicks(edit, QStringLiteral("Z"));
        QPointer<ItemEditor> alive = editor;
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!alive || !alive->saving());
        const VaultItem* saved = f.stored(item.id);
        QVERIFY(saved);
        const QString expected = value + QStringLiteral("Z");
        const QString actual = field == QLatin1String("itemName")       ? saved->name
                               : field == QLatin1String("itemUsername") ? saved->username
                               : field == QLatin1String("itemPassword") ? saved->password
                                                                        : saved->website;
        QCOMPARE(actual.size(), expected.size());
        // Compares inside QVERIFY so that a failure does not print two strings of 40000
        // characters. The size check before it already reports a useful number when text was cut.
        QVERIFY(actual == expected);
    }

    void notesTypedAndTypedBackAreUnchanged()
    {
        VaultItem item = sampleItem(QStringLiteral("导入的笔记"), ItemKind::note);
        // QTextDocument does not keep these characters in its plain text: line breaks come back as
        // "\n" and a no-break space as an ordinary one. If the editor simply took the document's
        // text, opening and touching such a note would rewrite it, so the original characters have
        // to be carried along.
        item.notes = QStringLiteral("行一\r\n行二\u00a0尾\u2028再\r\n");
        EditorFixture f(contentWithItems({item}));
        ItemEditor* editor = openEditor(f, item);
        NotesEditor* notes = editor->notesEditor();
        notes->setFocus();
        notes->moveCursor(QTextCursor::Start);
        QTest::keyClicks(notes, QStringLiteral("x"));
        QVERIFY(editor->changed());
        QTest::keyClick(notes, Qt::Key_Backspace);
        // Has to match the original with its "\r\n" and no-break space, not a normalised form of
        // it. Otherwise leaving would ask about changes that the user never made.
        QVERIFY(!editor->changed());
        notes->moveCursor(QTextCursor::End);
        QTest::keyClicks(notes, QStringLiteral("!"));
        QPointer<ItemEditor> alive = editor;
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!alive || !alive->saving());
        QVERIFY(f.stored(item.id));
        // One character added at the end may change just that end. The expected text still
        // contains the line breaks and special characters from before.
        QCOMPARE(f.stored(item.id)->notes, item.notes + QStringLiteral("!"));
    }

    void leavingWithChangesAsksFirst_data() { leavingWithoutChangesClosesAtOnce_data(); }
    // Goes through both answers to the question in one run. Keeping on leaves the typed text in
    // the working item, and a second attempt to leave must ask again; discarding then closes the
    // sheet with the vault and the file untouched.
    void leavingWithChangesAsksFirst()
    {
        QFETCH(Leave, how);
        const VaultItem item = sampleItem(QStringLiteral("项目"));
        EditorFixture f(contentWithItems({item}));
        ItemEditor* editor = openEditor(f, item);
        type(editor->passwordField(), QStringLiteral("more"));
        QVERIFY(editor->changed());

        leave(editor, how);
        QTRY_VERIFY(editor->discardAlert() && editor->discardAlert()->isVisible());
        QCOMPARE(editor->discardAlert()->text(), QStringLiteral("放弃未保存的更改？"));
        QVERIFY(editor->isVisible());
        // "继续编辑" only closes the question.
        QTest::mouseClick(editor->discardAlert()->findChild<QPushButton*>(QStringLiteral("keepEditing")),
                          Qt::LeftButton);
        // The alert pointer has to return to null once the question is answered, or the wait after
        // the second attempt could be met by the old alert.
        QTRY_VERIFY(!editor->discardAlert());
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->item().password, item.password + QStringLiteral("more"));

        leave(editor, how);
        QTRY_VERIFY(editor->discardAlert() && editor->discardAlert()->isVisible());
        QPointer<ItemEditor> alive = editor;
        QTest::mouseClick(editor->discardAlert()->findChild<QPushButton*>(QStringLiteral("discardChanges")),
                          Qt::LeftButton);
        QTRY_VERIFY(!alive);
        QCOMPARE(f.stored(item.id)->password, item.password);
        QCOMPARE(f.onDisk().items.first().password, item.password);
    }

    // The question belongs to the user's own ways out, Escape and Cancel. A plain close() has to
    // go through at once and drop the typed text, because code that closes the sheet cannot wait
    // for an answer.
    void closingFromCodeDoesNotAsk()
    {
        const VaultItem item = sampleItem(QStringLiteral("项目"));
        EditorFixture f(contentWithItems({item}));
        ItemEditor* editor = openEditor(f, item);
        typeText(editor->nameField(), QStringLiteral("x"));
        QPointer<ItemEditor> alive = editor;
        editor->close();
        QVERIFY(!alive || !alive->discardAlert());
        QTRY_VERIFY(!alive);
        QCOMPARE(f.stored(item.id)->name, item.name);
    }

    // Escape in the question counts as the answer that loses nothing. It must not reach the sheet
    // as well, which would raise the question again.
    void escapeInTheQuestionKeepsEditing()
    {
        const VaultItem item = sampleItem(QStringLiteral("项目"));
        EditorFixture f(contentWithItems({item}));
        ItemEditor* editor = openEditor(f, item);
        type(editor->nameField(), QStringLiteral("x"));
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(editor->discardAlert() && editor->discardAlert()->isVisible());
        QTest::keyClick(editor->discardAlert(), Qt::Key_Escape);
        QTRY_VERIFY(!editor->discardAlert());
        QVERIFY(editor->isVisible());
        QVERIFY(editor->changed());
    }

    void anItemChangedMeanwhileIsSavedAsACopy_data()
    {
        QTest::addColumn<bool>("deletedMeanwhile");
        QTest::newRow("changed") << false;
        QTest::newRow("deleted for good") << true;
    }
    // The item as it was on opening is the base for the comparison. If the stored one differs from
    // it or is gone at save time, the edit goes into a new item with its own id, so neither
    // version overwrites the other.
    void anItemChangedMeanwhileIsSavedAsACopy()
    {
        QFETCH(bool, deletedMeanwhile);
        const VaultItem item = sampleItem(QStringLiteral("邮箱"));
        EditorFixture f(contentWithItems({item}));
        ItemEditor* editor = openEditor(f, item);
        type(editor->usernameField(), QStringLiteral(".cn"));

        if (deletedMeanwhile) {
            f.model->removeItem(item.id, true);
        } else {
            VaultItem elsewhere = item;
            elsewhere.password = QStringLiteral("changed on another device");
            // Stands in for a change from another device by saving through the model behind the
            // open sheet. It touches the password while the sheet edits the username, so the two
            // versions can be told apart.
            QVERIFY(f.model->save(elsewhere, item, true));
        }
        QPointer<ItemEditor> alive = editor;
        editor->save();
        QTRY_VERIFY(!alive);

        const QList<VaultItem>& items = f.model->content().items;
        // After a permanent deletion the copy is the one item left. After a change the original
        // stays beside it, which makes two.
        QCOMPARE(items.size(), deletedMeanwhile ? 1 : 2);
        const VaultItem& copy = items.last();
        QVERIFY(copy.id != item.id);
        QCOMPARE(copy.name, QStringLiteral("邮箱（编辑副本）"));
        QCOMPARE(copy.username, QStringLiteral("me@example.com.cn"));
        // The copy is what the user had in the sheet, including the old password. The two versions
        // are not merged field by field.
        QCOMPARE(copy.password, item.password);
        if (!deletedMeanwhile) QCOMPARE(f.stored(item.id)->password, QStringLiteral("changed on another device"));
        QCOMPARE(f.model->notice(),
                 std::optional<QString>(QStringLiteral("原项目在编辑期间发生变化，已将你的修改保存为独立副本")));
    }

    // A new item is not in the vault while it is edited, which must not be mistaken for an item
    // deleted meanwhile. The first save fails on the missing category; the retry still has to
    // store the draft under its own id, without the copy suffix.
    void aNewItemIsNeverCheckedForConflictsEvenOnRetry()
    {
        EditorFixture f;
        const VaultItem draft = f.model->newItemDraft();
        ItemEditor* editor = openEditor(f, draft);
        QCOMPARE(editor->wasExisting(), std::optional<bool>(false));
        type(editor->nameField(), QStringLiteral("新的"));
        QVERIFY(f.model->deleteCategory(draft.category, QStringLiteral("未分类")));
        editor->save();
        QVERIFY(editor->isVisible());
        editor->chooseCategory(QStringLiteral("未分类"));
        QPointer<ItemEditor> alive = editor;
        editor->save();
        QTRY_VERIFY(!alive);
        QCOMPARE(f.model->content().items.size(), 1);
        QCOMPARE(f.model->content().items.first().id, draft.id);
        QCOMPARE(f.model->content().items.first().name, QStringLiteral("新的"));
        QCOMPARE(f.model->notice(), std::optional<QString>(QStringLiteral("已加密保存")));
    }

    // Counterpart of the new item's retry: this item was stored when the sheet opened, and that
    // fact is kept for later attempts even though the item is gone. A failed write must not use up
    // the check.
    void aStoredItemIsCheckedOnEveryAttempt()
    {
        const VaultItem item = sampleItem(QStringLiteral("邮箱"));
        EditorFixture f(contentWithItems({item}));
        ItemEditor* editor = openEditor(f, item);
        QCOMPARE(editor->wasExisting(), std::optional<bool>(true));
        type(editor->nameField(), QStringLiteral("2"));
        f.model->removeItem(item.id, true);
        // The title follows the vault as it is now, while wasExisting() keeps the state from the
        // opening. The two may therefore disagree, and the conflict check relies on the latter.
        QCOMPARE(editor->titleLabel()->text(), QStringLiteral("新建项目"));
        f.breakWrites();
        saveAndWait(editor);
        QVERIFY(editor->editorError().has_value());
        f.repairWrites();
        saveAndWait(editor);
        QCOMPARE(f.model->content().items.size(), 1);
        // The suffix appears once although two saves were tried, so the failed attempt must not
        // have renamed the working item.
        QCOMPARE(f.model->content().items.first().name, QStringLiteral("邮箱2（编辑副本）"));
    }

    // A note hides the credential rows and gives their space to the notes, 230 instead of 108,
    // unless it already has credentials: with a username filled in, the rows stay so that no data
    // is hidden. The label follows the type in both cases.
    void typeChangeSwitchesRowsAndHeight_data()
    {
        QTest::addColumn<bool>("withCredentials");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("rowsShown");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("notesLabel");
        QTest::addColumn<bool>("notesOptional");
        QTest::newRow("note without credentials") << false << "安全笔记" << false << 230 << "笔记内容" << false;
        QTest::newRow("note with credentials") << true << "安全笔记" << true << 108 << "笔记内容" << false;
        QTest::newRow("wifi") << false << "Wi-Fi" << true << 108 << "备注" << true;
        QTest::newRow("api") << false << "API 密钥" << true << 108 << "备注" << true;
    }
    void typeChangeSwitchesRowsAndHeight()
    {
        QFETCH(bool, withCredentials);
        QFETCH(QString, type);
        QFETCH(bool, rowsShown);
        QFETCH(int, height);
        QFETCH(QString, notesLabel);
        QFETCH(bool, notesOptional);
        EditorFixture f;
        VaultItem draft = f.model->newItemDraft();
        if (withCredentials) draft.username = QStringLiteral("me");
        ItemEditor* editor = openEditor(f, draft);
        QVERIFY(editor->credentialRows()->isVisibleTo(editor));
        // Measures the real height of the frame around the notes, whereas notesHeight() reports
        // the value the editor computed. After the type change both are compared, so a height that
        // is computed but not applied fails.
        QCOMPARE(editor->notesEditor()->parentWidget()->height(), 108);
        // The sheet keeps its size of 640 by 660 before and after the switch. Rows that come or go
        // are balanced inside it.
        QCOMPARE(editor->size(), QSize(640, 660));

        // Emits the signal by hand so that the menu brings its entries up to date as it would on
        // opening, without a real popup taking the keyboard.
        editor->typeMenu()->aboutToShow();
        QVERIFY(menuAction(editor->typeMenu(), type));
        menuAction(editor->typeMenu(), type)->trigger();
        QCOMPARE(editor->item().typeID, std::optional<QString>(type));
        QCOMPARE(editor->credentialRows()->isVisibleTo(editor), rowsShown);
        QCOMPARE(editor->notesHeight(), height);
        QCOMPARE(editor->notesEditor()->parentWidget()->height(), height);
        QCOMPARE(editor->notesLabel()->text(), notesLabel);
        QCOMPARE(editor->notesOptionalLabel()->isVisibleTo(editor), notesOptional);
        QCOMPARE(editor->typeMenuButton()->text(), type);
        QCOMPARE(editor->size(), QSize(640, 660));
        editor->typeMenu()->aboutToShow();
        QCOMPARE(actionTexts(editor->typeMenu(), true), QStringList{type});
    }

    void menusCarryCheckMarks()
    {
        VaultItem item = sampleItem(QStringLiteral("邮箱"), ItemKind::wifi, QStringLiteral("工作办公"));
        EditorFixture f(contentWithItems({item}));
        ItemEditor* editor = openEditor(f, item);
        editor->typeMenu()->aboutToShow();
        editor->categoryMenu()->aboutToShow();
        QCOMPARE(actionTexts(editor->typeMenu(), false), (QStringList{"登录账号", "安全笔记", "Wi-Fi", "API 密钥"}));
        // The item was built from its kind, and the entry is marked on that basis before any type
        // has been chosen in the sheet.
        QCOMPARE(actionTexts(editor->typeMenu(), true), QStringList{"Wi-Fi"});
        QCOMPARE(actionTexts(editor->categoryMenu(), false),
                 (QStringList{"个人生活", "工作办公", "开发工具", "未分类"}));
        QCOMPARE(actionTexts(editor->categoryMenu(), true), QStringList{"工作办公"});
        QCOMPARE(editor->categoryMenuButton()->accessibleName(), QStringLiteral("所属分类：工作办公"));

        // The checked category changes nothing; the kind's own type stores its id, which is a change.
        menuAction(editor->categoryMenu(), QStringLiteral("工作办公"))->trigger();
        QVERIFY(!editor->changed());
        menuAction(editor->typeMenu(), QStringLiteral("Wi-Fi"))->trigger();
        QVERIFY(editor->changed());
        QCOMPARE(editor->item().typeID, std::optional<QString>(QStringLiteral("Wi-Fi")));

        // A category that no longer exists keeps its name on the button and no entry is checked.
        f.model->deleteCategory(QStringLiteral("工作办公"), QStringLiteral("未分类"));
        editor->categoryMenu()->aboutToShow();
        QCOMPARE(editor->categoryMenuButton()->text(), QStringLiteral("工作办公"));
        QVERIFY(actionTexts(editor->categoryMenu(), true).isEmpty());
    }

    void returnWalksDownTheFields_data()
    {
        QTest::addColumn<bool>("credentials");
        QTest::newRow("login") << true;
        QTest::newRow("note without credentials") << false;
    }
    // Return moves from the name through the visible fields to the notes, skipping hidden rows: a
    // note without credentials goes straight from name to notes. The sheet must still be open at
    // the end, as Return does not save here.
    void returnWalksDownTheFields()
    {
        QFETCH(bool, credentials);
        EditorFixture f;
        VaultItem draft = f.model->newItemDraft();
        if (!credentials) {
            draft.kind = ItemKind::note;
            draft.typeID = QStringLiteral("安全笔记");
        }
        ItemEditor* editor = openEditor(f, draft);
        QTRY_COMPARE(QApplication::focusWidget(), editor->nameField());
        if (credentials) {
            const QList<QWidget*> walk{editor->usernameField(), editor->passwordField(), editor->websiteField()};
            for (QWidget* next : walk) {
                // The key goes to whichever widget has the focus, as with a real keyboard, so the
                // chain depends on the previous step having arrived. That is why each step is
                // waited for.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                QTRY_COMPARE(QApplication::focusWidget(), next);
            }
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), editor->notesEditor());
        QTRY_VERIFY(editor->notesFocused());
        QVERIFY(editor->isVisible());
    }

    // Showing or hiding the password must not cost the user their place in the field. The focus is
    // waited for, as it may be given back from the event loop after the click, and the button's
    // texts switch along with the echo mode.
    void revealKeepsFocusInThePassword()
    {
        const VaultItem item = sampleItem(QStringLiteral("邮箱"));
        EditorFixture f(contentWithItems({item}));
        ItemEditor* editor = openEditor(f, item);
        QCOMPARE(editor->passwordField()->echoMode(), QLineEdit::Password);
        QCOMPARE(editor->revealButton()->toolTip(), QStringLiteral("显示密码"));
        editor->passwordField()->setFocus();
        QTest::mouseClick(editor->revealButton(), Qt::LeftButton);
        QCOMPARE(editor->passwordField()->echoMode(), QLineEdit::Normal);
        QCOMPARE(editor->revealButton()->toolTip(), QStringLiteral("隐藏密码"));
        QTRY_COMPARE(QApplication::focusWidget(), editor->passwordField());
        QTest::mouseClick(editor->revealButton(), Qt::LeftButton);
        QCOMPARE(editor->passwordField()->echoMode(), QLineEdit::Password);
        QCOMPARE(editor->revealButton()->accessibleName(), QStringLiteral("显示密码"));
    }

    void editsCountAsActivity()
    {
        EditorFixture f;
        ItemEditor* editor = openEditor(f, f.model->newItemDraft());
        // A value far in the past, so that typing one letter is enough to show that the editor
        // reports activity to the model.
        f.model->setLastActivity(5);
        type(editor->nameField(), QStringLiteral("a"));
        QVERIFY(f.model->lastActivity() > 5);
    }

    // While an input method is composing, the typed letters are not yet part of the text.
    // Replacing the content at that moment would break the composition, so outside updates have to
    // wait or be ignored.
    void compositionInTheNotesIsNeverReplaced()
    {
        const VaultItem item = sampleItem(QStringLiteral("邮箱"));
        EditorFixture f(contentWithItems({item}));
        ItemEditor* editor = openEditor(f, item);
        NotesEditor* notes = editor->notesEditor();
        notes->setFocus();
        QTest::keyClick(notes, Qt::Key_End, Qt::ControlModifier);

        // Starts a composition with "ni" as its pending text, the way a Chinese input method does
        // before a character is chosen.
        QInputMethodEvent preedit(QStringLiteral("ni"), {});
        QCoreApplication::sendEvent(notes, &preedit);
        QVERIFY(notes->isComposing());
        // The vault changes while composing (for example through sync): the view's text stays.
        QVERIFY(f.model->addCategory(QStringLiteral("新分类")));
        notes->setBoundText(QStringLiteral("别的内容"));
        // The pending letters live in the layout of the current block, while toPlainText() returns
        // the document alone. The two checks together show that neither the composition nor the
        // text below it was replaced.
        QCOMPARE(notes->textCursor().block().layout()->preeditAreaText(), QStringLiteral("ni"));
        QCOMPARE(notes->toPlainText(), QStringLiteral("旧备注"));

        // An event with a commit string and no pending text ends the composition. The chosen
        // character then reaches the working item: "旧备注" becomes "旧备注你", with no trace of "ni" or
        // of the refused replacement.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("你"));
        QCoreApplication::sendEvent(notes, &commit);
        QVERIFY(!notes->isComposing());
        QCOMPARE(editor->item().notes, QStringLiteral("旧备注你"));
    }

    void lockingClosesTheSheet_data()
    {
        QTest::addColumn<bool>("asking");
        QTest::newRow("editing") << false;
        QTest::newRow("discard question up") << true;
    }
    // A lock closes the sheet without asking, even when the discard question is already up, and
    // the unsaved password is dropped: the file must still hold the old one.
    void lockingClosesTheSheet()
    {
        QFETCH(bool, asking);
        const VaultItem item = sampleItem(QStringLiteral("邮箱"));
        EditorFixture f(contentWithItems({item}));
        ItemEditor* editor = openEditor(f, item);
        type(editor->passwordField(), QStringLiteral("x"));
        if (asking) {
            editor->cancel();
            QTRY_VERIFY(editor->discardAlert());
        }
        QTest::mouseClick(editor->revealButton(), Qt::LeftButton); // leaves a deferred focus request behind
        QPointer<ItemEditor> alive = editor;
        f.model->lock(true);
        QTRY_VERIFY(!alive);
        // Gives the focus request from the reveal click time to run after the sheet is gone. If it
        // still used the destroyed editor, this is where it would show.
        QTest::qWait(20);
        QVERIFY(!f.model->unlocked());
        QCOMPARE(f.onDisk().items.first().password, item.password);
    }
};

// Supplies main() with an application object and runs the private slots as tests. The .moc file
// included after it is needed because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_MAIN(ItemEditorTest)
#include "tst_item_editor.moc"
