#pragma once

#include "platform/UpdateError.h"
#include "platform/UpdateItem.h"

#include <QStringList>
#include <functional>
#include <optional>

class UpdaterController;

enum class UpdateCheckKind { userInitiated, scheduled };

// What an updater asks and tells its owner during an update cycle, in the order a cycle meets them.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;

    virtual std::optional<QString> feedAddress(UpdaterController& updater) = 0;
    virtual QStringList extraFeedParameters(UpdaterController& updater, bool sendingSystemProfile) = 0;
    virtual QStringList allowedProfileKeys(UpdaterController& updater) = 0;
    // Nothing allows the check; an error refuses it.
    virtual std::optional<UpdateError> checkPermission(UpdaterController& updater, UpdateCheckKind kind) = 0;
    virtual void updateFound(UpdaterController& updater, const UpdateItem& item) = 0;
    virtual void noUpdateFound(UpdaterController& updater, const UpdateError& error) = 0;
    virtual void installStarting(UpdaterController& updater, const UpdateItem& item) = 0;
    // True holds the relaunch until resume is called.
    virtual bool holdRelaunch(UpdaterController& updater, const UpdateItem& item, std::function<void()> resume) = 0;
    virtual void relaunchStarting(UpdaterController& updater) = 0;
    virtual void cycleFinished(UpdaterController& updater, UpdateCheckKind kind,
                               const std::optional<UpdateError>& error) = 0;
};
