#pragma once

#include <QDialog>
#include <optional>

class AppModel;
class ProgressSpinner;
class QLabel;
class QPushButton;
class SecretTextField;

// A sheet that asks for the master password a backup was made with. It holds no restore logic: its owner reads the
// password, runs the restore and tells the sheet what to show. Each sheet lays out its own parts and hands them over
// with setParts(); the behaviour of the parts is the same everywhere.
class BackupPasswordSheet : public QDialog {
    Q_OBJECT
public:
    QString password() const;
    void clearPassword();
    void setError(const std::optional<QString>& message);
    std::optional<QString> error() const;
    // After a failed attempt: shows the message, empties the field and puts the typing back into it.
    void showFailure(const std::optional<QString>& message);

    SecretTextField* passwordField() const { return m_password; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }
    ProgressSpinner* progress() const { return m_progress; }
    QLabel* errorLabel() const { return m_error; }

signals:
    void confirmRequested();
    void cancelRequested();

protected:
    BackupPasswordSheet(AppModel& model, QWidget* parent);
    void setParts(SecretTextField* password, QLabel* error, ProgressSpinner* progress, QPushButton* confirm,
                  QPushButton* cancel);

private:
    void refresh();
    AppModel& m_model;
    SecretTextField* m_password = nullptr;
    QLabel* m_error = nullptr;
    ProgressSpinner* m_progress = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
};
