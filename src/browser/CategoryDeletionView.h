/*
 * Narrows the deletion sheet to categories, where a destination key is simply a category name, so
 * replacement() and setReplacement() are the base's key accessors under a more fitting name.
 */
#pragma once

#include "browser/CategoryRequests.h"
#include "browser/DeletionSheet.h"

// The sheet that deletes one category after choosing the category its items (trash included) move to.
class CategoryDeletionView : public DeletionSheet {
    Q_OBJECT
public:
    CategoryDeletionView(AppModel& model, const QString& name, QWidget* parent = nullptr);
    static CategoryDeletionView* present(AppModel& model, const CategoryDeleteRequest& request, QWidget* parent);

    const QString& name() const { return m_name; }
    const QString& replacement() const { return destinationKey(); }
    void setReplacement(const QString& replacement) { setDestinationKey(replacement); }

    QComboBox* destinationPicker() const { return m_picker; }
    QWidget* destinationRow() const { return m_pickerRow; }

protected:
    int itemCount() const override;
    QList<std::pair<QString, QString>> destinations() const override;
    QCoro::Task<bool> deleteTowards(QString key) override;

private:
    // A constant copy, so counting, filtering the destinations and deleting keep meaning the same
    // category for the sheet's whole life.
    const QString m_name;
};
