#include "app/SystemPorts.h"

#include "platform/SystemBiometricClient.h"
#include "platform/SystemClipboard.h"
#include "sync/CloudKitVaultTransport.h"

AppModelOptions systemAppModelOptions()
{
    AppModelOptions options;
    options.clipboard = std::make_shared<SystemClipboard>();
    options.biometrics = std::make_shared<SystemBiometricClient>();
    options.transport = std::make_shared<CloudKitVaultTransport>();
    return options;
}
