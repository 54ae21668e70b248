/*
 * A button that copies its value through the model and then shows a checkmark for a while.
 * Everything that ends this state, be it the timer, a new value, clearCopied() or hiding, goes
 * through setCopied(), which keeps the accessible name, size and picture in step. With a title it
 * is drawn as a filled button with icon and text, without one as a bare icon.
 */
#include "app/CopyAction.h"

#include "app/Palette.h"
#include "app/Symbols.h"
#include "app/Typography.h"
#include "session/AppModel.h"

#include <QPainter>
#include <QPainterPath>

CopyAction::CopyAction(AppModel& model, const QString& value, const QString& label,
                       const std::optional<QString>& title, const QString& symbol, const QString& identifier,
                       bool subdued, QWidget* parent)
    : QAbstractButton(parent)
    , m_model(model)
    , m_label(label)
    , m_title(title)
    , m_symbol(symbol)
    , m_subdued(subdued)
{
    setObjectName(identifier);
    setFont(Typography::system(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setToolTip(QStringLiteral("复制") + label);
    m_reset.setSingleShot(true);
    m_reset.setInterval(resetMilliseconds);
    connect(&m_reset, &QTimer::timeout, this, [this] { setCopied(false); });
    connect(this, &QAbstractButton::clicked, this, &CopyAction::performCopy);
    setValue(value);
    // An empty value equals the initial one, so setValue() would not have called setCopied(); this
    // sets the accessible name in that case too.
    setCopied(false);
}

void CopyAction::setValue(const QString& value)
{
    // Setting the same value again keeps a running confirmation; a different one ends it, since
    // the checkmark would refer to the old value.
    const bool changed = value != m_value;
    m_value = value;
    setEnabled(!m_value.isEmpty());
    if (changed) {
        m_reset.stop();
        setCopied(false);
    }
}

void CopyAction::setLabel(const QString& label)
{
    if (label == m_label) return;
    m_label = label;
    setToolTip(QStringLiteral("复制") + label);
    setAccessibleName((m_copied ? QStringLiteral("已复制") : QStringLiteral("复制")) + m_label);
}

void CopyAction::clearCopied()
{
    m_reset.stop();
    if (m_copied) setCopied(false);
}

void CopyAction::performCopy()
{
    if (m_value.isEmpty()) return;
    m_model.copy(m_value, m_label);
    setCopied(true);
    m_reset.start(); // a second copy restarts the period
}

// The titled button swaps its text with the state, so its width can change and the layout must be
// asked again.
void CopyAction::setCopied(bool copied)
{
    m_copied = copied;
    setAccessibleName((copied ? QStringLiteral("已复制") : QStringLiteral("复制")) + m_label);
    updateGeometry();
    update();
}

QSize CopyAction::sizeHint() const
{
    if (!m_title) return QSize(32, 32);
    const QFontMetrics metrics(font());
    const QString text = m_copied ? QStringLiteral("已复制") : *m_title;
    // Icon, gap, text and 10 on each side: text 40 wide gives 77, while text 24 wide gives 61 and
    // is raised to 66.
    const int width = 12 + 5 + metrics.horizontalAdvance(text) + 2 * 10;
    return QSize(qMax(66, width), 32);
}

QColor CopyAction::foreground() const { return foregroundFor(m_subdued, m_hovered, m_copied); }

// Copied wins over everything, and hovering lifts a subdued button to the accent colour.
QColor CopyAction::foregroundFor(bool subdued, bool hovered, bool copied)
{
    if (copied) return Palette::systemGreen();
    if (!subdued || hovered) return Palette::accent();
    return Palette::secondaryLabel();
}

// Takes its whole state as arguments and reads no member, so the icon can be drawn without a
// button of its own.
void CopyAction::paintIcon(QPainter& painter, const QRectF& rect, const QString& symbol, bool subdued, bool hovered,
                           bool copied)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (subdued && hovered) {
        QPainterPath path;
        path.addRoundedRect(rect, 8, 8);
        painter.fillPath(path, Palette::softAccent());
    }
    const qreal side = 13;
    Symbols::paint(painter, copied ? QStringLiteral("checkmark") : symbol,
                   QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side),
                   foregroundFor(subdued, hovered, copied), 1.05);
    painter.restore();
}

void CopyAction::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    // A titled button is always filled; a bare icon only when it is subdued and hovered.
    if (m_title || (m_subdued && m_hovered)) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, Palette::softAccent());
    }
    const QColor color = foreground();
    const QString symbol = m_copied ? QStringLiteral("checkmark") : m_symbol;
    const int side = 13;
    if (m_title) {
        const QString text = m_copied ? QStringLiteral("已复制") : *m_title;
        const QFontMetrics metrics(font());
        const int total = side + 5 + metrics.horizontalAdvance(text);
        const qreal left = (width() - total) / 2.0;
        Symbols::paint(painter, symbol, QRectF(left, (height() - side) / 2.0, side, side), color, 1.05);
        painter.setPen(color);
        painter.setFont(font());
        // The 2 extra pixels keep a rounded text width from clipping the last character.
        painter.drawText(QRectF(left + side + 5, 0, total - side - 5 + 2, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text);
    } else {
        Symbols::paint(painter, symbol, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side), color,
                       1.05);
    }
    if (hasFocus()) {
        painter.setPen(QPen(Palette::withOpacity(Palette::accent(), 0.6), 1.2));
        painter.setBrush(Qt::NoBrush);
        // Inset by 1 with a 1.2 pen, the ring's outer edge lies 0.4 inside the widget and is not
        // cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    }
}

void CopyAction::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CopyAction::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// The state ends with the hide, so the button does not come back still showing the checkmark.
void CopyAction::hideEvent(QHideEvent* event)
{
    m_reset.stop();
    setCopied(false);
    QAbstractButton::hideEvent(event);
}
