#pragma once

#include "browser/CategoryRequests.h"

#include <QDialog>
#include <QPointer>

class AppModel;
#include "browser/CategoryDeletionView.h"
#include "browser/CategoryNameEditor.h"
class QPushButton;
class QVBoxLayout;
class SheetNavigation;

// The category manager sheet: the user's own categories with their item counts (trash included), and create,
// rename and delete, each in a sheet of its own on top of the manager. "未分类" is never listed.
class CategoryManagerView : public QDialog {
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
    QPushButton* doneButton() const { return m_done; }
    // The names listed, in order.
    QStringList listedCategories() const;
    QString countText(const QString& category) const;
    QPushButton* renameButton(const QString& category) const;
    QPushButton* deleteButton(const QString& category) const;
    bool showsPlaceholder() const;
    SheetNavigation* navigation() const { return m_navigation; }

private:
    void rebuildList();

    AppModel& m_model;
    SheetNavigation* m_navigation = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_done = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QPointer<CategoryNameEditor> m_editing;
    QPointer<CategoryDeletionView> m_deleting;
};
