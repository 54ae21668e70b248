#include "quickaccess/MacQuickAccessController.h"

#include "platform/CloudAccount.h"

QuickAccessPorts systemQuickAccessPorts()
{
    QuickAccessPorts ports;
    ports.cloudAccount = std::make_shared<CloudAccount>();
    return ports;
}
