/*
 * Builds the set of system services that quick access runs on. Both focus callbacks capture one
 * shared FocusReturn, so returnFocus acts on what rememberFocus recorded, and the object lives as
 * long as either callback does.
 */
#include "quickaccess/QuickAccessController.h"

#include "platform/CloudAccount.h"
#include "platform/DesktopNotification.h"
#include "platform/FocusReturn.h"
#include "platform/SystemEvents.h"
#include "quickaccess/QuickAccessHotKey.h"

QuickAccessPorts systemQuickAccessPorts()
{
    QuickAccessPorts ports;
    ports.registrar = std::make_shared<QuickAccessHotKey>();
    ports.systemEvents = std::make_shared<SystemEvents>();
    ports.cloudAccount = std::make_shared<CloudAccount>();
    auto focus = std::make_shared<FocusReturn>();
    ports.rememberFocus = [focus] { focus->remember(); };
    ports.returnFocus = [focus](bool restore) {
        if (restore)
            focus->restore();
        else
            focus->forget();
    };
    ports.notification = std::make_shared<DesktopNotification>();
    return ports;
}
