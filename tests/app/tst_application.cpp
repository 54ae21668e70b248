#include "AppFixture.h"

#include "app/AppNotificationCenter.h"
#include "app/OrvessaApplication.h"
#include "app/RootView.h"
#include "app/SystemPorts.h"
#include "browser/EditorSheets.h"
#include "browser/ItemEditor.h"
#include "browser/VaultView.h"
#include "platform/SystemBiometricClient.h"
#include "platform/SystemClipboard.h"
#include "settings/SettingsWindowRoot.h"
#include "sync/CouchVaultTransport.h"
#include "sync/VaultSyncController.h"
#include "vault/VaultCrypto.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A stand-in for the vault browser: a search field that can hold the focus.
QWidget* browserWithSearchField(AppModel&)
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    auto* search = new QLineEdit;
    // The shortcut test finds the field by this object name.
    search->setObjectName(QStringLiteral("vaultSearch"));
    layout->addWidget(search);
    layout->addStretch(1);
    return view;
}

// A stand-in for the About window's content (the real one needs the software update).
QWidget* aboutContent()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("aboutContent"));
    content->resize(480, 330);
    return content;
}

// Owns the fixture and the application built on its model. The fixture is declared first and so
// destroyed last: the temporary folder and the sync pointer's storage outlive the application.
// Once the model is moved out, the fixture's own model pointer is null, so tests must use model()
// here and not the fixture's createVault or unlock.
struct App {
    AppFixture fixture;
    std::unique_ptr<OrvessaApplication> app;
    App()
    {
        // The application owns its session; the fixture keeps a pointer for the test.
        app = std::make_unique<OrvessaApplication>(std::move(fixture.model));
        // Can still be replaced after start, as the test with no registered parts does.
        app->setAboutContent(aboutContent);
        app->start();
    }
    AppModel& model() { return app->model(); }
    // Looks the window up on each call, because closing the main window removes it and reopening
    // brings one back; a stored pointer could dangle.
    QWidget* main() { return app->windows().window(QStringLiteral("main")); }
    // Leaves the vault unlocked, unlike the fixture's createVault. It waits for the unlocked state
    // alone, so a failed creation is reported as false only after the full 60 seconds.
    bool createAndUnlock()
    {
        QCoro::Task<> task = model().createVault(kPassword, kPassword);
        Q_UNUSED(task);
        return QTest::qWaitFor([this] { return model().unlocked(); }, 60000);
    }
};

} // namespace

