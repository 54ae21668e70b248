#pragma once

#include "app/BackupPasswordSheet.h"

class ParagraphLabel;
class QLabel;

// The unlock screen's restore sheet: asks for a backup's own master password; the unlock view runs the restore.
class RestoreBackupSheet : public BackupPasswordSheet {
    Q_OBJECT
public:
    RestoreBackupSheet(AppModel& model, QWidget* parent);

protected:
    void changeEvent(QEvent* event) override;

private:
    QLabel* m_heading;
    ParagraphLabel* m_explanation;
};
