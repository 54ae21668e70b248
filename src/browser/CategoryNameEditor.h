#pragma once

#include "browser/CategoryRequests.h"

#include <QDialog>
#include <optional>
#include <qcoro/qcorotask.h>

class AppModel;
class QLabel;
class QLineEdit;
class QPushButton;
class SheetNavigation;
class ToneLabel;

// The small sheet that creates a category (no original name) or renames one. A refused name is shown in red
// inside the sheet, which stays open with the typed text; the main window's alert is never raised by it.
class CategoryNameEditor : public QDialog {
    Q_OBJECT
public:
    CategoryNameEditor(AppModel& model, const std::optional<QString>& original, QWidget* parent = nullptr);
    static CategoryNameEditor* present(AppModel& model, const CategoryNameRequest& request, QWidget* parent);

    const std::optional<QString>& original() const { return m_original; }
    QString name() const;
    std::optional<QString> localError() const { return m_localError; }
    void save();
    // A save's write runs.
    bool saving() const { return m_saving; }
    void reject() override;

    QLineEdit* nameField() const { return m_field; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* errorLabel() const;
    SheetNavigation* navigation() const { return m_navigation; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void nameChanged();
    void setLocalError(const std::optional<QString>& message);
    QCoro::Task<> runSave();
    void setSaving(bool saving);

    AppModel& m_model;
    const std::optional<QString> m_original;
    std::optional<QString> m_localError;
    bool m_shown = false;
    bool m_saving = false;
    SheetNavigation* m_navigation = nullptr;
    QLineEdit* m_field = nullptr;
    ToneLabel* m_error = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};
