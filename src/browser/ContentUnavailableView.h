#pragma once

#include <QWidget>

class BrowserLabel;
class ParagraphLabel;
class SymbolView;
class QVBoxLayout;

// The empty state of a pane: a large symbol, a title, a description and, optionally, an action below them,
// centred in all the space the pane gives it.
class ContentUnavailableView : public QWidget {
    Q_OBJECT
public:
    explicit ContentUnavailableView(QWidget* parent = nullptr);

    void setContent(const QString& title, const QString& symbol, const QString& description);
    // The view takes ownership; nullptr removes the action.
    void setAction(QWidget* action);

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
};
