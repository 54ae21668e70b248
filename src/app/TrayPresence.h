#pragma once

#include <QColor>
#include <QObject>
#include <optional>

class QSystemTrayIcon;
class QTimer;

// Keeps the tray icon on the panel: shown as soon as a tray host exists, also one that starts after the
// application, shown again when the host is replaced, and drawn for the panel. A host that publishes its
// foreground colour (_NET_SYSTEM_TRAY_COLORS) gets the artwork in that colour; any other panel gets the artwork
// on the brand's own square, which reads on a light panel and on a dark one.
class TrayPresence : public QObject {
    Q_OBJECT
public:
    explicit TrayPresence(QSystemTrayIcon* tray, QObject* parent = nullptr);
    ~TrayPresence() override;

    // Looks at the tray host now; runs every checkInterval while the application runs.
    void check();
    static constexpr int checkInterval = 2000; // ms: a property read on the X server, nothing more

    // The foreground colour the current X tray host asks for, if it publishes one.
    static std::optional<QColor> panelForeground();

private:
    void present();

    QSystemTrayIcon* m_tray;
    QTimer* m_timer;
    quint32 m_host = 0;
    bool m_available = false;
};
