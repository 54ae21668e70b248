#pragma once

#include <QDialog>
#include <optional>

class AppModel;
class ProgressSpinner;
class QPushButton;
class SecretTextField;
class ToneLabel;

// The settings window's restore sheet: asks for the master password a backup was made with. It holds no restore
// logic; the settings form reads the password, runs the restore and tells the sheet what to show.
class BackupRestoreSheet : public QDialog {
    Q_OBJECT
public:
    BackupRestoreSheet(AppModel& model, QWidget* parent);

    QString password() const;
    void clearPassword();
    void setError(const std::optional<QString>& message);
    std::optional<QString> error() const;

    SecretTextField* passwordField() const { return m_password; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }
    ProgressSpinner* progress() const { return m_progress; }

signals:
    void confirmRequested();
    void cancelRequested();

private:
    void refresh();
    AppModel& m_model;
    SecretTextField* m_password;
    ToneLabel* m_error;
    ProgressSpinner* m_progress;
    QPushButton* m_confirm;
    QPushButton* m_cancel;
};
