#pragma once

#include <QWidget>

class BrowserLabel;
class ParagraphLabel;
class SymbolView;
class QSpacerItem;
class QVBoxLayout;

// The empty state of a pane: a large symbol, a title, a description and, optionally, an action below them,
// centred in all the space the pane gives it.
class ContentUnavailableView : public QWidget {
    Q_OBJECT
public:
    explicit ContentUnavailableView(QWidget* parent = nullptr);

    void setContent(const QString& title, const QString& symbol, const QString& description);
    // The view takes ownership; nullptr removes the action. The action shows 10 px below the description.
    void setAction(QWidget* action);
    // Shows or hides the action and the gap above it; the layout stays as it was built.
    void setActionShown(bool shown);
    bool actionShown() const;

    QString title() const;
    QString symbol() const;
    QString description() const;
    QWidget* action() const { return m_action; }

private:
    SymbolView* m_symbol;
    BrowserLabel* m_title;
    ParagraphLabel* m_description;
    QVBoxLayout* m_column;
    QWidget* m_action = nullptr;
    QSpacerItem* m_actionGap;
    bool m_actionShown = true;
};
