/*
 * Checks the application shell and the quick access controller as one assembly: tray entry, menu
 * command, window start, opening the vault and quitting have to reach the controller, and its
 * shortcut state has to come back as the tray title. App moves the fixture's model into the
 * application, hands over the controller as a raw pointer, connects its change signals and then
 * starts. The tests drive one side and read the other. The vault view factory is set through a
 * static call, so it is installed before each test and cleared afterwards.
 */
#include "QuickAccessFixture.h"

#include "app/OrvessaApplication.h"
#include "app/RootView.h"

#include <QAction>
#include <QMenu>

namespace {
QWidget* emptyBrowser(AppModel&)
{
    return new QWidget;
}
} // namespace

// The application shell with quick access wired in as the composition root does it.
class QuickAccessInTheApplication : public QObject {
    Q_OBJECT

    struct App {
        QuickAccessFixture f;
        std::unique_ptr<OrvessaApplication> app;
        App()
        {
            // After this move f.model is null; tests reach the model through model().
            app = std::make_unique<OrvessaApplication>(std::move(f.model));
            app->setQuickAccess(f.controller.get());
            // Connected before start(), so the registration made while starting already refreshes
            // the tray title.
            for (auto signal :
                 {&QuickAccessController::shortcutChanged, &QuickAccessController::shortcutActiveChanged}) {
                QObject::connect(f.controller.get(), signal, app.get(), &OrvessaApplication::refreshEnabled);
            }
            app->start();
        }
        ~App()
        {
            // The controller points at the model that app now owns, so it has to go first.
            f.controller.reset();
            app.reset();
        }
        AppModel& model() { return app->model(); }
    };

private slots:
    void init() { RootView::setVaultViewFactory(emptyBrowser); }
    void cleanup() { RootView::setVaultViewFactory({}); }

    void startingTheMainWindowStartsQuickAccess()
    {
        App a;
        QVERIFY(a.f.controller->started());
        QVERIFY(a.f.controller->shortcutActive());
        QCOMPARE(a.f.controller->model(), &a.model());
        QVERIFY(a.app->command(QStringLiteral("快速取用"))->isEnabled());
        QVERIFY(a.app->trayAction(0)->isEnabled());
        QCOMPARE(a.app->trayAction(0)->text(), QStringLiteral("快速取用 · Ctrl+Alt+空格"));
    }

    void trayTitleFollowsTheRegistration()
    {
        App a;
        a.f.controller->setEnabled(false);
        QCOMPARE(a.app->trayAction(0)->text(), QStringLiteral("快速取用"));
        QVERIFY(a.app->trayAction(0)->isEnabled()); // the menu still opens the panel
        a.f.controller->setEnabled(true);
        a.f.controller->updateShortcut(QuickAccessShortcut{
            40, QuickAccessShortcut::controlMask | QuickAccessShortcut::shiftMask | QuickAccessShortcut::commandMask,
            QStringLiteral("K")});
        QCOMPARE(a.app->trayAction(0)->text(), QStringLiteral("快速取用 · Ctrl+Shift+Super+K"));
    }

    void menuTogglesAndOpenVaultDismissesWithoutReturning()
    {
        App a;
        a.app->trayAction(0)->trigger();
        QVERIFY(a.f.controller->panelVisible());
        a.app->command(QStringLiteral("快速取用"))->trigger();
        QVERIFY(!a.f.controller->panelVisible());
        // One entry per closing: true when toggling hands the focus back, false when openVault()
        // keeps it in the application.
        QCOMPARE(a.f.focusReturns, QList<bool>{true});
        a.app->toggleQuickAccess();
        QVERIFY(a.f.controller->panelVisible());
        a.app->openVault();
        QVERIFY(!a.f.controller->panelVisible());
        QCOMPARE(a.f.focusReturns, (QList<bool>{true, false}));
        a.app->reopen();
        QCOMPARE(a.f.focusReturns.size(), 2); // nothing to dismiss
    }

    void quittingStopsQuickAccess()
    {
        App a;
        QVERIFY(a.f.controller->started());
        // The braces build Qt's private signal argument. Emitting directly runs the quit handlers
        // while the test goes on and can inspect the result.
        emit QCoreApplication::instance()->aboutToQuit({});
        QVERIFY(!a.f.controller->started());
        QVERIFY(!a.f.controller->shortcutActive());
        QVERIFY(!a.f.registrar->fire());
    }
};

QTEST_MAIN(QuickAccessInTheApplication)
#include "tst_quick_access_app.moc"
