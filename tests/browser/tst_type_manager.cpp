// The item-type manager and its deletion sheet, and the navigation wrapper the manager sheets share.
#include "EditorFixture.h"

// Lets ItemKind be stored in a QVariant, which the data-driven tests need for their ItemKind
// column. It stands ahead of the code that uses the type this way, because a specialisation must
// be declared before its first use.
Q_DECLARE_METATYPE(ItemKind)

#include "app/Palette.h"
#include "app/RootView.h"
#include "browser/SheetNavigation.h"
#include "browser/TypeDeletionView.h"
#include "browser/TypeManagerView.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace {

// The alert's text and the sheet's stored error are both compared with this one string, since each
// refused name, whatever the cause, gives the same message.
const QString kTypeRule = QStringLiteral("类型名称须为 1 至 30 个字符，且不能与已有类型或分类重名。");

// The null check comes first so that a sheet that was never created fails the test instead of
// crashing it. Waiting for exposure, for up to 30 seconds, matters because sizes and mouse clicks
// are only dependable once the window is on screen.
template <typename Sheet> bool shown(Sheet* sheet)
{
    return sheet && QTest::qWaitForWindowExposed(sheet, 30000);
}

// Setting the index from code does not emit activated(), which Qt reserves for a choice made by
// the user, so the signal is sent by hand. The text must be in the box: findText() gives -1
// otherwise, and that would clear the choice.
void choose(QComboBox* box, const QString& text)
{
    const int index = box->findText(text);
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Returns an empty string when no type has the name, which the deletion test uses as proof that
// the type is gone. Names are compared exactly, including case.
QString typeID(const AppModel& model, const QString& name)
{
    for (const ItemType& t : model.content().types)
        if (t.name == name) return t.id;
    return {};
}

} // namespace

