/*
 * Draws a key cap with a label beside it, as a button that can also serve as a plain hint. The
 * label lives in the button's own text, the key in m_key. sizeHint and paintEvent both measure
 * through capSize and the font helpers, so a change of font or padding reaches both, but the gap
 * of 4 is written in each.
 */
#include "quickaccess/QuickAccessKeyHint.h"

#include "app/Palette.h"
#include "app/Typography.h"

#include <QPainter>

namespace {
QFont capFont()
{
    return Typography::monospaced(10, QFont::Medium);
}
QFont labelFont()
{
    return Typography::system(11);
}
// The padding is 5 on each side and 2 above and below: a key text 6 by 13 gives a cap 16 by 17.
QSizeF capSize(const QString& key)
{
    const QFontMetricsF metrics(capFont());
    return QSizeF(metrics.horizontalAdvance(key) + 10, metrics.height() + 4);
}
} // namespace

QuickAccessKeyHint::QuickAccessKeyHint(const QString& key, const QString& label, bool clickable, QWidget* parent)
    : QAbstractButton(parent)
    , m_key(key)
    , m_clickable(clickable)
{
    setText(label);
    setAccessibleName(key + QLatin1Char(' ') + label);
    setFocusPolicy(Qt::NoFocus);
    if (clickable)
        setCursor(Qt::PointingHandCursor);
    else
        setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QuickAccessKeyHint::setLabel(const QString& label)
{
    setText(label);
    setAccessibleName(m_key + QLatin1Char(' ') + label);
    updateGeometry();
    update();
}

QSize QuickAccessKeyHint::sizeHint() const
{
    const QSizeF cap = capSize(m_key);
    const QFontMetricsF metrics(labelFont());
    // The extra pixel makes up for the half pixel by which paintEvent shifts the cap: a cap 16
    // wide and a label of 30.2 give 52, which leaves the label 31.5 from x = 20.5.
    return QSize(int(std::ceil(cap.width() + 4 + metrics.horizontalAdvance(text()))) + 1,
                 int(std::ceil(std::max(cap.height(), metrics.height()))) + 2);
}

void QuickAccessKeyHint::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled wins over pressed, and the opacity applies to cap and label alike.
    if (!isEnabled())
        painter.setOpacity(0.45);
    else if (m_clickable && isDown())
        painter.setOpacity(0.7);
    const QSizeF cap = capSize(m_key);
    const QRectF capRect(0.5, (height() - cap.height()) / 2, cap.width(), cap.height());
    painter.setPen(QPen(Palette::stroke(), 1));
    painter.setBrush(Palette::cardSurface());
    painter.drawRoundedRect(capRect, 4, 4);
    painter.setPen(Palette::secondaryLabel());
    painter.setFont(capFont());
    painter.drawText(capRect, Qt::AlignCenter, m_key);
    painter.setFont(labelFont());
    painter.drawText(QRectF(capRect.right() + 4, 0, width() - capRect.right() - 4, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}
