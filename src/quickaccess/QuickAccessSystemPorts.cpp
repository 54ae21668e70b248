#include "quickaccess/MacQuickAccessController.h"

QuickAccessPorts systemQuickAccessPorts()
{
    QuickAccessPorts ports;
    return ports;
}
