#pragma once

#include "browser/CategoryRequests.h"

#include <QAbstractButton>
#include <QHash>
#include <QWidget>
#include <functional>

class AppModel;
class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
struct VaultContent;

// One filter of the sidebar: symbol, title and count; selected when the session's filter equals the title.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SidebarRow(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    void setCount(int count);
    int count() const { return m_count; }
    void setSelected(bool selected);
    bool selected() const { return m_selected; }
    QString title() const { return m_title; }
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QString m_symbol;
    QString m_title;
    int m_count = 0;
    bool m_selected = false;
    bool m_hovered = false;
};

// Counts of the sidebar, independent of the search text.
struct SidebarCounts {
    int all = 0;
    int trash = 0;
    QHash<QString, int> byType;     // effective type id → live items
    QHash<QString, int> byCategory; // category → live items

    static SidebarCounts of(const VaultContent& content);
    static int sum(const QHash<QString, int>& counts, const QString& key);
};

// The left column of the vault window: brand block, filters with counts, section headers that open the
// managers, the category menu and the footer with the settings button.
class VaultSidebar : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> showTypes;      // empty: the manager is not available
        std::function<void()> showCategories; // empty: the manager is not available
        std::function<void(const CategoryNameRequest&)> renameCategory;
        std::function<void(const CategoryDeleteRequest&)> deleteCategory;
        std::function<void()> openSettings;
    };

    VaultSidebar(AppModel& model, Actions actions, QWidget* parent = nullptr);

    // Rebuilds rows and counts from the session.
    void refresh();
    // Highlights the row of the session's filter.
    void refreshSelection();
    QList<SidebarRow*> rows() const { return m_rows; }
    SidebarRow* row(const QString& title, const QString& symbol = {}) const;
    QToolButton* typesButton() const { return m_typesButton; }
    QToolButton* categoriesButton() const { return m_categoriesButton; }
    QAbstractButton* settingsButton() const { return m_settings; }
    // The context menu of a category row (the caller owns it).
    QMenu* categoryMenu(const QString& name, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void rebuildRows();
    SidebarRow* addRow(const QString& symbol, const QString& title);
    QWidget* sectionHeader(const QString& title, const QString& help, QToolButton** button,
                           const std::function<void()>& action);

    AppModel& m_model;
    Actions m_actions;
    QScrollArea* m_scroll;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
    QList<SidebarRow*> m_rows;
    QStringList m_shape; // the row titles the list was built for
    QToolButton* m_typesButton = nullptr;
    QToolButton* m_categoriesButton = nullptr;
    QAbstractButton* m_settings = nullptr;
};
