#pragma once

#include <QDialog>

class AppModel;
class ParagraphLabel;
class ProgressSpinner;
class QLabel;
class QPushButton;
class SecretTextField;

// The sheet that asks for a backup's own master password. It holds no restore logic: the unlock view reads
// the password, runs the restore and tells the sheet what to show.
class RestoreBackupSheet : public QDialog {
    Q_OBJECT
public:
    RestoreBackupSheet(AppModel& model, QWidget* parent);

    QString password() const;
    void clearPassword();
    void setError(const std::optional<QString>& message);
    std::optional<QString> error() const;

    SecretTextField* passwordField() const { return m_password; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* errorLabel() const { return m_error; }

signals:
    void confirmRequested();
    void cancelRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    AppModel& m_model;
    SecretTextField* m_password;
    QLabel* m_error;
    ProgressSpinner* m_progress;
    QPushButton* m_confirm;
    QPushButton* m_cancel;
    QLabel* m_heading;
    ParagraphLabel* m_explanation;
};
