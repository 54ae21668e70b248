#pragma once

#include <QDialog>
#include <QSize>

class AppModel;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SheetNavigation;

// A sheet that manages a list of the vault's things: its content under a navigation bar with a "完成" button, a
// list of rows rebuilt whenever the vault changes, each row named and keyed so that it can be found again. It
// closes when the vault locks. A subclass builds the content and the rows.
class ManagerSheet : public QDialog {
    Q_OBJECT
public:
    // The names of the sheet and its parts.
    struct Names {
        QString sheet;
        QString title;
        QString done;     // object name of the "完成" button
        QString row;      // object name of every row
        QString rowKey;   // the row's property that holds its key
        QString rowCount; // object name of the label in a row that shows its item count
    };

    QPushButton* doneButton() const { return m_done; }
    SheetNavigation* navigation() const { return m_navigation; }

protected:
    ManagerSheet(AppModel& model, const Names& names, QSize size, QWidget* parent);

    // Puts the content under the navigation and fills the list.
    void finish(QWidget* content, bool embedded);
    virtual void rebuildList() = 0;
    // Takes every row out of the list; they go on the next turn of the event loop.
    void clearList();
    QWidget* newRow(const QString& key) const;
    QWidget* row(const QString& key) const;
    QStringList listedKeys() const;
    QString countText(const QString& key) const;

    AppModel& m_model;
    const Names m_names;
    SheetNavigation* m_navigation = nullptr;
    QPushButton* m_done = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
};
