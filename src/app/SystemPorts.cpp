/*
 * Assembles the session options from the desktop clipboard, the biometric client and a sync
 * factory built around one transport, leaving every other option at its default.
 */
#include "app/SystemPorts.h"

#include "platform/SystemBiometricClient.h"
#include "platform/SystemClipboard.h"
#include "sync/CouchVaultTransport.h"
#include "sync/VaultSyncController.h"

AppModelOptions systemAppModelOptions()
{
    AppModelOptions options;
    options.clipboard = std::make_shared<SystemClipboard>();
    options.biometrics = std::make_shared<SystemBiometricClient>();
    options.makeSync = VaultSyncController::factory(std::make_shared<CouchVaultTransport>());
    return options;
}
