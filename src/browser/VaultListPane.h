#pragma once

#include "vault/ItemList.h"
#include "vault/VaultItem.h"

#include <QWidget>
#include <functional>
#include <optional>

class AppModel;
class BrowserLabel;
class ContentUnavailableView;
class VaultList;
class QPushButton;
class QStackedWidget;

// The middle column: the filter's name, what is shown and how many, then the item list or the empty state.
class VaultListPane : public QWidget {
    Q_OBJECT
public:
    using ItemAction = std::function<void(const VaultItem&)>;
    VaultListPane(AppModel& model, ItemAction onEdit, ItemAction onDelete, std::function<void()> onCreate,
                  QWidget* parent = nullptr);

    // The listed items as the session orders them.
    void setItems(const ItemList& items);

    enum class EmptyCase { none, noResults, emptyTrash, emptyFilter };
    static bool searchActive(const QString& query);
    EmptyCase emptyCase() const;

    QString titleText() const;
    QString subtitleText() const;
    QString badgeText() const;
    VaultList* list() const { return m_list; }
    ContentUnavailableView* emptyState() const { return m_empty; }
    // The create button while the empty state offers it, else nullptr.
    QPushButton* createButton() const;
    bool showsList() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refreshHeader();
    void showEmptyCase(EmptyCase now);

    AppModel& m_model;
    std::function<void()> m_onCreate;
    BrowserLabel* m_title;
    BrowserLabel* m_subtitle;
    BrowserLabel* m_badge;
    QStackedWidget* m_stack;
    VaultList* m_list;
    ContentUnavailableView* m_empty;
    QPushButton* m_create;
    int m_count = 0;
    std::optional<EmptyCase> m_shownEmptyCase;
};
