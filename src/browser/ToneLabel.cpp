/*
 * Shows plain text whose colour is worked out again from a stored function whenever the appearance
 * changes or a new colour source is set.
 */
#include "browser/ToneLabel.h"

#include "app/Palette.h"

ToneLabel::ToneLabel(const QString& text, const QFont& font, std::function<QColor()> color, QWidget* parent)
    : QLabel(text, parent)
    , m_color(std::move(color))
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    applyColor();
    connect(&Appearance::instance(), &Appearance::changed, this, &ToneLabel::applyColor);
}

void ToneLabel::setColorSource(std::function<QColor()> color)
{
    m_color = std::move(color);
    applyColor();
}

void ToneLabel::applyColor()
{
    QPalette p = palette();
    // An empty function falls back to the primary label colour.
    p.setColor(QPalette::WindowText, m_color ? m_color() : Palette::primaryLabel());
    setPalette(p);
}
