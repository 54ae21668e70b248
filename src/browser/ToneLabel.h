#pragma once

#include <QLabel>
#include <functional>

// Plain text in a colour that follows the appearance.
class ToneLabel : public QLabel {
    Q_OBJECT
public:
    ToneLabel(const QString& text, const QFont& font, std::function<QColor()> color, QWidget* parent = nullptr);
    void setColorSource(std::function<QColor()> color);

private:
    void applyColor();
    std::function<QColor()> m_color;
};
