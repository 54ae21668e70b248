#pragma once

#include "quickaccess/QuickAccessShortcut.h"

#include <functional>

// How a combination becomes system-wide on one kind of desktop (an X server, the desktop portal).
class QuickAccessHotKeyBackend {
public:
    virtual ~QuickAccessHotKeyBackend() = default;

    // Takes the combination for the registration with this id: 0 on success, otherwise a status code (an X error
    // code, a portal response code) and nothing is kept of the attempt.
    virtual qint32 grab(const QuickAccessShortcut& shortcut, quint32 id) = 0;
    // Lets go of the combination of this registration (a combination another live registration also holds stays).
    virtual void release(quint32 id) = 0;
    // Whether the combination can be let go for a moment and taken again without asking the user.
    virtual bool canSuspend() const { return true; }
    // Takes the combination of a registration back after it was let go. Unlike grab, a registration whose
    // combination another client holds stays remembered: a later change of the keyboard mapping tries it again
    // and reports it through onRestored.
    virtual qint32 regain(const QuickAccessShortcut& shortcut, quint32 id) { return grab(shortcut, id); }
    // The desktop, not the application, decides which keys trigger the shortcut (the desktop portal).
    virtual bool desktopAssigns() const { return false; }
    // The trigger the desktop reports for the registration, as the desktop writes it; empty while none is assigned.
    virtual QString trigger(quint32 id) const
    {
        Q_UNUSED(id);
        return {};
    }

    // Called on the main thread with the id of the registration whose combination was used.
    std::function<void(quint32 id)> onFired;
    // The combination of a registration could not be taken again (a new keyboard mapping): the status; it is
    // still remembered and tried again on the next change.
    std::function<void(quint32 id, qint32 status)> onLost;
    // A lost combination was taken again.
    std::function<void(quint32 id)> onRestored;
    // The desktop assigned another trigger to the registration, or took it away.
    std::function<void(quint32 id)> onTriggerChanged;
};
