#pragma once

#include <QString>
#include <functional>

class AppModel;

// What the application shell uses of quick access; the quick-access controller implements it and the
// composition root hands it to the application.
class QuickAccessPort {
public:
    virtual ~QuickAccessPort() = default;
    // Starts quick access on the session the first time; later calls only replace the open-main action.
    virtual void start(AppModel& model, std::function<void()> openMain) = 0;
    virtual void stop() = 0;
    // Closes the panel (giving the focus back) when it is shown, else shows it.
    virtual void toggle() = 0;
    virtual void dismiss(bool restore) = 0;
    // "快速取用 · " and the shortcut while the global shortcut is registered, else "快速取用".
    virtual QString menuTitle() const = 0;
};
