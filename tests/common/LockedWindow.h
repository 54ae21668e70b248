#pragma once

// The unlock screen in a main window, as the application shows it while the vault is locked.
#include "app/RootView.h"
#include "app/UnlockScreen.h"
#include "app/UnlockView.h"

#include <QMainWindow>

struct LockedWindow {
    QMainWindow main;
    RootView* root;
    explicit LockedWindow(AppModel& model)
    {
        root = new RootView(model);
        main.setCentralWidget(root);
        main.resize(1000, 700);
        main.show();
    }
    UnlockScreen* screen() const { return root->unlockView()->screen(); }
};
