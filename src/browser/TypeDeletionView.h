#pragma once

#include "browser/DeletionSheet.h"
#include "vault/ItemType.h"

// The sheet that deletes one item type after choosing the type that receives its items (trash included). The
// first other type is chosen when the sheet opens.
class TypeDeletionView : public DeletionSheet {
    Q_OBJECT
public:
    TypeDeletionView(AppModel& model, const ItemType& type, QWidget* parent = nullptr);
    static TypeDeletionView* present(AppModel& model, const ItemType& type, QWidget* parent);

    const ItemType& type() const { return m_type; }
    QList<ItemType> candidates() const;
    const QString& replacementID() const { return destinationKey(); }
    void setReplacementID(const QString& id) { setDestinationKey(id); }

    QComboBox* replacementPicker() const { return m_picker; }
    QWidget* replacementRow() const { return m_pickerRow; }
    QLabel* noteLabel() const;

protected:
    int itemCount() const override;
    QList<std::pair<QString, QString>> destinations() const override;
    QCoro::Task<bool> deleteTowards(QString key) override;
    void counted(int count) override;

private:
    const ItemType m_type;
    ToneLabel* m_note = nullptr;
};
