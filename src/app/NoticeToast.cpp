/*
 * Shows a short notice on a floating capsule near the bottom of its parent. setNotice() stores the
 * text, places the widget and shows it, and an event filter on the parent places it again on a
 * resize. Nothing here times the notice out: it stays until setNotice() is called without a value.
 */
#include "app/NoticeToast.h"

#include "app/Palette.h"
#include "app/Symbols.h"
#include "app/Typography.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {
// kShadow is a margin around the capsule inside the widget, since a widget cannot paint its shadow
// outside its own bounds.
constexpr int kPadX = 18, kPadY = 14, kOuter = 20, kShadow = 14, kSymbol = 16, kGap = 10;
}

NoticeToast::NoticeToast(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("noticeToast"));
    hide();
    // The parent is used unchecked, so it must not be null.
    parent->installEventFilter(this);
}

QSize NoticeToast::labelSize(const QString& text)
{
    const QFontMetrics metrics(Typography::callout());
    return QSize(kSymbol + kGap + metrics.horizontalAdvance(text), qMax(kSymbol, metrics.height()));
}

void NoticeToast::paintLabel(QPainter& painter, const QRectF& rect, const QString& text)
{
    painter.save();
    const QRectF symbol(rect.left(), rect.center().y() - kSymbol / 2.0, kSymbol, kSymbol);
    Symbols::paint(painter, QStringLiteral("checkmark.circle.fill"), symbol, Palette::systemGreen());
    painter.setFont(Typography::callout());
    painter.setPen(Palette::primaryLabel());
    painter.drawText(rect.adjusted(kSymbol + kGap, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     text);
    painter.restore();
}

void NoticeToast::setNotice(const std::optional<QString>& text)
{
    // Only a missing value hides the capsule; an empty string still shows it, with the check mark
    // alone.
    if (!text) {
        m_text.clear();
        setAccessibleName(QString());
        hide();
        return;
    }
    m_text = *text;
    setAccessibleName(m_text);
    // Placed before it is shown, so it does not flash at the old position or size. raise() then
    // lifts it above siblings created later.
    reposition();
    show();
    raise();
    update();
}

void NoticeToast::reposition()
{
    QWidget* host = parentWidget();
    if (!host) return;
    const QSize label = labelSize(m_text);
    // A 200-wide label in a 1000-wide parent gives a capsule of 236 and a widget of 264 at x =
    // 368. In a 200-wide parent the capsule is held to 160.
    const int capsuleW = qMin(label.width() + 2 * kPadX, host->width() - 2 * kOuter);
    const int capsuleH = label.height() + 2 * kPadY;
    const int w = capsuleW + 2 * kShadow, h = capsuleH + 2 * kShadow;
    const int capsuleBottom = host->height() - kOuter;
    setGeometry((host->width() - w) / 2, capsuleBottom - capsuleH - kShadow, w, h);
}

bool NoticeToast::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) reposition();
    // The event is only observed; the parent still handles its own resize.
    return false;
}

void NoticeToast::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    const qreal radius = capsule.height() / 2;
    // Shadow: black at 0.1, spread over 14 points, 5 points down.
    for (int i = kShadow; i > 0; i -= 2) {
        QPainterPath ring;
        ring.addRoundedRect(capsule.translated(0, 5).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5), radius + i * 0.5,
                            radius + i * 0.5);
        // Rings run from the widest inward and overlap, so the shadow darkens towards the capsule;
        // the innermost alone adds an alpha of 3 out of 255.
        painter.fillPath(ring, QColor(0, 0, 0, int(255 * 0.1 / kShadow * 2 * (kShadow - i + 1) / kShadow)));
    }
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    QColor material = Palette::cardSurface();
    material.setAlphaF(0.96f);
    painter.fillPath(path, material);
    painter.setPen(QPen(Palette::withOpacity(Palette::stroke(), 0.9), 0.6));
    painter.drawPath(path);
    paintLabel(painter, capsule.adjusted(kPadX, kPadY, -kPadX, -kPadY), m_text);
}
