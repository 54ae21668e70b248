#include "browser/BrowserLabel.h"

#include "app/Palette.h"

#include <QEvent>

BrowserLabel::BrowserLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    connect(&Appearance::instance(), &Appearance::changed, this, &BrowserLabel::applyColor);
}

void BrowserLabel::setColorSource(std::function<QColor()> source)
{
    m_color = std::move(source);
    applyColor();
}

void BrowserLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_color) {
        const QColor wanted = m_color();
        if (palette().color(QPalette::WindowText) != wanted) applyColor();
    }
}

void BrowserLabel::applyColor()
{
    if (!m_color) return;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, m_color());
    p.setColor(QPalette::Text, m_color());
    setPalette(p);
}
