#pragma once

#include "vault/ItemType.h"

#include <QDialog>
#include <optional>

class AppModel;
class QComboBox;
class QLabel;
class QPushButton;
class ToneLabel;

// The sheet that deletes one item type after choosing the type that receives its items (trash included). The
// first other type is chosen when the sheet opens; a choice the user made stays chosen when the vault changes,
// and when the chosen type disappears the picker shows no choice and the deletion waits for a new one.
class TypeDeletionView : public QDialog {
    Q_OBJECT
public:
    TypeDeletionView(AppModel& model, const ItemType& type, QWidget* parent = nullptr);
    static TypeDeletionView* present(AppModel& model, const ItemType& type, QWidget* parent);

    const ItemType& type() const { return m_type; }
    QList<ItemType> candidates() const;
    const QString& replacementID() const { return m_replacementID; }
    void setReplacementID(const QString& id);
    std::optional<QString> localError() const { return m_localError; }
    void confirmDelete();

    QComboBox* replacementPicker() const { return m_picker; }
    QWidget* replacementRow() const { return m_pickerRow; }
    QLabel* noteLabel() const;
    QLabel* explanationLabel() const;
    QLabel* errorLabel() const;
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void refresh();

    AppModel& m_model;
    const ItemType m_type;
    QString m_replacementID;
    std::optional<QString> m_localError;
    ToneLabel* m_note = nullptr;
    ToneLabel* m_explanation = nullptr;
    QWidget* m_pickerRow = nullptr;
    QComboBox* m_picker = nullptr;
    ToneLabel* m_error = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
};
