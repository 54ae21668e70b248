/*
 * Paints a switch and turns clicks into requests, without changing its own value. The knob moves
 * only when setOn is called, so a refused request leaves it where it was.
 */
#include "settings/SettingsSwitch.h"

#include "app/Palette.h"

#include <QPainter>
#include <QPainterPath>

SettingsSwitch::SettingsSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
    // Asks for the opposite of the shown value; m_on stays as it is.
    connect(this, &QAbstractButton::clicked, this, [this] { emit toggleRequested(!m_on); });
}

void SettingsSwitch::setOn(bool on)
{
    if (m_on == on) return;
    m_on = on;
    setAccessibleDescription(on ? QStringLiteral("开") : QStringLiteral("关"));
    update();
}

void SettingsSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 2, -1, -2);
    const QColor off = Appearance::instance().isDark() ? QColor(0x4A, 0x4B, 0x55) : QColor(0xD6, 0xD7, 0xE0);
    QColor fill = m_on ? Palette::accent() : off;
    if (!isEnabled()) fill = Palette::withOpacity(fill, 0.45);
    QPainterPath path;
    path.addRoundedRect(track, track.height() / 2, track.height() / 2);
    p.fillPath(path, fill);
    // At 40 by 24 the track spans x 1 to 39 and is 20 high, so the knob is 16 wide. Its left edge
    // is 39 - 2 - 16 = 21 when on and 3 when off.
    const qreal d = track.height() - 4;
    const qreal x = m_on ? track.right() - 2 - d : track.left() + 2;
    p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    p.setBrush(QColor(Qt::white));
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    if (hasFocus()) {
        p.setPen(QPen(Palette::withOpacity(Palette::accent(), 0.5), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2 + 1, track.height() / 2 + 1);
    }
}
