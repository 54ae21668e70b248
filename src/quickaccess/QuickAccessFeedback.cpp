/*
 * Paints the confirmation capsule as a window of fixed size that takes no input. The constructor
 * settles the text and whether the desktop composites; paintEvent reads both afterwards, so
 * neither follows a later change. present only shows the window: it does not consult
 * showsWithoutFocus, place the capsule or start a timer.
 */
#include "quickaccess/QuickAccessFeedback.h"

#include "app/Palette.h"
#include "app/Symbols.h"
#include "app/Typography.h"
#include "quickaccess/QuickAccessPanel.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

QuickAccessFeedback::QuickAccessFeedback(const QString& label, QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::WindowTransparentForInput)
    , m_text(textFor(label))
    , m_translucent(QuickAccessPanel::desktopComposites())
{
    setObjectName(QStringLiteral("quickAccessFeedback"));
    setWindowTitle(m_text);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    if (m_translucent) setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(width, height);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(0, 0, width, height), height / 2.0, height / 2.0);
    // Without a compositor the corners cannot be see-through, so the window itself is cut to the
    // capsule, whose radius is half the height (19).
    if (!m_translucent) setMask(QRegion(capsule.toFillPolygon().toPolygon()));
    setAccessibleName(m_text);
}

QString QuickAccessFeedback::textFor(const QString& label)
{
    return QStringLiteral("已复制") + label + QStringLiteral(" · 30 秒后清除");
}

bool QuickAccessFeedback::showsWithoutFocus()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void QuickAccessFeedback::present()
{
    show();
}

void QuickAccessFeedback::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inside the edge, the 1-pixel outline is not cut off: 218 by 38 becomes 217 by
    // 37, with radius 18.5.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = Palette::windowBackground();
    fill.setAlphaF(m_translucent ? 0.94 : 1.0);
    painter.setPen(QPen(Palette::stroke(), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);

    const QFont font = Typography::system(12, QFont::Medium);
    const QFontMetricsF metrics(font);
    const qreal iconSize = 15;
    const qreal gap = 6;
    const qreal textWidth = metrics.horizontalAdvance(m_text);
    const qreal total = iconSize + gap + textWidth;
    // Icon and text are centred as one row: a text 150 wide gives a total of 171 and left 23.5. A
    // text wider than 197 makes left negative, and the row runs out at both ends.
    const qreal left = (width - total) / 2;
    Symbols::paint(painter, QStringLiteral("checkmark.circle.fill"),
                   QRectF(left, (height - iconSize) / 2, iconSize, iconSize), Palette::systemGreen());
    painter.setFont(font);
    painter.setPen(Palette::primaryLabel());
    painter.drawText(QRectF(left + iconSize + gap, 0, textWidth + 1, height), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}
