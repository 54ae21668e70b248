#include "settings/UpdaterWiring.h"

#include "app/OrvessaApplication.h"
#include "settings/MacAboutView.h"
#include "settings/MacUpdateController.h"

void configureUpdater(OrvessaApplication& application, MacUpdateController& updater)
{
    OrvessaApplication* app = &application;
    updater.canProceed = [app] { return app->updateMayProceed(); };
    updater.canRelaunch = [app] { return app->updateMayRelaunch(); };
    updater.beforeRelaunch = [app] { app->lockVault(); };
    MacUpdateController* controller = &updater;
    application.setUpdateCommands([controller] { return controller->canCheckForUpdates(); },
                                  [controller] { controller->checkForUpdates(); });
    QObject::connect(&updater, &MacUpdateController::canCheckForUpdatesChanged, &application,
                     &OrvessaApplication::refreshUpdateCommands, Qt::UniqueConnection);
    application.setAboutContent([controller] { return new MacAboutView(*controller); });
    updater.start();
}
