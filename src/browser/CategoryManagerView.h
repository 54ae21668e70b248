#pragma once

#include "browser/CategoryDeletionView.h"
#include "browser/CategoryNameEditor.h"
#include "browser/CategoryRequests.h"
#include "browser/ManagerSheet.h"

#include <QPointer>

class QPushButton;

// The category manager sheet: the user's own categories with their item counts (trash included), and create,
// rename and delete, each in a sheet of its own on top of the manager. "未分类" is never listed.
class CategoryManagerView : public ManagerSheet {
    Q_OBJECT
public:
    explicit CategoryManagerView(AppModel& model, QWidget* parent = nullptr, bool embedded = false);
    static CategoryManagerView* present(AppModel& model, QWidget* parent);

    // Presents the name editor or the deletion sheet for a request.
    void edit(const CategoryNameRequest& request);
    void remove(const CategoryDeleteRequest& request);
    CategoryNameEditor* nameEditor() const { return m_editing; }
    CategoryDeletionView* deletionView() const { return m_deleting; }

    QPushButton* createButton() const { return m_create; }
    // The names listed, in order.
    QStringList listedCategories() const { return listedKeys(); }
    QString countText(const QString& category) const { return ManagerSheet::countText(category); }
    QPushButton* renameButton(const QString& category) const;
    QPushButton* deleteButton(const QString& category) const;
    bool showsPlaceholder() const;

protected:
    void rebuildList() override;

private:
    QPushButton* m_create = nullptr;
    QPointer<CategoryNameEditor> m_editing;
    QPointer<CategoryDeletionView> m_deleting;
};
