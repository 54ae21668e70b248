// The item editor's window closed through the window system, as a window manager does when the title bar's
// close button is clicked: with changes it asks first, without changes it closes. Runs on a real X server.
#include "AppFixture.h"
#include "XAtom.h"

#include "browser/ItemEditor.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultDisk.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <xcb/xcb.h>

namespace {

// Sends WM_DELETE_WINDOW to a top-level window from a connection of our own, like a window manager.
bool askToClose(QWidget* window)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->winId());
    event.type = xAtom(c, "WM_PROTOCOLS");
    event.data.data32[0] = xAtom(c, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // A round trip: the server has handled the request before the connection goes.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return true;
}

struct Scene {
    AppFixture f;
    QMainWindow main;
    VaultItem item = VaultItem(QUuid::createUuid(), QStringLiteral("邮箱"), QStringLiteral("me"), QStringLiteral("pw"),
                               {}, {}, QStringLiteral("个人生活"), {}, ItemKind::login, std::nullopt);
    Scene()
    {
        VaultContent content = AppModel::startingContent();
        content.items = {item};
        const QByteArray salt(32, '\x42');
        static const QByteArray key = VaultCrypto::deriveKey(kPassword, salt, VaultCrypto::defaultIterations);
        const QByteArray bytes
            = VaultCrypto::seal(content, key, QUuid::createUuid(), VaultCrypto::defaultIterations, salt);
        VaultDisk(f.vaultPath()).write(bytes, false);
        f.model->adoptVault(key, VaultCrypto::decodeEnvelope(bytes), content);
        main.resize(900, 700);
        main.show();
        (void)QTest::qWaitForWindowExposed(&main, 30000);
    }
};

} // namespace

class SheetWindowClose : public QObject {
    Q_OBJECT

private slots:
    void closeWithoutChangesCloses()
    {
        Scene scene;
        ItemEditor* editor = ItemEditor::present(*scene.f.model, scene.item, &scene.main);
        QVERIFY(QTest::qWaitForWindowExposed(editor, 30000));
        QTest::qWait(50);
        QPointer<ItemEditor> alive = editor;
        QVERIFY(askToClose(editor));
        QTRY_VERIFY_WITH_TIMEOUT(!alive, 20000);
    }

    void closeWithChangesAsksFirst()
    {
        Scene scene;
        ItemEditor* editor = ItemEditor::present(*scene.f.model, scene.item, &scene.main);
        QVERIFY(QTest::qWaitForWindowExposed(editor, 30000));
        QTest::qWait(50);
        QTest::keyClicks(editor->passwordField(), QStringLiteral("x"));
        QVERIFY(editor->changed());
        QVERIFY(askToClose(editor));
        QTRY_VERIFY_WITH_TIMEOUT(editor->discardAlert() && editor->discardAlert()->isVisible(), 20000);
        QVERIFY(editor->isVisible());

        QPointer<ItemEditor> alive = editor;
        QTest::mouseClick(editor->discardAlert()->findChild<QPushButton*>(QStringLiteral("discardChanges")),
                          Qt::LeftButton);
        QTRY_VERIFY(!alive);
        QCOMPARE(scene.f.model->content().items.first().password, QStringLiteral("pw"));
    }
};

QTEST_MAIN(SheetWindowClose)
#include "tst_sheet_window_close.moc"