// Managers and deletion sheets opened with present() live on the heap and delete themselves after
// closing, so tests watch them through QPointer and wait for it to turn null. Managers built on
// the stack are never shown and end with the test, before the fixture whose model they use.
class TypeManagerTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test. Locale-dependent text then comes out the same whatever
    // language the machine is set to.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }

    void listsEveryTypeWithItsCount()
    {
        VaultItem trashed = sampleItem(QStringLiteral("旧"), ItemKind::wifi);
        // Having any value here puts the item in the trash; the number itself plays no part in
        // this test.
        trashed.deletedAt = 3.0;
        EditorFixture f(contentWithItems({sampleItem(QStringLiteral("家"), ItemKind::wifi), trashed,
                                          sampleItem(QStringLiteral("公司"), ItemKind::wifi)}));
        TypeManagerView* manager = TypeManagerView::present(*f.model, &f.window);
        QVERIFY(shown(manager));
        QCOMPARE(manager->size(), QSize(560, 640));
        QCOMPARE(manager->navigation()->title(), QStringLiteral("项目类型"));
        QCOMPARE(manager->listedTypes(), (QStringList{"登录账号", "安全笔记", "Wi-Fi", "API 密钥"}));
        // Two live items and one in the trash make 3. The manager counts trashed items because
        // deleting a type has to move those as well, unlike the sidebar's type rows, which leave
        // them out.
        QCOMPARE(manager->countText(QStringLiteral("Wi-Fi")), QStringLiteral("3 个项目 · Wi-Fi格式"));
        QCOMPARE(manager->countText(QStringLiteral("登录账号")), QStringLiteral("0 个项目 · 登录账号格式"));
        QCOMPARE(manager->deleteButton(QStringLiteral("Wi-Fi"))->accessibleName(), QStringLiteral("删除类型：Wi-Fi"));
        QVERIFY(manager->deleteButton(QStringLiteral("登录账号"))->isEnabled());
        QPointer<TypeManagerView> alive = manager;
        QTest::mouseClick(manager->doneButton(), Qt::LeftButton);
        // The sheet is deleted through the event loop after the click, so the test has to keep
        // processing events until the pointer clears.
        QTRY_VERIFY(!alive);
    }

    void addsATypeKeepingTheKind()
    {
        EditorFixture f;
        TypeManagerView* manager = TypeManagerView::present(*f.model, &f.window);
        QVERIFY(shown(manager));
        QVERIFY(!manager->addButton()->isEnabled());
        // Two spaces are not a name, so the button stays disabled. They remain in the field, and
        // the next typing is appended to them.
        typeText(manager->nameField(), QStringLiteral("  "));
        QVERIFY(!manager->addButton()->isEnabled());
        typeText(manager->nameField(), QStringLiteral("服务器 "));
        QVERIFY(manager->addButton()->isEnabled());
        manager->setKind(ItemKind::api);
        QTest::mouseClick(manager->addButton(), Qt::LeftButton);
        // Until the file is written the button says so and the name takes no typing.
        QVERIFY(manager->adding());
        QCOMPARE(manager->addButton()->text(), QStringLiteral("正在添加…"));
        QVERIFY(!manager->addButton()->isEnabled());
        QVERIFY(manager->nameField()->isReadOnly());
        // The field still holds the raw text with its two leading spaces and one trailing space
        // during the write. The stored name checked further down is trimmed to 服务器.
        QCOMPARE(manager->nameField()->text(), QStringLiteral("  服务器 "));
        QTRY_VERIFY(!manager->adding());
        QCOMPARE(manager->addButton()->text(), QStringLiteral("添加类型"));
        QVERIFY(!manager->nameField()->isReadOnly());
        QCOMPARE(manager->nameField()->text(), QString());

        const ItemType added = f.model->content().types.last();
        QCOMPARE(added.name, QStringLiteral("服务器"));
        QCOMPARE(added.kind, ItemKind::api);
        // A type made by the user gets a UUID as its id, whereas the built-in ones use their name.
        // fromString() yields a null UUID for text it cannot parse, so this rejects an id copied
        // from the name.
        QVERIFY(!QUuid::fromString(added.id).isNull());
        QCOMPARE(f.onDisk().types.last().name, QStringLiteral("服务器"));
        // listedTypes() returns ids, not titles. For built-in types the two look alike, which is
        // why other tests can compare it with plain names.
        QCOMPARE(manager->listedTypes().last(), added.id);
        QCOMPARE(manager->countText(added.id), QStringLiteral("0 个项目 · API 密钥格式"));
        QCOMPARE(manager->nameField()->text(), QString());
        // Only the name is emptied after an addition. The kind stays at api and does not return to
        // a default.
        QCOMPARE(manager->kind(), ItemKind::api);
        QVERIFY(!manager->addButton()->isEnabled());
        QVERIFY(!manager->errorAlert());
        QCOMPARE(f.model->notice(), std::optional<QString>(QStringLiteral("已添加项目类型")));
    }

    void theDisabledAddButtonLooksDisabled()
    {
        EditorFixture f;
        TypeManagerView* manager = TypeManagerView::present(*f.model, &f.window);
        QVERIFY(shown(manager));
        // Renders the button and counts pixels whose red, green and blue each lie less than 24
        // from the accent colour. For an accent value of 100 that accepts 77 to 123, which leaves
        // room for slight shading and smoothed edges.
        const auto accentPixels = [](QWidget* button) {
            const QImage image = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            const QColor accent = Palette::accent();
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (qAbs(c.red() - accent.red()) < 24 && qAbs(c.green() - accent.green()) < 24 &&
                        qAbs(c.blue() - accent.blue()) < 24)
                        ++count;
                }
            return count;
        };
        QVERIFY(!manager->addButton()->isEnabled());
        // No pixel at all may come near the accent while disabled. Once enabled more than 10 must,
        // so the pair fails both for a button that always looks active and for one that never
        // does.
        QCOMPARE(accentPixels(manager->addButton()), 0);
        typeText(manager->nameField(), QStringLiteral("srv"));
        QVERIFY(manager->addButton()->isEnabled());
        QVERIFY(accentPixels(manager->addButton()) > 10);
    }

    void aRefusedNameRaisesTheSheetsOwnAlert_data()
    {
        QTest::addColumn<QString>("name");
        // Differs from the built-in Wi-Fi only in case, so type names are compared with each other
        // without regard to case.
        QTest::newRow("type in other case") << "wi-fi";
        QTest::newRow("category name") << "工作办公";
        QTest::newRow("uncategorised") << "未分类";
        QTest::newRow("all items") << "全部项目";
        // One character above the limit of 30. The character needs a single QChar, so the string's
        // length and its number of characters agree.
        QTest::newRow("31 characters") << QString(31, QChar(0x4E00));
    }
    void aRefusedNameRaisesTheSheetsOwnAlert()
    {
        QFETCH(QString, name);
        EditorFixture f;
        RootView root(*f.model);
        // The main window takes ownership of its central widget, but this one lives on the stack.
        // It is taken out again at the end of the test so that the window never gets to delete it.
        f.window.setCentralWidget(&root);
        TypeManagerView* manager = TypeManagerView::present(*f.model, &f.window);
        QVERIFY(shown(manager));
        manager->nameField()->setText(name);
        manager->addType();
        QVERIFY(manager->errorAlert());
        QTRY_VERIFY(manager->errorAlert()->isVisible());
        QCOMPARE(manager->errorAlert()->windowTitle(), QStringLiteral("未能添加类型"));
        QCOMPARE(manager->errorAlert()->informativeText(), kTypeRule);
        QCOMPARE(manager->localError(), std::optional<QString>(kTypeRule));
        // The refused name stays in the field, so the user can correct it instead of typing it
        // again.
        QCOMPARE(manager->nameField()->text(), name);
        QCOMPARE(f.model->content().types.size(), 4);
        // The refusal is kept in the sheet and not in the model. The root view has an alert of its
        // own, and a model error could bring up a second message for the same mistake.
        QCOMPARE(f.model->error(), std::nullopt);
        // Gives the event loop time to bring up the root view's alert if one were pending;
        // checking at once could pass too early.
        QTest::qWait(20);
        QVERIFY(!root.errorAlert() || !root.errorAlert()->isVisible());
        manager->errorAlert()->buttons().first()->click();
        QTRY_VERIFY(!manager->errorAlert());
        // Closing the alert must clear the stored error along with it, or the sheet would still
        // report a refusal the user has already dismissed.
        QVERIFY(!manager->localError());
        f.window.takeCentralWidget();
    }

    void aCategoryNameInAnotherCaseIsAllowed()
    {
        EditorFixture f;
        // Type names clash regardless of case, but a category clashes only when spelled the same:
        // "Server" as a category leaves "server" free as a type.
        QVERIFY(f.model->addCategory(QStringLiteral("Server")));
        TypeManagerView manager(*f.model, &f.window);
        manager.nameField()->setText(QStringLiteral("server"));
        manager.addType();
        QTRY_VERIFY(!manager.adding());
        QVERIFY(!manager.errorAlert());
        QCOMPARE(f.model->content().types.last().name, QStringLiteral("server"));
    }

    void deleteIsDisabledAtOneType()
    {
        VaultContent content = AppModel::startingContent();
        content.types = {ItemType::defaults().first()};
        EditorFixture f(content);
        TypeManagerView manager(*f.model, &f.window);
        QCOMPARE(manager.listedTypes(), QStringList{"登录账号"});
        QVERIFY(!manager.deleteButton(QStringLiteral("登录账号"))->isEnabled());
    }

    void deletingMigratesItemsToTheChosenType_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<ItemKind>("kind");
        // The destination text serves as picker label, type id and filter value in the test below.
        // That works only because the built-in types use their name as id.
        QTest::newRow("first other type") << "登录账号" << ItemKind::login;
        QTest::newRow("chosen type") << "API 密钥" << ItemKind::api;
    }
    void deletingMigratesItemsToTheChosenType()
    {
        QFETCH(QString, destination);
        QFETCH(ItemKind, kind);
        VaultItem trashed = sampleItem(QStringLiteral("旧"), ItemKind::wifi);
        trashed.deletedAt = 3.0;
        const VaultItem live = sampleItem(QStringLiteral("家"), ItemKind::wifi);
        EditorFixture f(contentWithItems({live, trashed}));
        // Filters by the type about to be deleted, so the filter would point at nothing afterwards
        // unless the deletion moves it to the destination.
        f.model->selectFilter(QStringLiteral("Wi-Fi"));
        TypeManagerView* manager = TypeManagerView::present(*f.model, &f.window);
        QVERIFY(shown(manager));
        QTest::mouseClick(manager->deleteButton(QStringLiteral("Wi-Fi")), Qt::LeftButton);
        TypeDeletionView* sheet = manager->deletionView();
        QVERIFY(shown(sheet));
        QCOMPARE(sheet->size(), QSize(480, 340));
        QCOMPARE(sheet->explanationLabel()->text(),
                 QStringLiteral("此类型包含 2 个项目（含回收站）。请选择迁移目标，资料将完整保留。"));
        QVERIFY(!sheet->noteLabel()->isVisibleTo(sheet));
        QCOMPARE(sheet->confirmButton()->text(), QStringLiteral("迁移项目并删除类型"));
        QCOMPARE(sheet->replacementPicker()->currentText(), QStringLiteral("登录账号"));
        // The vault has four types and the one being deleted is not offered, which leaves three.
        QCOMPARE(sheet->replacementPicker()->count(), 3);

        choose(sheet->replacementPicker(), destination);
        QPointer<TypeDeletionView> alive = sheet;
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(!alive);
        QCOMPARE(typeID(*f.model, QStringLiteral("Wi-Fi")), QString());
        // Covers the trashed item as well as the live one. Both the type id and the kind have to
        // change; an item with a new id and the old kind would no longer match its type.
        for (const VaultItem& item : f.model->content().items) {
            QCOMPARE(item.typeID, std::optional<QString>(destination));
            QCOMPARE(item.kind, kind);
        }
        QCOMPARE(f.onDisk().types.size(), 3);
        QCOMPARE(f.model->filter(), destination);
        QVERIFY(!manager->listedTypes().contains(QStringLiteral("Wi-Fi")));
    }

    void aTypeWithoutItemsIsDeletedDirectly()
    {
        EditorFixture f;
        f.model->selectFilter(QStringLiteral("API 密钥"));
        const ItemType api = f.model->content().types.last();
        TypeDeletionView* sheet = TypeDeletionView::present(*f.model, api, &f.window);
        QVERIFY(shown(sheet));
        QVERIFY(sheet->noteLabel()->isVisibleTo(sheet));
        QCOMPARE(sheet->noteLabel()->text(), QStringLiteral("此类型没有项目，可以直接删除。"));
        QVERIFY(!sheet->replacementRow()->isVisibleTo(sheet));
        QCOMPARE(sheet->confirmButton()->text(), QStringLiteral("删除类型"));
        // The picker is hidden because there is nothing to move, yet a destination is still
        // preselected: the first type other than the one being deleted.
        QCOMPARE(sheet->replacementID(), QStringLiteral("登录账号"));
        QPointer<TypeDeletionView> alive = sheet;
        sheet->confirmDelete();
        QTRY_VERIFY(!alive);
        // The first other type was still passed as the destination, so the filter follows it.
        QCOMPARE(f.model->filter(), QStringLiteral("登录账号"));
    }

    void theChosenTypeSurvivesVaultChanges()
    {
        const VaultItem item = sampleItem(QStringLiteral("家"), ItemKind::wifi);
        EditorFixture f(contentWithItems({item}));
        // Index 2 is Wi-Fi in the built-in order 登录账号, 安全笔记, Wi-Fi, API 密钥.
        const ItemType wifi = f.model->content().types.at(2);
        TypeDeletionView* sheet = TypeDeletionView::present(*f.model, wifi, &f.window);
        QVERIFY(shown(sheet));
        // Picks something other than the preselected 登录账号. A picker that fell back to its default
        // after the change below would otherwise go unnoticed.
        choose(sheet->replacementPicker(), QStringLiteral("API 密钥"));

        VaultContent changed = f.model->content();
        // Inserting at the front shifts the existing types by one, taking API 密钥 from position 3
        // to 4 in the content. The choice must follow the type and not its old position.
        changed.types.prepend(
            ItemType{QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("新类型"), ItemKind::note});
        f.model->replaceContent(changed);
        QCOMPARE(sheet->replacementPicker()->currentText(), QStringLiteral("API 密钥"));

        QVERIFY(f.model->deleteType(QStringLiteral("API 密钥"), QStringLiteral("登录账号")));
        // When the chosen type itself disappears, the picker shows no choice at all. Selecting a
        // neighbour instead would let the user confirm a destination they never picked.
        QCOMPARE(sheet->replacementPicker()->currentIndex(), -1);
        sheet->confirmDelete();
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->localError(), std::optional<QString>(QStringLiteral("请先选择已有项目要迁移到的类型。")));
        QVERIFY(sheet->errorLabel()->isVisibleTo(sheet));
        // The refused confirmation must leave the item untouched, and the model reports no error
        // since the sheet stopped the request itself.
        QCOMPARE(f.stored(item.id)->kind, ItemKind::wifi);
        QCOMPARE(f.model->error(), std::nullopt);

        choose(sheet->replacementPicker(), QStringLiteral("新类型"));
        QPointer<TypeDeletionView> alive = sheet;
        sheet->confirmDelete();
        QTRY_VERIFY(!alive);
        QCOMPARE(f.stored(item.id)->kind, ItemKind::note);
    }

    void theLastTypeIsNeverDeleted()
    {
        VaultContent content = AppModel::startingContent();
        content.types = {ItemType::defaults().at(0), ItemType::defaults().at(1)};
        EditorFixture f(content);
        TypeDeletionView* sheet = TypeDeletionView::present(*f.model, content.types.at(0), &f.window);
        QVERIFY(shown(sheet));
        // Deletes the other type while the sheet is already open. It has no items, so no
        // destination is needed, and the sheet's own type is now the last one left when the user
        // confirms.
        QVERIFY(f.model->deleteType(QStringLiteral("安全笔记"), std::nullopt));
        sheet->confirmDelete();
        QCOMPARE(sheet->localError(), std::optional<QString>(QStringLiteral("请至少保留一种项目类型。")));
        QCOMPARE(f.model->content().types.size(), 1);
    }

    // A lock asked for while a type is added waits for the write, then closes the sheet.
    void aLockDuringAnAdditionClosesTheSheetAfterTheWrite()
    {
        EditorFixture f;
        TypeManagerView* manager = TypeManagerView::present(*f.model, &f.window);
        QVERIFY(shown(manager));
        manager->nameField()->setText(QStringLiteral("服务器"));
        manager->addType();
        QVERIFY(manager->adding());
        QPointer<TypeManagerView> alive = manager;
        f.model->lock(true);
        // Checked directly after the lock request, while the write is still pending: the sheet
        // must not vanish before the addition is finished.
        QVERIFY(manager->isVisible());
        QTRY_VERIFY(!alive);
        QVERIFY(!f.model->unlocked());
        // Reads the file and not the model, which is locked by now. The new type must have been
        // saved before the lock took effect.
        QCOMPARE(f.onDisk().types.last().name, QStringLiteral("服务器"));
    }

    void lockingClosesEverySheet()
    {
        EditorFixture f;
        TypeManagerView* manager = TypeManagerView::present(*f.model, &f.window);
        QVERIFY(shown(manager));
        manager->nameField()->setText(QStringLiteral("wi-fi"));
        manager->addType();
        QVERIFY(manager->errorAlert());
        // Opens the deletion sheet on top of a manager that already shows its alert, so three
        // windows are open when the lock comes.
        manager->remove(f.model->content().types.first());
        QVERIFY(shown(manager->deletionView()));
        QPointer<TypeManagerView> aliveManager = manager;
        QPointer<TypeDeletionView> aliveSheet = manager->deletionView();
        QPointer<QMessageBox> aliveAlert = manager->errorAlert();
        f.model->lock(true);
        QTRY_VERIFY(!aliveManager && !aliveSheet && !aliveAlert);
        QTest::qWait(20);
        // Still the four starting types: closing by lock must count as neither confirming the
        // deletion nor adding the refused name.
        QCOMPARE(f.onDisk().types.size(), 4);
    }

    void navigationWrapsOnlyWhenNotEmbedded_data()
    {
        QTest::addColumn<bool>("embedded");
        QTest::newRow("standalone") << false;
        QTest::newRow("embedded") << true;
    }
    void navigationWrapsOnlyWhenNotEmbedded()
    {
        QFETCH(bool, embedded);
        // Created without a parent. The navigation adopts it, as the parent check below confirms,
        // and so deletes it at the end of the scope.
        auto* content = new QWidget;
        SheetNavigation navigation(embedded, content);
        navigation.setTitle(QStringLiteral("项目类型"));
        auto* done = new QPushButton(QStringLiteral("完成"));
        navigation.setConfirmationAction(done);
        QCOMPARE(navigation.content(), content);
        QCOMPARE(content->parentWidget(), &navigation);
        QCOMPARE(navigation.bar() != nullptr, !embedded);
        QCOMPARE(navigation.confirmationAction(), done);
        // Embedded, the host places the action; standalone, it sits in the sheet's own bar.
        QCOMPARE(done->parentWidget() != nullptr, !embedded);
        // In the embedded case no host is there to adopt the button, so the test must delete it.
        // In the standalone case the bar's side owns it, and deleting it here is not needed.
        if (embedded)
            delete done;
        else
            QCOMPARE(navigation.bar()->findChild<QLabel*>(QStringLiteral("sheetTitle"))->text(),
                     QStringLiteral("项目类型"));
    }
};

QTEST_MAIN(TypeManagerTest)
#include "tst_type_manager.moc"
