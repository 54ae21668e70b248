// Renders the item editor and the category and type sheets in light and dark under a real X server into
// <build>/screenshots/*.png, for people to look at; checks that each picture was made and is not blank.
#include "AppFixture.h"
#include "ScreenshotKit.h"

#include "app/Palette.h"
#include "app/RootView.h"
#include "app/Typography.h"
#include "browser/CategoryDeletionView.h"
#include "browser/CategoryManagerView.h"
#include "browser/CategoryNameEditor.h"
#include "browser/ItemEditor.h"
#include "browser/NotesEditor.h"
#include "browser/TypeDeletionView.h"
#include "browser/TypeManagerView.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultDisk.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QTest>

Q_DECLARE_METATYPE(ItemKind)

namespace {

using ScreenshotKit::compose;

// An opened vault in a visible main window. The fixture is declared first and so destroyed last:
// the window and the root inside it go while the model they refer to still exists.
struct Scene {
    AppFixture f;
    QMainWindow main;
    RootView* root = nullptr;

    explicit Scene(const VaultContent& content)
    {
        // A constant salt, so that the key kept below fits each scene. A random one would leave
        // the second scene with a key that does not match its salt.
        const QByteArray salt(32, '\x42');
        // Derived once for the whole run: deriving with the full iteration count is slow on
        // purpose, and a scene is built for each picture test in each mode.
        static const QByteArray key = VaultCrypto::deriveKey(kPassword, salt, VaultCrypto::defaultIterations);
        openSealedVault(*f.model, f.vaultPath(), key, salt, content);
        // Created after the vault has been opened, so it starts out with the content in place.
        root = new RootView(*f.model);
        main.setCentralWidget(root);
        main.setWindowTitle(QStringLiteral("密码库"));
        main.resize(1120, 760);
        main.show();
        (void)QTest::qWaitForWindowExposed(&main, 30000);
        (void)ScreenshotKit::settle();
    }
};

// Builds an item with a new random id on each call. The kind goes in twice, as the enum value and
// as the raw value that names its type, so the two always agree.
VaultItem item(const QString& name, ItemKind kind, const QString& user, const QString& password, const QString& site,
               const QString& notes, const QString& category)
{
    return VaultItem(QUuid::createUuid(), name, user, password, site, notes, category, QString(), kind,
                     ItemKinds::rawValue(kind));
}

// The order of the items is part of the contract: editorForEachKind() picks them by index, 0
// login, 1 note, 2 Wi-Fi and 3 API.
VaultContent sampleVault()
{
    VaultContent content = AppModel::startingContent();
    // Two of the items below use this category, so the deletion sheet in categorySheets() is shown
    // for a category that is not empty.
    content.categories.append(QStringLiteral("家庭共享"));
    content.types.append(
        ItemType{QStringLiteral("7D4F8E0C-0000-4000-8000-000000000001"), QStringLiteral("服务器"), ItemKind::api});
    content.items = {
        item(QStringLiteral("Apple 账号"), ItemKind::login, QStringLiteral("lin.wei@icloud.com"),
             QStringLiteral("Zq7!mR2#pL"), QStringLiteral("appleid.apple.com"),
             QStringLiteral("双重认证绑定在工作手机上。"), QStringLiteral("个人生活")),
        item(QStringLiteral("体检记录"), ItemKind::note, {}, {}, {},
             QStringLiteral("2026 年体检：血压 118/76。\n复查时间：明年三月。\n医生建议每周运动三次。"),
             QStringLiteral("家庭共享")),
        item(QStringLiteral("家里 Wi-Fi"), ItemKind::wifi, QStringLiteral("Lin-Home-5G"),
             QStringLiteral("sunflower2026"), {}, {}, QStringLiteral("家庭共享")),
        item(QStringLiteral("GitHub 令牌"), ItemKind::api, QStringLiteral("lin-wei"), QStringLiteral("ghp_x81Kd92"),
             QStringLiteral("github.com"), QStringLiteral("仅用于 CI 发布。"), QStringLiteral("开发工具")),
        item(QStringLiteral("公司邮箱"), ItemKind::login, QStringLiteral("wei.lin@corvane.cn"), QStringLiteral("pw"),
             {}, {}, QStringLiteral("工作办公")),
    };
    return content;
}

} // namespace

