#pragma once

#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AppModel;
class UnlockScreen;
#include "app/RestoreBackupSheet.h"

// What a file chooser reports: a chosen path, a failure's description, or nothing (cancelled).
struct BackupChoice {
    std::optional<QString> path;
    std::optional<QString> error;
};
// Shows a chooser over the parent and reports once. The application opens a file dialog; tests inject theirs.
using BackupFileChooser = std::function<void(QWidget* parent, std::function<void(BackupChoice)> done)>;

// The locked main window: holds the typed texts of the unlock screen, creates or unlocks the vault, and
// restores it from a backup file through the restore sheet.
class UnlockView : public QWidget {
    Q_OBJECT
public:
    UnlockView(AppModel& model, QWidget* parent = nullptr);
    ~UnlockView() override;

    // The application's chooser: a file dialog that starts where the vault's automatic backup copies are.
    static BackupFileChooser defaultFileChooser(const QString& vaultPath);
    // The folder of the automatic copies beside the vault file when it exists, else the home folder.
    static QString backupStartFolder(const QString& vaultPath);
    void setFileChooser(BackupFileChooser chooser) { m_chooser = std::move(chooser); }

    QCoro::Task<> submit();
    void chooseBackup();
    void backupChosen(const BackupChoice& choice);
    QCoro::Task<> restore();
    void cancelRestore();

    UnlockScreen* screen() const { return m_screen; }
    RestoreBackupSheet* restoreSheet() const { return m_sheet; }
    bool showRecovery() const { return m_sheet && m_sheet->isVisible(); }
    bool hasRecoveryBytes() const { return m_recoveryBytes.has_value(); }
    QString password() const { return m_password; }
    QString confirmation() const { return m_confirmation; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void clearTexts();
    void presentSheet();

    AppModel& m_model;
    UnlockScreen* m_screen;
    QString m_password;
    QString m_confirmation;
    std::optional<QByteArray> m_recoveryBytes;
    std::optional<QString> m_recoveryError;
    QPointer<RestoreBackupSheet> m_sheet;
    BackupFileChooser m_chooser;
};
