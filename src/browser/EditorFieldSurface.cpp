/*
 * Frames one field with a rounded surface drawn behind it. Focus changes anywhere in the
 * application arrive in focusMoved, which sets the active flag, and paintEvent draws the look that
 * belongs to that flag.
 */
#include "browser/EditorFieldSurface.h"

#include "app/Palette.h"
#include "app/RoundedButtonStyle.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>

EditorFieldSurface::EditorFieldSurface(QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
{
    auto* layout = new QVBoxLayout(this);
    // The outline is drawn inside these margins so that the field never paints over it.
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    layout->addWidget(content);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
}

void EditorFieldSurface::setActive(bool active)
{
    if (m_active == active) return;
    m_active = active;
    update();
}

void EditorFieldSurface::focusMoved(QWidget* now)
{
    // A null widget means that the application lost focus, which puts the outline out. The guarded
    // pointer turns null when the field is destroyed, so that case counts as unfocused too.
    setActive(now && m_content && (now == m_content || m_content->isAncestorOf(now)));
}

QColor EditorFieldSurface::fillColor()
{
    return Palette::withOpacity(Palette::windowBackground(), 0.7);
}

QColor EditorFieldSurface::borderColor(bool active)
{
    return active ? Palette::withOpacity(Palette::accent(), 0.8) : Palette::stroke();
}

ButtonLook EditorFieldSurface::look(bool active)
{
    ButtonLook look;
    look.fill = fillColor();
    look.radius = radius;
    // A pen is centred on its path, so half its width would fall outside: 1.5 gives an inset of
    // 0.75, 1.0 gives 0.5.
    look.inset = borderWidth(active) / 2;
    look.outline = QPen(borderColor(active), borderWidth(active));
    return look;
}

void EditorFieldSurface::paint(QPainter& painter, const QRectF& rect, bool active)
{
    RoundedButtonStyle::paintShape(painter, rect, look(active));
}

void EditorFieldSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), m_active);
}
