/*
 * Turns a caught exception into the text shown for a failed sync, by rethrowing it and letting the
 * handler for its type choose the wording.
 */
#include "sync/VaultSyncController.h"

#include "platform/CloudError.h"
#include "sync/CloudVaultError.h"
#include "vault/VaultDisk.h"
#include "vault/VaultError.h"

QString VaultSyncController::message(std::exception_ptr error)
{
    try {
        // Rethrowing needs a non-null pointer; Outcome::current() passes std::current_exception(),
        // so it belongs inside a catch block.
        std::rethrow_exception(error);
    } catch (const CloudError& e) {
        return CloudVaultError::messageForCloudCode(e.code());
    } catch (const CloudVaultError& e) {
        return e.message();
    } catch (const VaultError& e) {
        return e.message();
    } catch (const FileSystemError& e) {
        return e.description();
    } catch (...) {
        // An exception of any other type is shown with the invalid-format text, its own wording
        // dropped.
        return VaultError::messageFor(VaultError::invalidFormat);
    }
}
