#pragma once

#include <QLabel>
#include <functional>

// A label that shows its text as plain text (never markup) in a colour looked up whenever the appearance
// changes.
class BrowserLabel : public QLabel {
    Q_OBJECT
public:
    explicit BrowserLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setColorSource(std::function<QColor()> source);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColor();
    std::function<QColor()> m_color;
};
