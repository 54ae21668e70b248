/*
 * Runs a password dialog on widgets handed in from outside, so setParts must come before any other
 * method that uses them. Typing and the model's busyChanged both lead to refresh, which alone
 * decides whether the confirm button is enabled: the model must be idle and the field not empty.
 */
#include "app/BackupPasswordSheet.h"

#include "app/ProgressSpinner.h"
#include "app/SecretTextField.h"
#include "session/AppModel.h"

#include <QLabel>
#include <QPushButton>

BackupPasswordSheet::BackupPasswordSheet(AppModel& model, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
{
}

void BackupPasswordSheet::setParts(SecretTextField* password, QLabel* error, ProgressSpinner* progress,
                                   QPushButton* confirm, QPushButton* cancel)
{
    m_password = password;
    m_error = error;
    m_progress = progress;
    m_confirm = confirm;
    m_cancel = cancel;
    // Return in the field does nothing: only the button starts a restore.
    connect(m_password, &QLineEdit::textChanged, this, &BackupPasswordSheet::refresh);
    connect(m_confirm, &QPushButton::clicked, this, &BackupPasswordSheet::confirmRequested);
    connect(m_cancel, &QPushButton::clicked, this, &BackupPasswordSheet::cancelRequested);
    // Escape and closing the window reject the dialog without the cancel button, so they are
    // connected separately.
    connect(this, &QDialog::rejected, this, &BackupPasswordSheet::cancelRequested);
    connect(&m_model, &AppModel::busyChanged, this, &BackupPasswordSheet::refresh);
    // No signal has fired yet; this sets the first state.
    refresh();
}

QString BackupPasswordSheet::password() const
{
    return m_password->text();
}

void BackupPasswordSheet::clearPassword()
{
    m_password->clear();
}

void BackupPasswordSheet::setError(const std::optional<QString>& message)
{
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
}

std::optional<QString> BackupPasswordSheet::error() const
{
    // isHidden reads the label's own state, whereas isVisible would also be false while the sheet
    // itself is not shown.
    if (m_error->isHidden()) return std::nullopt;
    return m_error->text();
}

void BackupPasswordSheet::showFailure(const std::optional<QString>& message)
{
    setError(message);
    // Clearing a filled field emits textChanged, so refresh disables the button until something is
    // typed.
    clearPassword();
    m_password->setFocus(Qt::OtherFocusReason);
}

void BackupPasswordSheet::refresh()
{
    const bool busy = m_model.busy();
    m_progress->setVisible(busy);
    const bool enabled = !busy && !m_password->text().isEmpty();
    // A focused button that is disabled hands the focus on, to "取消", where the next space would cancel the sheet.
    if (!enabled && focusWidget() == m_confirm) m_password->setFocus(Qt::OtherFocusReason);
    m_confirm->setEnabled(enabled);
}
