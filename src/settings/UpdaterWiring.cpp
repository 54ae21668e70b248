/*
 * Ties the application and the update controller together with callbacks in both directions, then
 * starts the controller. The lambdas hold plain pointers, so both objects must stay alive as long
 * as either may call the other.
 */
#include "settings/UpdaterWiring.h"

#include "app/OrvessaApplication.h"
#include "settings/AboutView.h"
#include "settings/SoftwareUpdateController.h"

void configureUpdater(OrvessaApplication& application, SoftwareUpdateController& updater)
{
    OrvessaApplication* app = &application;
    updater.canProceed = [app] { return app->updateMayProceed(); };
    updater.canRelaunch = [app] { return app->updateMayRelaunch(); };
    updater.beforeRelaunch = [app] { app->lockVault(); };
    SoftwareUpdateController* controller = &updater;
    application.setUpdateCommands([controller] { return controller->canCheckForUpdates(); },
                                  [controller] { controller->checkForUpdates(); });
    QObject::connect(&updater, &SoftwareUpdateController::canCheckForUpdatesChanged, &application,
                     &OrvessaApplication::refreshUpdateCommands, Qt::UniqueConnection);
    application.setAboutContent([controller] { return new AboutView(*controller); });
    // Comes last, so that the guards are set before the controller begins to work.
    updater.start();
}
