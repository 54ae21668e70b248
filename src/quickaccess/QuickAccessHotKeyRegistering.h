#pragma once

#include "quickaccess/QuickAccessShortcut.h"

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
    // the current combination), but the registration and its action are kept and come back on resume.
    virtual void setSuspended(bool suspended) { Q_UNUSED(suspended); }
};
