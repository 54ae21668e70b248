/*
 * Hosts one content widget in a frameless card that stays on top and can be dragged. The
 * constructor asks once whether the desktop composites, and m_translucent then decides the rest:
 * either the window is larger than the card by shadowMargin on each side and paintEvent fills that
 * border with a shadow, or it has the card's size and is cut to its rounded shape. cardGeometry
 * takes the margin off again for callers that need the visible card. Losing activation while
 * visible emits resignedKey.
 */
#include "quickaccess/QuickAccessPanel.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWindow>
#include <xcb/xcb.h>

namespace {
constexpr qreal kCornerRadius = 20;
}

bool QuickAccessPanel::desktopComposites()
{
    // Platforms other than xcb count as compositing without a check; on xcb, failing to get an
    // answer counts as not compositing.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    // A compositing manager announces itself by owning this selection; the S0 ending means that
    // screen 0 is the one asked about.
    const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S0");
    // The 1 asks for the atom only if it exists. When no client has ever used the name, the answer
    // is XCB_ATOM_NONE and there can be no owner.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, quint16(name.size()), name.constData()), nullptr);
    if (!atom) return false;
    const xcb_atom_t selection = atom->atom;
    // xcb replies are allocated with malloc and belong to the caller, so the value is read out
    // before the free.
    free(atom);
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool composited = owner && owner->owner != XCB_WINDOW_NONE;
    free(owner);
    return composited;
}

QuickAccessPanel::QuickAccessPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_translucent(desktopComposites())
{
    setObjectName(QStringLiteral("OrvessaQuickAccess"));
    setWindowTitle(QStringLiteral("Orvessa · 快速取用"));
    // Closing only hides the panel, so the same object can be presented again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    const int margin = m_translucent ? shadowMargin : 0;
    if (m_translucent) setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(cardWidth + 2 * margin, cardHeight + 2 * margin);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    if (!m_translucent) {
        // Without a compositor the corners outside the card would show black: cut the window to the card.
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, cardWidth, cardHeight), kCornerRadius, kCornerRadius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
}

QuickAccessPanel::~QuickAccessPanel() = default;

void QuickAccessPanel::setContentView(QWidget* view)
{
    if (m_content) {
        m_content->hide();
        // Deletion waits for the event loop, so the old view may itself be the one that asks for
        // the change. The new view becomes a child and is then owned by the panel; nullptr leaves
        // the card empty.
        m_content->deleteLater();
    }
    m_content = view;
    if (view) {
        view->setParent(this);
        layout()->addWidget(view);
        view->show();
    }
}

QRect QuickAccessPanel::cardGeometry() const
{
    const int margin = m_translucent ? shadowMargin : 0;
    return QRect(geometry().topLeft() + QPoint(margin, margin), QSize(cardWidth, cardHeight));
}

void QuickAccessPanel::present()
{
    show();
    raise();
    activateWindow();
}

void QuickAccessPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The visibility test keeps quiet when activation goes away because the panel was hidden.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) emit resignedKey();
}

void QuickAccessPanel::paintEvent(QPaintEvent*)
{
    if (!m_translucent) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(shadowMargin, shadowMargin, cardWidth, cardHeight);
    // A soft shadow: rings of falling opacity around the card, a little lower than it.
    for (int i = shadowMargin; i > 0; --i) {
        // The opacity is 0 at the outermost ring and grows with the square of the way inwards:
        // halfway it is 0.16 * 0.25 = 0.04. Larger rings are painted first and the smaller ones
        // lie over them, so the shadow adds up towards the card.
        const qreal alpha = 0.16 * (1.0 - qreal(i) / shadowMargin) * (1.0 - qreal(i) / shadowMargin);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, alpha));
        painter.drawRoundedRect(card.adjusted(-i, -i + 4, i, i + 4), kCornerRadius + i, kCornerRadius + i);
    }
}

void QuickAccessPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // The window manager moves the window where it can; elsewhere the panel follows the pointer itself.
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    // Set only when the window manager did not take over the move. A press at (510, 320) on a
    // panel at (500, 300) stores (10, 20); with the pointer at (530, 330) the panel goes to (520,
    // 310).
    m_dragOffset = event->globalPosition().toPoint() - pos();
}

void QuickAccessPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragOffset)
        move(event->globalPosition().toPoint() - *m_dragOffset);
    else
        QWidget::mouseMoveEvent(event);
}

void QuickAccessPanel::mouseReleaseEvent(QMouseEvent* event)
{
    // The release of any button ends the drag, not only that of the left one.
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}