// The modes are global data, so each test runs completely in one mode and then in the other. A
// test builds a Scene, opens a sheet, lets it settle and saves the composed picture.
class EditorScreenshots : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(ScreenshotKit::prepareApplication()); }

    // Rows added in initTestCase_data() are global in Qt Test: they repeat each test function, on
    // top of the function's own rows, and are read with QFETCH_GLOBAL.
    void initTestCase_data() { ScreenshotKit::addModeRows(); }
    // Runs before each test row, so the appearance is right before the Scene of that row is built.
    void init() { ScreenshotKit::applyGlobalMode(); }
    void cleanupTestCase() { Appearance::instance().setMode(QStringLiteral("light")); }

    // Each index refers to an item of sampleVault(); the name becomes the file name, so
    // "editor-wifi" in dark mode is saved as "editor-wifi-dark".
    void editorForEachKind_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::newRow("login") << 0 << "editor-login";
        QTest::newRow("note") << 1 << "editor-note";
        QTest::newRow("wifi") << 2 << "editor-wifi";
        QTest::newRow("api") << 3 << "editor-api";
    }
    void editorForEachKind()
    {
        QFETCH_GLOBAL(QString, mode);
        QFETCH(int, index);
        QFETCH(QString, name);
        Scene scene(sampleVault());
        const VaultItem target = scene.f.model->content().items.at(index);
        ItemEditor* editor = ItemEditor::present(*scene.f.model, target, &scene.main);
        QVERIFY(QTest::qWaitForWindowExposed(editor, 30000));
        // For the login the focus goes to the password field, so that one picture shows the field
        // as it looks in use.
        if (index == 0) editor->passwordField()->setFocus();
        QVERIFY(ScreenshotKit::settle());
        QVERIFY(ScreenshotKit::saveVaried(compose(&scene.main, {editor}), name + "-" + mode));
    }

    void newItemWithAnError()
    {
        QFETCH_GLOBAL(QString, mode);
        Scene scene(sampleVault());
        ItemEditor* editor = ItemEditor::present(*scene.f.model, scene.f.model->newItemDraft(), &scene.main);
        QVERIFY(QTest::qWaitForWindowExposed(editor, 30000));
        editor->nameField()->setFocus();
        for (const QChar c : QStringLiteral("新的项目")) {
            // QTest::keyClicks() passes characters through Latin-1 and would lose the Chinese
            // ones. Here each character travels as the text of a key event, which is what the line
            // edit inserts.
            QTest::sendKeyEvent(QTest::Press, editor->nameField(), Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, editor->nameField(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        // This category does not exist in the vault, so save() is refused and the editor stays
        // open with its message for the picture.
        editor->chooseCategory(QStringLiteral("已删除的分类"));
        editor->save();
        QCOMPARE(editor->editorError(),
                 std::optional<QString>(QStringLiteral("分类已删除或重命名，请重新选择所属分类。")));
        QVERIFY(ScreenshotKit::settle());
        QVERIFY(ScreenshotKit::saveVaried(compose(&scene.main, {editor}), "editor-new-error-" + mode));
    }

    void discardQuestion()
    {
        QFETCH_GLOBAL(QString, mode);
        Scene scene(sampleVault());
        const VaultItem target = scene.f.model->content().items.at(0);
        ItemEditor* editor = ItemEditor::present(*scene.f.model, target, &scene.main);
        QVERIFY(QTest::qWaitForWindowExposed(editor, 30000));
        // A real change is needed: with the item untouched there would be nothing to discard, and
        // Escape would have no reason to ask.
        QTest::keyClicks(editor->usernameField(), QStringLiteral(".cn"));
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(editor->discardAlert() && editor->discardAlert()->isVisible());
        QVERIFY(ScreenshotKit::settle());
        QImage image = compose(&scene.main, {editor});
        {
            // The block ends the painter before the image is saved.
            QPainter painter(&image);
            const QImage alert = editor->discardAlert()->grab().toImage();
            // The grab is in device pixels, and dividing by its ratio gives the size on screen:
            // 840 by 400 at ratio 2 becomes 420 by 200.
            const QSize size = alert.size() / alert.devicePixelRatio();
            // A light veil over everything, painted before the alert so that the alert itself
            // stays bright.
            painter.fillRect(image.rect(), QColor(0, 0, 0, 30));
            // Centred across and 120 below the top: in an image 1120 wide, an alert of 420 starts
            // at x = 350.
            painter.drawImage(QRect(QPoint((image.width() / image.devicePixelRatio() - size.width()) / 2, 120), size),
                              alert);
        }
        QVERIFY(ScreenshotKit::saveVaried(image, "editor-discard-" + mode));
        // Ends the open question before the scene and its windows are destroyed.
        editor->discardAlert()->done(0);
    }

    void categorySheets()
    {
        QFETCH_GLOBAL(QString, mode);
        Scene scene(sampleVault());
        CategoryManagerView* manager = CategoryManagerView::present(*scene.f.model, &scene.main);
        QVERIFY(QTest::qWaitForWindowExposed(manager, 30000));
        QVERIFY(ScreenshotKit::settle());
        QVERIFY(ScreenshotKit::saveVaried(compose(&scene.main, {manager}), "category-manager-" + mode));

        manager->edit(CategoryNameRequest{QUuid::createUuid(), QStringLiteral("家庭共享")});
        QVERIFY(QTest::qWaitForWindowExposed(manager->nameEditor(), 30000));
        // The sample items already use this name as a category, so the rename runs into an
        // existing one. The picture needs the name editor to be still open after save().
        manager->nameEditor()->nameField()->setText(QStringLiteral("工作办公"));
        manager->nameEditor()->save();
        QVERIFY(ScreenshotKit::settle());
        QVERIFY(
            ScreenshotKit::saveVaried(compose(&scene.main, {manager, manager->nameEditor()}), "category-name-" + mode));
        // Closed before the deletion sheet opens, so that just one sheet lies on top of the
        // manager.
        manager->nameEditor()->close();

        // Asks for the removal, which brings up the deletion sheet; it is never confirmed here.
        manager->remove(CategoryDeleteRequest{QStringLiteral("家庭共享")});
        QVERIFY(QTest::qWaitForWindowExposed(manager->deletionView(), 30000));
        QVERIFY(ScreenshotKit::settle());
        QVERIFY(ScreenshotKit::saveVaried(compose(&scene.main, {manager, manager->deletionView()}),
                                          "category-deletion-" + mode));
    }

    void typeSheets()
    {
        QFETCH_GLOBAL(QString, mode);
        Scene scene(sampleVault());
        TypeManagerView* manager = TypeManagerView::present(*scene.f.model, &scene.main);
        QVERIFY(QTest::qWaitForWindowExposed(manager, 30000));
        // Fills in a name so that the picture shows the field in use; no type is added.
        manager->nameField()->setText(QStringLiteral("工作账号"));
        QVERIFY(ScreenshotKit::settle());
        QVERIFY(ScreenshotKit::saveVaried(compose(&scene.main, {manager}), "type-manager-" + mode));

        // Index 2 needs at least three types in the vault, since at() does not allow an index out
        // of range.
        manager->remove(scene.f.model->content().types.at(2));
        QVERIFY(QTest::qWaitForWindowExposed(manager->deletionView(), 30000));
        QVERIFY(ScreenshotKit::settle());
        QVERIFY(ScreenshotKit::saveVaried(compose(&scene.main, {manager, manager->deletionView()}),
                                          "type-deletion-" + mode));
    }
};

QTEST_MAIN(EditorScreenshots)
#include "tst_editor_screenshots.moc"
