/*
 * Filters the whole application's events and calls back for input in one window or those stacked
 * over it. Input that a widget ignores is passed on to its parent, so one press can trigger the
 * callback more than once.
 */
#include "settings/SettingsActivity.h"

#include <QApplication>
#include <QMouseEvent>

SettingsActivity::SettingsActivity(QWidget* window, std::function<void()> onActivity)
    : QObject(window)
    , m_window(window)
    , m_onActivity(std::move(onActivity))
{
    qApp->installEventFilter(this);
}

SettingsActivity::~SettingsActivity()
{
    // qApp is null once the application object is gone.
    if (qApp) qApp->removeEventFilter(this);
}

bool SettingsActivity::belongsToWindow(const QWidget* widget) const
{
    if (!widget || !m_window) return false;
    // From the event's window up through the windows it is stacked on (a dialog's parent window).
    for (const QWidget* w = widget->window(); w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        if (w == m_window) return true;
    }
    return false;
}

bool SettingsActivity::eventFilter(QObject* watched, QEvent* event)
{
    bool counts = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto button = static_cast<QMouseEvent*>(event)->button();
        counts = button == Qt::LeftButton || button == Qt::RightButton;
        break;
    }
    case QEvent::KeyPress:
    case QEvent::Wheel: counts = true; break;
    default: break;
    }
    // Non-widget receivers, such as the native window objects, are left out before the cast to
    // QWidget.
    if (counts && watched->isWidgetType() && belongsToWindow(static_cast<QWidget*>(watched)) && m_onActivity) {
        m_onActivity();
    }
    return false;
}
