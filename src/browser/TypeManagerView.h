#pragma once

#include "vault/ItemType.h"

#include <QDialog>
#include <QPointer>
#include <optional>

#include <QMessageBox>

class AppModel;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SheetNavigation;
#include "browser/TypeDeletionView.h"

// The item-type manager sheet: adds a type from a name and a kind, lists every type with its item count (trash
// included) and opens the deletion sheet of a type. A refused name is answered by the alert "未能添加类型".
class TypeManagerView : public QDialog {
    Q_OBJECT
public:
    explicit TypeManagerView(AppModel& model, QWidget* parent = nullptr, bool embedded = false);
    static TypeManagerView* present(AppModel& model, QWidget* parent);

    ItemKind kind() const;
    void setKind(ItemKind kind);
    void addType();
    void remove(const ItemType& type);
    std::optional<QString> localError() const { return m_localError; }

    QLineEdit* nameField() const { return m_name; }
    QComboBox* kindPicker() const { return m_kind; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* doneButton() const { return m_done; }
    QMessageBox* errorAlert() const { return m_alert; }
    TypeDeletionView* deletionView() const { return m_deleting; }
    QStringList listedTypes() const;
    QString countText(const QString& typeID) const;
    QToolButton* deleteButton(const QString& typeID) const;
    SheetNavigation* navigation() const { return m_navigation; }

private:
    void rebuildList();
    void refreshAddButton();
    void showError(const QString& message);

    AppModel& m_model;
    std::optional<QString> m_localError;
    SheetNavigation* m_navigation = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_kind = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_done = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QPointer<QMessageBox> m_alert;
    QPointer<TypeDeletionView> m_deleting;
};
