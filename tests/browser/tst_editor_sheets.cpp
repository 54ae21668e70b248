// The vault window with the application's sheets: the toolbar, the sidebar's category menu and the managers
// open the editor and the category and type sheets, and closing them resets the window's state.
#include "EditorFixture.h"

#include "browser/CategoryDeletionView.h"
#include "browser/CategoryManagerView.h"
#include "browser/CategoryNameEditor.h"
#include "browser/EditorSheets.h"
#include "browser/ItemEditor.h"
#include "browser/TypeDeletionView.h"
#include "browser/TypeManagerView.h"
#include "browser/VaultSidebar.h"
#include "browser/VaultView.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace {

// The editor fixture with a VaultView as the central widget of its window. The main window takes
// ownership of the view, so the raw pointer here never deletes it. The destructor body runs before
// the base class is torn down, so the sheets are already gone when the fixture goes.
struct Window : EditorFixture {
    VaultView* view = nullptr;
    explicit Window(const VaultContent& content = AppModel::startingContent())
        : EditorFixture(content)
    {
        // The sheets are set through a static function and shared by all vault views in the
        // process, so they are set before the view is built and emptied again in the destructor;
        // otherwise one test's sheets would still be there in the next.
        VaultView::setSheets(EditorSheets::all());
        view = new VaultView(*model);
        window.setCentralWidget(view);
        QCoreApplication::processEvents();
    }
    ~Window() { VaultView::setSheets({}); }

    // Looks the entry up by object name, so the visible wording of the menu can change without
    // breaking the tests. Without a match it returns null, which callers check before they ask
    // isEnabled().
    QAction* sidebarEntry(const QString& category, const QString& identifier)
    {
        QMenu* menu = view->sidebar()->categoryMenu(category, view);
        for (QAction* action : menu->actions())
            if (action->objectName() == identifier) return action;
        return nullptr;
    }
};

} // namespace

class EditorSheetsTest : public QObject {
    Q_OBJECT

private slots:
    // Fixes the default locale before the first test, so that code using the default QLocale does
    // not depend on the machine's language.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }

    void theNewItemButtonOpensTheEditor()
    {
        Window w;
        QTest::mouseClick(w.view->newItemButton(), Qt::LeftButton);
        auto* editor = qobject_cast<ItemEditor*>(w.view->presentedSheet());
        // The cast gives null both when no sheet is shown and when it is of another class, so this
        // one check covers the two cases.
        QVERIFY(editor);
        QVERIFY(QTest::qWaitForWindowExposed(editor, 30000));
        QCOMPARE(editor->titleLabel()->text(), QStringLiteral("新建项目"));
        typeText(editor->nameField(), QStringLiteral("新项目"));
        editor->save();
        // Closing may finish only after save() has returned, so the state is polled while events
        // keep running.
        QTRY_VERIFY(!w.view->editing());
        QCOMPARE(w.model->content().items.size(), 1);
    }

    void renamingFromTheSidebarMovesTheFilter()
    {
        Window w(contentWithItems({sampleItem(QStringLiteral("a"), ItemKind::login, QStringLiteral("工作办公"))}));
        // The category to be renamed is also the active filter; only then can the test see the
        // filter follow the new name.
        w.model->selectFilter(QStringLiteral("工作办公"));
        QAction* rename = w.sidebarEntry(QStringLiteral("工作办公"), QStringLiteral("renameCategory"));
        QVERIFY(rename && rename->isEnabled());
        rename->trigger();
        auto* editor = qobject_cast<CategoryNameEditor*>(w.view->presentedSheet());
        QVERIFY(editor);
        QVERIFY(QTest::qWaitForWindowExposed(editor, 30000));
        QCOMPARE(editor->original(), std::optional<QString>(QStringLiteral("工作办公")));
        QCOMPARE(editor->name(), QStringLiteral("工作办公"));
        editor->nameField()->setText(QStringLiteral("公司"));
        QTest::keyClick(editor->nameField(), Qt::Key_Return);
        QTRY_VERIFY(!w.view->renamingCategory());
        QCOMPARE(w.model->filter(), QStringLiteral("公司"));
        QCOMPARE(w.model->content().items.first().category, QStringLiteral("公司"));
    }

    void deletingFromTheSidebarMovesItems()
    {
        Window w(contentWithItems({sampleItem(QStringLiteral("a"), ItemKind::login, QStringLiteral("工作办公"))}));
        QAction* remove = w.sidebarEntry(QStringLiteral("工作办公"), QStringLiteral("deleteCategory"));
        QVERIFY(remove && remove->isEnabled());
        remove->trigger();
        auto* sheet = qobject_cast<CategoryDeletionView*>(w.view->presentedSheet());
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet, 30000));
        // The replacement is already chosen when the sheet opens. The test confirms without
        // touching it, so the item must end up in this category.
        QCOMPARE(sheet->replacement(), QStringLiteral("未分类"));
        sheet->confirmDelete();
        QTRY_VERIFY(!w.view->deletingCategory());
        QCOMPARE(w.model->content().items.first().category, QStringLiteral("未分类"));
    }

    void managersOpenAndClose()
    {
        Window w;
        w.view->setShowCategories(true);
        auto* categories = qobject_cast<CategoryManagerView*>(w.view->presentedSheet());
        QVERIFY(categories);
        QVERIFY(QTest::qWaitForWindowExposed(categories, 30000));
        QTest::mouseClick(categories->doneButton(), Qt::LeftButton);
        // The first manager must be reported closed before the second opens, as both are read
        // through the same presentedSheet().
        QTRY_VERIFY(!w.view->showCategories());

        w.view->setShowTypes(true);
        auto* types = qobject_cast<TypeManagerView*>(w.view->presentedSheet());
        QVERIFY(types);
        QVERIFY(QTest::qWaitForWindowExposed(types, 30000));
        QTest::mouseClick(types->doneButton(), Qt::LeftButton);
        QTRY_VERIFY(!w.view->showTypes());
    }

    void lockingWithASheetOpenLeavesNothingBehind()
    {
        Window w(contentWithItems({sampleItem(QStringLiteral("a"))}));
        w.view->setEditing(w.model->content().items.first());
        // A QPointer turns null when its dialog is destroyed, which is how the end of the test
        // sees that the sheet went with the view.
        QPointer<QDialog> sheet = w.view->presentedSheet();
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet, 30000));
        typeText(qobject_cast<ItemEditor*>(sheet.data())->passwordField(), QStringLiteral("x"));
        // The guarded pointer also covers a view that is gone after the lock: deleting null does
        // nothing. From here on w.view must not be used; the destructor of Window only calls a
        // static function.
        QPointer<VaultView> view = w.view;
        w.model->lock(true);
        delete view.data(); // the root view replaces the vault window at a lock
        QTRY_VERIFY(!sheet);
        // Gives events still queued by the deleted view or its sheet time to run inside this test.
        QTest::qWait(20);
    }
};

QTEST_MAIN(EditorSheetsTest)
#include "tst_editor_sheets.moc"
