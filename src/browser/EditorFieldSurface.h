#pragma once

#include "app/ButtonLook.h"

#include <QPointer>
#include <QWidget>

class QPainter;

// The editor's field look: a rounded surface behind one field and an outline that lights up while the field
// (or anything inside it) has keyboard focus.
class EditorFieldSurface : public QWidget {
    Q_OBJECT
public:
    explicit EditorFieldSurface(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    bool active() const { return m_active; }
    void setActive(bool active);

    static constexpr qreal radius = 9;
    static QColor fillColor();
    static QColor borderColor(bool active);
    static qreal borderWidth(bool active) { return active ? 1.5 : 1.0; }
    // The surface and its outline, as a shape a button can share.
    static ButtonLook look(bool active);
    static void paint(QPainter& painter, const QRectF& rect, bool active);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void focusMoved(QWidget* now);
    QPointer<QWidget> m_content;
    bool m_active = false;
};
