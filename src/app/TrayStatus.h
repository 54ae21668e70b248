#pragma once

#include <QObject>

// Whether the application's tray icon is on a panel now. Without one, nothing on screen shows that the process
// still runs once its windows are closed, so windows and texts ask here before they promise the tray menu.
class TrayStatus : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
public:
    static TrayStatus& instance();

    bool shown() const { return m_shown; }
    void setShown(bool shown);

signals:
    void shownChanged();

private:
    TrayStatus() = default;
    bool m_shown = false;
};
