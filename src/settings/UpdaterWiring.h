#pragma once

class SoftwareUpdateController;
class OrvessaApplication;

// Hands the application's update guards to the update controller, lets the menu commands, the tray item and
// the About window follow it, and starts it (which acts once).
void configureUpdater(OrvessaApplication& application, SoftwareUpdateController& updater);
