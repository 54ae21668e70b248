#include "browser/BrowserLabel.h"

#include "browser/BrowserText.h"

#include "app/Palette.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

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

void BrowserLabel::setElided(bool elided)
{
    m_elided = elided;
    setWordWrap(false);
    updateGeometry();
    update();
}

QString BrowserLabel::shownText() const
{
    if (!m_elided) return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QString BrowserLabel::fullTextTip() const
{
    return m_elided && shownText() != text() ? text() : QString();
}

QSize BrowserLabel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    if (!m_elided) return hint;
    const QMargins margins = contentsMargins();
    return QSize(
        qMin(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3 + margins.left() + margins.right()),
        hint.height());
}

bool BrowserLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && m_elided && toolTip().isEmpty()) {
        const QString tip = fullTextTip();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), BrowserText::toolTip(tip), this);
        return true;
    }
    return QLabel::event(event);
}

void BrowserLabel::paintEvent(QPaintEvent* event)
{
    // Whole, it is drawn (and selected) as a label draws it.
    if (!m_elided || shownText() == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.setFont(font());
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shownText(),
                          foregroundRole());
}
