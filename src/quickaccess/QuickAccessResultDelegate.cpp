/*
 * Lays out and paints a result row. copyButtonRect() is the one source of the button geometry:
 * paint() puts the icons there and ends the text before them, so a change to the layout constants
 * moves both together. The item comes straight from the QuickAccessResultModel, while selection,
 * busy state and subtitle are read through its roles. Each row is taller than what is painted,
 * which leaves the gap to the next one.
 */
#include "quickaccess/QuickAccessResultDelegate.h"

#include "app/ItemAvatar.h"
#include "app/Palette.h"
#include "app/Symbols.h"
#include "app/Typography.h"
#include "quickaccess/QuickAccessResultModel.h"
#include "quickaccess/QuickAccessSession.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kPadding = 12;
constexpr int kButtonWidth = 28;
constexpr int kButtonHeight = 30;
constexpr int kSpacing = 6;

// A person in front of a card: the account symbol.
void paintAccountSymbol(QPainter& painter, const QRectF& rect, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shape is drawn in a 24-unit square and scaled by the width alone, so the rectangle
    // should be square. At 15 pixels the factor is 0.625 and the 1.7 pen becomes about 1.06 wide.
    const qreal s = rect.width() / 24.0;
    painter.translate(rect.topLeft());
    painter.scale(s, s);
    QPen pen(color, 1.7);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(2.5, 4.5, 19, 15), 3, 3);
    painter.drawEllipse(QRectF(9.5, 7.5, 5, 5));
    QPainterPath shoulders;
    shoulders.moveTo(7.5, 17.5);
    shoulders.cubicTo(8.2, 14.6, 15.8, 14.6, 16.5, 17.5);
    painter.drawPath(shoulders);
    painter.restore();
}
} // namespace

// Buttons are placed from the right edge inwards, password first. For a row at 0,0 and 560 wide,
// the password button starts at x 520 and the account button at 486, both at y 11. Without a
// password the account button moves to 520.
QRect QuickAccessResultDelegate::copyButtonRect(const QRect& row, const VaultItem& item, bool password)
{
    const QRect body(row.left(), row.top(), row.width(), rowHeight);
    const int top = body.top() + (rowHeight - kButtonHeight) / 2;
    // QRect::right() is the last pixel inside, so the + 1 turns it into the edge after it: 559 -
    // 12 + 1 = 548.
    int right = body.right() - kPadding + 1;
    if (!item.password.isEmpty()) {
        const QRect passwordRect(right - kButtonWidth, top, kButtonWidth, kButtonHeight);
        if (password) return passwordRect;
        right = passwordRect.left() - kSpacing;
    } else if (password) {
        return {};
    }
    if (item.username.isEmpty()) return {};
    return QRect(right - kButtonWidth, top, kButtonWidth, kButtonHeight);
}

// The item's name is part of the text, so the same button on different rows can be told apart.
QString QuickAccessResultDelegate::copyButtonText(const VaultItem& item, bool password)
{
    if (password) {
        return (item.kind == ItemKind::api ? QStringLiteral("复制密钥") : QStringLiteral("复制密码")) +
               QStringLiteral("：") + item.name;
    }
    return QStringLiteral("复制") + accountFieldLabel(item) + QStringLiteral("：") + item.name;
}

QSize QuickAccessResultDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // 53 for the body plus 3 for the gap makes 56; copyButtonRect() and paint() use only the upper
    // 53.
    return QSize(option.rect.width(), rowHeight + rowSpacing);
}

void QuickAccessResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    // item() exists only on the concrete model, so with another model, such as a proxy in between,
    // the row stays blank.
    const auto* model = qobject_cast<const QuickAccessResultModel*>(index.model());
    if (!model) return;
    const VaultItem& item = model->item(index.row());
    const bool selected = index.data(QuickAccessResultModel::SelectedRole).toBool();
    const bool busy = index.data(QuickAccessResultModel::BusyRole).toBool();
    const QRect body(option.rect.left(), option.rect.top(), option.rect.width(), rowHeight);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Palette::softAccent());
        painter->drawRoundedRect(QRectF(body), 9, 9);
        painter->setBrush(Palette::accent());
        // For a body at y 0 the centre is 26, so the bar runs from 16 to 37, around the true
        // middle of 26.5.
        painter->drawRoundedRect(QRectF(body.left() + 1, body.center().y() - 10.5 + 0.5, 3, 21), 1.5, 1.5);
    }
    const QRectF avatar(body.left() + kPadding, body.top() + (rowHeight - 33) / 2.0, 33, 33);
    ItemAvatar::paint(*painter, avatar, item);

    // Limit for a row without buttons; each button found below pulls it further left. In the
    // 560-wide example with both buttons it ends at 486 - 6 = 480.
    int textRight = body.right() - kPadding;
    for (bool password : {false, true}) {
        const QRect button = copyButtonRect(option.rect, item, password);
        if (button.isEmpty()) continue;
        textRight = std::min(textRight, button.left() - kSpacing);
        QColor color = Palette::accent();
        // While busy the icons fade but keep their place, so the text does not shift.
        if (busy) color = Palette::withOpacity(color, 0.4);
        const QRectF icon(button.center().x() - 7.5 + 0.5, button.center().y() - 7.5 + 0.5, 15, 15);
        if (password)
            Symbols::paint(*painter, QStringLiteral("key.horizontal"), icon, color, 1.1);
        else
            paintAccountSymbol(*painter, icon, color);
    }

    const qreal textLeft = avatar.right() + 11;
    // In a very narrow row the buttons can reach past the start of the text; the width is then
    // held at zero instead of going negative.
    const qreal textWidth = std::max<qreal>(0, textRight - textLeft);
    const QFont nameFont = Typography::system(13, selected ? QFont::DemiBold : QFont::Medium);
    const QFont subtitleFont = Typography::system(11);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF subtitleMetrics(subtitleFont);
    // Name and subtitle are centred as one block with a gap of 4, so they stay in the middle
    // whatever the font heights are.
    const qreal blockHeight = nameMetrics.height() + 4 + subtitleMetrics.height();
    const qreal top = body.top() + (rowHeight - blockHeight) / 2;
    painter->setFont(nameFont);
    painter->setPen(Palette::primaryLabel());
    painter->drawText(QRectF(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(item.name, Qt::ElideRight, textWidth));
    painter->setFont(subtitleFont);
    painter->setPen(Palette::secondaryLabel());
    const QString subtitle = index.data(QuickAccessResultModel::SubtitleRole).toString();
    // A long subtitle is cut in the middle and keeps both ends, while the name above loses its
    // end.
    painter->drawText(QRectF(textLeft, top + nameMetrics.height() + 4, textWidth, subtitleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      subtitleMetrics.elidedText(subtitle, Qt::ElideMiddle, textWidth));
    painter->restore();
}
