#pragma once

#include "browser/CategoryRequests.h"
#include "vault/ItemList.h"
#include "vault/VaultItem.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AppModel;
class ContentUnavailableView;
class ItemDetailView;
class SearchField;
#include <QDialog>
#include <QMessageBox>
class QSplitter;
class QStackedWidget;
class QToolButton;
class VaultListPane;
class VaultSidebar;

// The sheets that the vault window presents. Each builds a dialog for the window; a sheet that is not part
// of the application leaves its entry empty, and the controls that would open it are disabled.
struct VaultSheets {
    std::function<QDialog*(AppModel&, const VaultItem&, QWidget* parent)> itemEditor;
    std::function<QDialog*(AppModel&, QWidget* parent)> typeManager;
    std::function<QDialog*(AppModel&, QWidget* parent)> categoryManager;
    std::function<QDialog*(AppModel&, const CategoryNameRequest&, QWidget* parent)> categoryName;
    std::function<QDialog*(AppModel&, const CategoryDeleteRequest&, QWidget* parent)> categoryDeletion;
};

// The content of the main window while the vault is unlocked: toolbar (search, lock, new item) over three
// columns (sidebar, item list, item detail). It holds only the browser's transient state: the open sheet,
// the item waiting for the delete confirmation and the search field's focus counter.
class VaultView : public QWidget {
    Q_OBJECT
public:
    using OpenWindow = std::function<void(const QString& identifier)>;

    explicit VaultView(AppModel& model, OpenWindow openWindow = {}, QWidget* parent = nullptr);
    ~VaultView() override;

    // The application's sheets, shared by every vault window built afterwards.
    static void setSheets(VaultSheets sheets);
    static const VaultSheets& sheets();

    // Column widths.
    static constexpr int sidebarMinimum = 210;
    static constexpr int sidebarIdeal = 228;
    static constexpr int sidebarMaximum = 260;
    static constexpr int listMinimum = 410;
    static constexpr int detailWidth = 380;

    // State.
    const std::optional<VaultItem>& editing() const { return m_editing; }
    bool showTypes() const { return m_showTypes; }
    bool showCategories() const { return m_showCategories; }
    const std::optional<CategoryNameRequest>& renamingCategory() const { return m_renamingCategory; }
    const std::optional<CategoryDeleteRequest>& deletingCategory() const { return m_deletingCategory; }
    const std::optional<VaultItem>& toDelete() const { return m_toDelete; }
    qint64 searchFocusRequest() const { return m_searchFocusRequest; }

    void setEditing(const std::optional<VaultItem>& item);
    void setShowTypes(bool show);
    void setShowCategories(bool show);
    void setRenamingCategory(const std::optional<CategoryNameRequest>& request);
    void setDeletingCategory(const std::optional<CategoryDeleteRequest>& request);
    void setToDelete(const std::optional<VaultItem>& item);
    // The delete dialog's destructive button: removes the item it presents, unless the stored item has
    // meanwhile left or entered the trash.
    void confirmDelete(const VaultItem& item);

    // Parts, for the window's own tests.
    VaultSidebar* sidebar() const { return m_sidebar; }
    VaultListPane* listPane() const { return m_listPane; }
    ItemDetailView* detailView() const;
    ContentUnavailableView* detailPlaceholder() const { return m_detailPlaceholder; }
    SearchField* searchField() const { return m_search; }
    QToolButton* lockButton() const { return m_lock; }
    QToolButton* newItemButton() const { return m_newItem; }
    QSplitter* splitter() const { return m_splitter; }
    QMessageBox* deleteDialog() const { return m_deleteDialog; }
    QDialog* presentedSheet() const { return m_sheet; }

    static QString deleteTitle(const VaultItem& item);
    static QString deleteAction(const VaultItem& item);
    static QString deleteMessage(const VaultItem& item);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    QWidget* buildToolbar();
    void refreshItems();
    void refreshDetail();
    void queryChanged();
    void presentSheet(QDialog* sheet, std::function<void()> reset);
    void closeSheet();
    void refreshToolbarIcons();

    AppModel& m_model;
    OpenWindow m_openWindow;
    std::optional<VaultItem> m_editing;
    bool m_showTypes = false;
    bool m_showCategories = false;
    std::optional<CategoryNameRequest> m_renamingCategory;
    std::optional<CategoryDeleteRequest> m_deletingCategory;
    std::optional<VaultItem> m_toDelete;
    qint64 m_searchFocusRequest = 0;

    ItemList m_visible;
    SearchField* m_search = nullptr;
    QToolButton* m_lock = nullptr;
    QToolButton* m_newItem = nullptr;
    QSplitter* m_splitter = nullptr;
    VaultSidebar* m_sidebar = nullptr;
    VaultListPane* m_listPane = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    ContentUnavailableView* m_detailPlaceholder = nullptr;
    QPointer<ItemDetailView> m_detail;
    QPointer<QMessageBox> m_deleteDialog;
    QPointer<QDialog> m_sheet;
    std::function<void()> m_sheetReset;
    bool m_sized = false;
};
