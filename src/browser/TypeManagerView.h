#pragma once

#include "browser/ManagerSheet.h"
#include "browser/TypeDeletionView.h"
#include "vault/ItemType.h"

#include <QMessageBox>
#include <QPointer>
#include <optional>
#include <qcoro/qcorotask.h>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

// The item-type manager sheet: adds a type from a name and a kind, lists every type with its item count (trash
// included) and opens the deletion sheet of a type. A refused name is answered by the alert "未能添加类型".
class TypeManagerView : public ManagerSheet {
    Q_OBJECT
public:
    explicit TypeManagerView(AppModel& model, QWidget* parent = nullptr, bool embedded = false);
    static TypeManagerView* present(AppModel& model, QWidget* parent);

    ItemKind kind() const;
    void setKind(ItemKind kind);
    void addType();
    // An addition's write runs.
    bool adding() const { return m_adding; }
    void done(int result) override;
    void remove(const ItemType& type);
    std::optional<QString> localError() const { return m_localError; }

    QLineEdit* nameField() const { return m_name; }
    QComboBox* kindPicker() const { return m_kind; }
    QPushButton* addButton() const { return m_add; }
    QMessageBox* errorAlert() const { return m_alert; }
    TypeDeletionView* deletionView() const { return m_deleting; }
    QStringList listedTypes() const { return listedKeys(); }
    QString countText(const QString& typeID) const { return ManagerSheet::countText(typeID); }
    QToolButton* deleteButton(const QString& typeID) const;

protected:
    void rebuildList() override;

private:
    void refreshAddButton();
    void showError(const QString& message);
    QCoro::Task<> runAdd();
    void setAdding(bool adding);

    std::optional<QString> m_localError;
    bool m_adding = false;
    QLineEdit* m_name = nullptr;
    QComboBox* m_kind = nullptr;
    QPushButton* m_add = nullptr;
    QPointer<QMessageBox> m_alert;
    QPointer<TypeDeletionView> m_deleting;
};