// Checks the application's commands, windows, tray and quitting against a real session. Static
// factories and the notification singleton are shared by the tests, so anything a test changes
// beyond what cleanup() resets has to be put back by that test. The order of the slots matters,
// since the last one ends the event loop.
class ApplicationBehaviour : public QObject {
    Q_OBJECT

private slots:
    // Pool threads that derived keys end here, so their per-thread crypto state is released.
    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(); }

    // Qt Test calls this before each test function and each data row, so the factories are in
    // place before a test builds its App.
    void init()
    {
        RootView::setVaultViewFactory(browserWithSearchField);
        OrvessaApplication::setSettingsWindowFactory(
            [](AppModel& session) -> QWidget* { return new SettingsWindowRoot(session); });
    }
    // Runs after a failed test too. The test's local App is already destroyed by then, so no live
    // application loses its factories. The sheets of VaultView are not reset here.
    void cleanup()
    {
        RootView::setVaultViewFactory({});
        OrvessaApplication::setSettingsWindowFactory({});
    }

    // Each row gives a command's title, which is also its lookup key, and whether it is enabled
    // while locked and while unlocked with nothing selected.
    void commandsWhileLockedAndUnlocked_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("unlocked");
        QTest::newRow("about") << "关于Orvessa" << true << true;
        QTest::newRow("new item") << "新建项目" << false << true;
        QTest::newRow("settings") << "设置…" << false << true;
        QTest::newRow("find") << "查找项目" << false << true;
        QTest::newRow("edit without a selection") << "编辑项目" << false << false;
        QTest::newRow("lock") << "锁定密码库" << false << true;
        QTest::newRow("quit") << "退出Orvessa" << true << true;
        // No quick-access panel or updater in this build: present, disabled.
        QTest::newRow("quick access") << "快速取用" << false << false;
        QTest::newRow("updates") << "检查更新…" << false << false;
    }
    // Follows one QAction through locked, unlocked and locked again, so the same object has to be
    // updated in place as the session changes.
    void commandsWhileLockedAndUnlocked()
    {
        QFETCH(QString, title);
        QFETCH(bool, locked);
        QFETCH(bool, unlocked);
        App a;
        QAction* action = a.app->command(title);
        QVERIFY(action);
        QCOMPARE(action->isEnabled(), locked);
        QVERIFY(a.createAndUnlock());
        // Clears whatever creating the vault may have selected; the row for editing expects a
        // disabled command without a selection.
        a.model().setSelected(std::nullopt);
        QCOMPARE(action->isEnabled(), unlocked);
        a.model().lock(true);
        QCOMPARE(action->isEnabled(), locked);
    }

    void shortcutsUseCtrl_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::newRow("new") << "新建项目" << QKeySequence(Qt::CTRL | Qt::Key_N);
        QTest::newRow("settings") << "设置…" << QKeySequence(Qt::CTRL | Qt::Key_Comma);
        QTest::newRow("find") << "查找项目" << QKeySequence(Qt::CTRL | Qt::Key_K);
        QTest::newRow("edit") << "编辑项目" << QKeySequence(Qt::CTRL | Qt::Key_E);
        QTest::newRow("lock") << "锁定密码库" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L);
    }
    void shortcutsUseCtrl()
    {
        QFETCH(QString, title);
        QFETCH(QKeySequence, shortcut);
        App a;
        QAction* action = a.app->command(title);
        QCOMPARE(action->shortcut(), shortcut);
        // The tooltip is built from title and shortcut, for example "新建项目 (Ctrl+N)".
        QCOMPARE(action->toolTip(), title + QStringLiteral(" (") + shortcut.toString(QKeySequence::NativeText) + ")");
        // NativeText depends on the platform and would be symbols on macOS, so this also pins the
        // spelled-out form.
        QVERIFY(action->toolTip().contains(QStringLiteral("Ctrl+")));
    }

    void editIsEnabledByASelectionEvenInTheTrash()
    {
        App a;
        QVERIFY(a.createAndUnlock());
        VaultItem item = a.model().newItemDraft();
        item.name = QStringLiteral("邮箱");
        QVERIFY(a.model().save(item));
        // Nothing is selected by hand here: the check relies on a save leaving the new item
        // selected.
        QVERIFY(a.app->command(QStringLiteral("编辑项目"))->isEnabled());
        a.model().removeItem(item.id, false);
        // Selects the item again explicitly, so the next check does not depend on what removing
        // did to the selection.
        a.model().setSelected(item.id);
        QVERIFY(a.app->command(QStringLiteral("编辑项目"))->isEnabled());
        a.model().lock(true); // locking clears the selection
        QVERIFY(!a.app->command(QStringLiteral("编辑项目"))->isEnabled());
    }

    void ctrlKAndCtrlEReachTheCommandsFromATextField()
    {
        App a;
        QVERIFY(a.createAndUnlock());
        VaultItem item = a.model().newItemDraft();
        item.name = QStringLiteral("邮箱");
        QVERIFY(a.model().save(item));
        // The field belongs to the view shown after unlocking, which may appear a little later,
        // hence the retry before the pointer is taken.
        QTRY_VERIFY(a.main()->findChild<QLineEdit*>("vaultSearch"));
        auto* search = a.main()->findChild<QLineEdit*>("vaultSearch");
        a.main()->activateWindow();
        // Qt matches window shortcuts against the active window, so keys sent earlier might miss
        // the commands.
        QTRY_VERIFY(a.main()->isActiveWindow());
        search->setFocus();
        QTest::keyClicks(search, QStringLiteral("abc"));
        // With the cursor at 0, the field's own handling would show: Ctrl+K would empty "abc" and
        // Ctrl+E would move the cursor to 3.
        search->setCursorPosition(0);
        QSignalSpy focusSearch(&AppNotificationCenter::instance(), &AppNotificationCenter::OrvessaFocusSearch);
        QSignalSpy editItem(&AppNotificationCenter::instance(), &AppNotificationCenter::OrvessaEditItem);
        QSignalSpy newItem(&AppNotificationCenter::instance(), &AppNotificationCenter::OrvessaNewItem);
        // Sees posts of any name, so its count of 3 and its order show that each key posted one
        // notification and nothing else.
        QSignalSpy posted(&AppNotificationCenter::instance(), &AppNotificationCenter::posted);
        QTest::keyClick(search, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(focusSearch.count(), 1);
        QCOMPARE(search->text(), QStringLiteral("abc")); // not deleted to the end of the line
        QTest::keyClick(search, Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(editItem.count(), 1);
        QCOMPARE(search->cursorPosition(), 0); // not moved to the end of the line
        QTest::keyClick(search, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(newItem.count(), 1);
        QCOMPARE(posted.count(), 3);
        QCOMPARE(posted.at(0).first().toString(), QStringLiteral("OrvessaFocusSearch"));
        QCOMPARE(posted.at(1).first().toString(), QStringLiteral("OrvessaEditItem"));
        QCOMPARE(posted.at(2).first().toString(), QStringLiteral("OrvessaNewItem"));

        // With nothing selected the edit command is off and Ctrl+E stays the field's.
        a.model().setSelected(std::nullopt);
        QTest::keyClick(search, Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(editItem.count(), 1);

        // Locking acts within the key event, so the state can be checked without a wait.
        QTest::keyClick(search, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!a.model().unlocked());
    }

    void applicationCommandsWorkFromEveryWindow_data()
    {
        QTest::addColumn<QString>("from");
        QTest::newRow("settings window") << "settings";
        QTest::newRow("about window") << "about";
        QTest::newRow("alert over the main window") << "modal";
    }
    void applicationCommandsWorkFromEveryWindow()
    {
        QFETCH(QString, from);
        App a;
        QVERIFY(a.createAndUnlock());
        QWidget* window = nullptr;
        // Declared after the App, so the dialog is destroyed before its parent window, which would
        // otherwise delete it a second time.
        std::unique_ptr<QDialog> modal;
        if (from == QLatin1String("modal")) {
            // This dialog is made by hand and not opened through windows(), so below only the lock
            // shortcut is checked for it and not the attached quit action.
            modal = std::make_unique<QDialog>(a.main());
            modal->setWindowModality(Qt::WindowModal);
            auto* layout = new QVBoxLayout(modal.get());
            layout->addWidget(new QLineEdit);
            modal->show();
            window = modal.get();
        } else {
            window = a.app->windows().open(from);
        }
        QVERIFY(window);
        window->activateWindow();
        QTRY_VERIFY(window->isActiveWindow());
        auto* field = window->findChild<QLineEdit*>();
        // The key goes to a text field where the window has one, because a focused field gets the
        // first chance to claim a shortcut; otherwise the window itself receives it.
        QWidget* target = field ? static_cast<QWidget*>(field) : window;
        if (field) field->setFocus();
        // Ctrl+Q quits from here just as Ctrl+Shift+L locks (not pressed: it would end the test).
        QAction* quit = a.app->command(QStringLiteral("退出Orvessa"));
        if (from != QLatin1String("modal")) {
            // Quitting is checked by its setup: an application-wide context and an action attached
            // to the window.
            QCOMPARE(quit->shortcutContext(), Qt::ApplicationShortcut);
            QVERIFY(window->actions().contains(quit));
        }
        QTest::keyClick(target, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!a.model().unlocked());
    }

    void settingsShortcutWorksFromTheAboutWindow()
    {
        App a;
        QVERIFY(a.createAndUnlock());
        // With the main window hidden, the shortcut cannot owe its effect to that window being
        // active.
        a.main()->hide();
        QWidget* about = a.app->windows().open(QStringLiteral("about"));
        about->activateWindow();
        QTRY_VERIFY(about->isActiveWindow());
        QTest::keyClick(about, Qt::Key_Comma, Qt::ControlModifier);
        QWidget* settings = a.app->windows().window(QStringLiteral("settings"));
        QVERIFY(settings && settings->isVisible());
    }

    void lockedShortcutsDoNothing()
    {
        App a;
        QSignalSpy posted(&AppNotificationCenter::instance(), &AppNotificationCenter::posted);
        QWidget* main = a.main();
        // Waits until the window is really shown, so that no posts means the commands are off and
        // not that the window was not up yet.
        QVERIFY(QTest::qWaitForWindowExposed(main, 30000));
        QTest::keyClick(main, Qt::Key_K, Qt::ControlModifier);
        QTest::keyClick(main, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(posted.count(), 0);
    }

    void trayMenuItems()
    {
        App a;
        QMenu* menu = a.app->trayMenu();
        const QList<QAction*> actions = menu->actions();
        QStringList titles;
        // Separators become a dash, so their position is compared along with the titles.
        for (QAction* action : actions) titles << (action->isSeparator() ? QStringLiteral("—") : action->text());
        QCOMPARE(titles, (QStringList{"快速取用", "打开密码库", "设置与备份…", "检查更新…", "—", "锁定密码库",
                                      "退出Orvessa"}));
        // Positions follow the list above: 1 opens the vault, 2 the settings, 5 locks and 6 quits.
        // The separator at 4 counts too.
        auto enabled = [&](int i) { return actions.at(i)->isEnabled(); };
        QVERIFY(enabled(1) && enabled(6));
        QVERIFY(!enabled(2) && !enabled(5));
        QVERIFY(a.createAndUnlock());
        // The actions were taken while the vault was locked, so the menu must update these same
        // objects and not rebuild itself.
        QVERIFY(enabled(2) && enabled(5));
        actions.at(2)->trigger();
        QWidget* settings = a.app->windows().window(QStringLiteral("settings"));
        QVERIFY(settings && settings->isVisible());
        QCOMPARE(settings->windowTitle(), QStringLiteral("设置与备份"));
        actions.at(5)->trigger();
        QVERIFY(!a.model().unlocked());
        // The settings window closes when the vault locks.
        QTRY_VERIFY(!a.app->windows().window(QStringLiteral("settings")));
    }

    void closingTheLastWindowKeepsTheProcessAndReopenBringsItBack()
    {
        App a;
        QVERIFY(!qApp->quitOnLastWindowClosed());
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        QWidget* main = a.main();
        QVERIFY(main->isVisible());
        QCOMPARE(main->windowTitle(), QStringLiteral("密码库"));
        main->close();
        // The window goes away some time after close() returns, so its removal is retried. The
        // local main pointer must not be used from here on.
        QTRY_VERIFY(!a.app->windows().window(QStringLiteral("main")));
        // Gives a wrongly triggered quit a few passes of the event loop to show up before the
        // count is checked.
        QTest::qWait(20);
        QCOMPARE(quitting.count(), 0);
        a.app->reopen();
        QVERIFY(a.main() && a.main()->isVisible());
        // One window per identifier.
        QWidget* again = a.app->windows().open(QStringLiteral("main"));
        // Opening a window that is already there must return the same object and not make a second
        // one.
        QCOMPARE(again, a.main());
        a.app->command(QStringLiteral("关于Orvessa"))->trigger();
        QWidget* about = a.app->windows().window(QStringLiteral("about"));
        QVERIFY(about && about->isVisible());
        QCOMPARE(about->windowTitle(), QStringLiteral("关于Orvessa"));
    }

    void theApplicationRunsOnTheDesktopServices()
    {
        // The production options are first only inspected by concrete type; a model is built from
        // a changed copy further down.
        const AppModelOptions options = systemAppModelOptions();
        QVERIFY(dynamic_cast<SystemClipboard*>(options.clipboard.get()));
        QVERIFY(dynamic_cast<SystemBiometricClient*>(options.biometrics.get()));
        QVERIFY(!options.storagePath);
        // The sync engine is the controller over this machine's cloud account.
        QVERIFY(options.makeSync);
        QTemporaryDir dir;
        // Only the vault path and the preferences are replaced, which keeps the model off the
        // user's own vault and settings while the sync factory under test stays the real one. The
        // folder is declared before the model and so outlives it.
        AppModelOptions probe = options;
        probe.storagePath = dir.filePath(QStringLiteral("vault/vault.orvessavault"));
        probe.preferences = std::make_shared<SettingsPreferences>(dir.filePath(QStringLiteral("settings.ini")));
        AppModel model(std::move(probe));
        VaultSyncController* sync = VaultSyncController::of(model);
        QVERIFY(sync);
        QCOMPARE(sync->model(), &model);
        QVERIFY(dynamic_cast<CouchVaultTransport*>(&sync->transport()));
    }

    void nothingStandsInForAPartThatIsNotRegistered()
    {
        // Undoes what init() registered, and does so before the App is built, so the root view has
        // no factory from the start.
        RootView::setVaultViewFactory({});
        OrvessaApplication::setSettingsWindowFactory({});
        App a;
        a.app->setAboutContent({});
        QVERIFY(a.createAndUnlock());
        // Both calls must simply do nothing when no content is registered, even though the vault
        // is unlocked.
        a.app->openSettings();
        a.app->openAbout();
        QVERIFY(!a.app->windows().window(QStringLiteral("settings")));
        QVERIFY(!a.app->windows().window(QStringLiteral("about")));
        QWidget* content = a.app->rootView()->content();
        QVERIFY(content);
        QVERIFY(content->findChildren<QWidget*>().isEmpty()); // a blank page, no text of a missing screen
    }

    void settingsCannotOpenWhileLocked()
    {
        App a;
        // Calls the method directly, past the disabled command, so openSettings() itself has to
        // refuse while the vault is locked.
        a.app->openSettings();
        QVERIFY(!a.app->windows().window(QStringLiteral("settings")));
    }

    // An update's relaunch (and its checks) wait while a save is being written, and may go on once it ended.
    void anUpdateWaitsForASave()
    {
        App a;
        QVERIFY(a.createAndUnlock());
        QVERIFY(a.app->updateMayRelaunch());
        VaultItem item = a.model().newItemDraft();
        item.name = QStringLiteral("Router admin");
        // The coroutine runs until its first suspension before returning, so the write is already
        // marked as under way when the next line looks. The task is kept in a variable while the
        // save goes on.
        QCoro::Task<bool> saving = a.model().saveInBackground(item, item, false);
        QVERIFY(a.model().writing());
        QVERIFY(!a.app->updateMayProceed());
        QVERIFY(!a.app->updateMayRelaunch());
        // Spins the event loop, which lets the save finish and the writing state end.
        QTRY_VERIFY(!a.model().writing());
        QCOMPARE(a.model().content().items.size(), 1);
        QVERIFY(a.app->updateMayRelaunch());
    }

    // Quitting while the editor's save is being written waits for the write: the file holds the item, the sheet
    // closes as after any save (nothing asks about discarding), then the event loop ends.
    void quitDuringASaveEndsOnceTheFileIsWritten()
    {
        RootView::setVaultViewFactory([](AppModel& session) -> QWidget* { return new VaultView(session); });
        VaultView::setSheets(EditorSheets::all());
        // cleanup() does not reset the sheets, so the guard does it, also when a failed check
        // returns early.
        const auto noSheets = qScopeGuard([] { VaultView::setSheets({}); });
        App a;
        QVERIFY(a.createAndUnlock());
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        a.app->command(QStringLiteral("新建项目"))->trigger();
        ItemEditor* editor = nullptr;
        QTRY_VERIFY((editor = a.main()->findChild<ItemEditor*>()) && editor->isVisible());
        QTest::keyClicks(editor->nameField(), QStringLiteral("Router admin"));
        // The sheet may be deleted while the event loop runs; the QPointer turns null then, where
        // the raw pointer would dangle.
        QPointer<ItemEditor> alive = editor;
        // What the quit finds: the file as the write left it, and whether a question came up.
        std::optional<bool> writtenWhenQuitting;
        bool asked = false;
        connect(qApp, &QCoreApplication::aboutToQuit, this, [&] {
            writtenWhenQuitting = a.model().disk().exists() &&
                                  VaultCrypto::open(a.model().disk().read(), a.model().key()).items.size() == 1;
            asked = alive && alive->discardAlert();
        });
        bool savedWhileQuitting = false;
        // Fires once exec() is running, since a quit before that would have no effect. The writing
        // state is read between the click and the quit, which proves that the quit came in the
        // middle of the save.
        QTimer::singleShot(0, qApp, [&] {
            QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
            savedWhileQuitting = a.model().writing();
            a.app->quit();
        });
        // If the quit never completes, this ends the loop with code 7 after 30 seconds, so the
        // comparison with 0 fails and the run does not hang.
        QTimer fallback;
        fallback.setSingleShot(true);
        connect(&fallback, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
        fallback.start(30000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(savedWhileQuitting);
        QCOMPARE(quitting.count(), 1);
        // An empty optional would mean that the quit handler never ran; false would mean that the
        // file was absent or did not hold exactly one item.
        QCOMPARE(writtenWhenQuitting, std::optional<bool>(true));
        QVERIFY(!asked);
        // Either outcome counts as closed: the sheet already deleted, or still there but hidden.
        QVERIFY(!alive || !alive->isVisible());
        QCOMPARE(a.model().content().items.size(), 1);
        QCOMPARE(a.model().content().items.first().name, QStringLiteral("Router admin"));
    }

    // The tray's quit with the item editor open and changed asks first; keeping on editing leaves the editor as it
    // was and the process running, discarding ends the event loop. Last: it ends the application's event loop.
    void trayQuitAsksBeforeDroppingAnOpenEditor()
    {
        RootView::setVaultViewFactory([](AppModel& session) -> QWidget* { return new VaultView(session); });
        VaultView::setSheets(EditorSheets::all());
        const auto noSheets = qScopeGuard([] { VaultView::setSheets({}); });
        App a;
        QVERIFY(a.createAndUnlock());
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        a.app->command(QStringLiteral("新建项目"))->trigger();
        ItemEditor* editor = nullptr;
        QTRY_VERIFY((editor = a.main()->findChild<ItemEditor*>()) && editor->isVisible());
        QTest::keyClicks(editor->nameField(), QStringLiteral("Router admin"));
        QTest::keyClicks(editor->passwordField(), QStringLiteral("kept-pw-42"));
        // Position 6 is the quit entry in the order that trayMenuItems checks; the text comparison
        // catches a shifted menu.
        QAction* quit = a.app->trayAction(6);
        QCOMPARE(quit->text(), QStringLiteral("退出Orvessa"));

        quit->trigger();
        // Triggering returns while the question is open, so the alert is awaited here and not
        // handled inside a nested call.
        QTRY_VERIFY(editor->discardAlert() && editor->discardAlert()->isVisible());
        QCOMPARE(editor->discardAlert()->windowTitle(), QStringLiteral("放弃未保存的更改？"));
        QTest::mouseClick(editor->discardAlert()->findChild<QPushButton*>(QStringLiteral("keepEditing")),
                          Qt::LeftButton);
        QTRY_VERIFY(!editor->discardAlert());
        // Leaves time for a late quit or a closing sheet to appear before the editor is found
        // unchanged.
        QTest::qWait(50);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->item().name, QStringLiteral("Router admin"));
        QCOMPARE(editor->item().password, QStringLiteral("kept-pw-42"));
        QCOMPARE(quitting.count(), 0);

        quit->trigger();
        QTRY_VERIFY(editor->discardAlert() && editor->discardAlert()->isVisible());
        QPointer<QPushButton> discard = editor->discardAlert()->findChild<QPushButton*>(QStringLiteral("discardChanges"));
        QVERIFY(discard);
        // The click is put off until exec() runs, so the quit it causes has a loop to end. With
        // the button as context, the timer does nothing if the button is gone by then.
        QTimer::singleShot(0, discard, [discard] { QTest::mouseClick(discard, Qt::LeftButton); });
        // Only quitting ends this loop; the fallback ends it with another code.
        QTimer fallback;
        fallback.setSingleShot(true);
        connect(&fallback, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
        fallback.start(30000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(quitting.count(), 1);
        // The typed item never reached the vault: discarding dropped the draft and saved nothing.
        QVERIFY(a.model().content().items.isEmpty());
    }
};

// Creates the QApplication and runs the private slots in the order they are declared, so a new
// test belongs before the tray quit test.
QTEST_MAIN(ApplicationBehaviour)
#include "tst_application.moc"
