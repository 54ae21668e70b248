/*
 * Sends a posted name out through the general signal, then through its own signal if it has one.
 */
#include "app/AppNotificationCenter.h"

AppNotificationCenter& AppNotificationCenter::instance()
{
    // Never deleted, so it outlives static destruction at exit.
    static AppNotificationCenter* center = new AppNotificationCenter;
    return *center;
}

void AppNotificationCenter::post(const QString& name)
{
    emit posted(name);
    if (name == newItem()) emit OrvessaNewItem();
    else if (name == focusSearch()) emit OrvessaFocusSearch();
    else if (name == editItem()) emit OrvessaEditItem();
}
