#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

// Watches the application's own mouse-down (left and right), key-down and wheel events and reports those that
// belong to one window, to a sheet or dialog over it (at any depth) or to a child window of any of these. It never
// swallows an event. The filter is installed while the watched window exists.
class SettingsActivity : public QObject {
    Q_OBJECT
public:
    SettingsActivity(QWidget* window, std::function<void()> onActivity);
    ~SettingsActivity() override;

    void setOnActivity(std::function<void()> onActivity) { m_onActivity = std::move(onActivity); }
    // Whether a widget lies in the watched window or in a window stacked over it.
    bool belongsToWindow(const QWidget* widget) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_onActivity;
};
