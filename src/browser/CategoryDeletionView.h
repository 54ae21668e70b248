#pragma once

#include "browser/CategoryRequests.h"

#include <QDialog>
#include <optional>

class AppModel;
class QComboBox;
class QLabel;
class QPushButton;
class ToneLabel;

// The sheet that deletes one category after choosing where its items (trash included) go. The destination the
// user chose stays chosen when the vault changes while the sheet is open; should it disappear, the picker shows
// no choice and the deletion is refused until another one is made.
class CategoryDeletionView : public QDialog {
    Q_OBJECT
public:
    CategoryDeletionView(AppModel& model, const QString& name, QWidget* parent = nullptr);
    static CategoryDeletionView* present(AppModel& model, const CategoryDeleteRequest& request, QWidget* parent);

    const QString& name() const { return m_name; }
    const QString& replacement() const { return m_replacement; }
    void setReplacement(const QString& replacement);
    std::optional<QString> localError() const { return m_localError; }
    void confirmDelete();

    QComboBox* destinationPicker() const { return m_picker; }
    QWidget* destinationRow() const { return m_pickerRow; }
    QLabel* explanationLabel() const;
    QLabel* errorLabel() const;
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void refresh();

    AppModel& m_model;
    const QString m_name;
    QString m_replacement;
    std::optional<QString> m_localError;
    ToneLabel* m_explanation = nullptr;
    QWidget* m_pickerRow = nullptr;
    QComboBox* m_picker = nullptr;
    ToneLabel* m_error = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
};
