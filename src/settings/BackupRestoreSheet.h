#pragma once

#include "app/BackupPasswordSheet.h"

// The settings window's restore sheet: asks for the master password a backup was made with; the settings form runs
// the restore.
class BackupRestoreSheet : public BackupPasswordSheet {
    Q_OBJECT
public:
    BackupRestoreSheet(AppModel& model, QWidget* parent);
};
