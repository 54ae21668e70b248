#pragma once

#include "quickaccess/QuickAccessShortcut.h"
#include "quickaccess/QuickAccessShortcutError.h"

#include <functional>

// Registers the global shortcut that toggles the quick-access panel. Main thread only.
class QuickAccessHotKeyRegistering {
public:
    virtual ~QuickAccessHotKeyRegistering() = default;

    // Makes the shortcut system-wide; the action runs on the main thread when the combination is used. The new
    // shortcut replaces the one in force only once it is itself registered: on failure (QuickAccessShortcutError)
    // the previous shortcut and its action keep working.
    virtual void registerShortcut(const QuickAccessShortcut& shortcut, std::function<void()> action) = 0;
    virtual void unregister() = 0;

    // While suspended the combination is released to other applications (the shortcut recorder needs it to see
    // the current combination), but the registration and its action are kept and come back on resume. When the
    // combination cannot be taken back, onLost says so.
    virtual void setSuspended(bool suspended) { Q_UNUSED(suspended); }

    // The desktop, not the application, decides which keys trigger the registered shortcut (the desktop portal):
    // the recorded combination is only a wish.
    virtual bool desktopAssigns() const { return false; }
    // The trigger the desktop reports for the registration in force, as the desktop writes it; empty while the
    // desktop has assigned none (the user assigns it in the desktop's settings).
    virtual QString desktopTrigger() const { return {}; }

    // The shortcut in force stopped working without being asked to (another client took the combination while it
    // was let go, or it could not be taken again after a change of the keyboard layout).
    std::function<void(const QuickAccessShortcutError& error)> onLost;
    // A lost shortcut works again (the combination was taken back, or the keyboard layout changed again).
    std::function<void()> onRestored;
    // The desktop reported another trigger for the registration in force.
    std::function<void()> onDesktopTriggerChanged;
};
