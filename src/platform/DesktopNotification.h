#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

// One short-lived message through the desktop's notification service (org.freedesktop.Notifications): each
// show replaces the message shown before (it names the last id, also after a close), it is marked transient (not kept
// in the desktop's history) and it goes by itself after its time or by close(). The service draws it; no window of ours
// takes the keyboard.
class DesktopNotification : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotification(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~DesktopNotification() override;

    void show(const QString& text, std::chrono::milliseconds timeout);
    void close();
    // The service's id of the last message, once it answered.
    uint id() const { return m_id; }

private:
    void send(const QString& text, std::chrono::milliseconds timeout);
    void answered(uint id);

    QDBusConnection m_bus;
    uint m_id = 0;
    bool m_shown = false;
    bool m_pending = false;
    bool m_closeWanted = false;
    std::optional<std::pair<QString, std::chrono::milliseconds>> m_queued;
};
