#pragma once

#include "platform/UpdateItem.h"

#include <functional>

// The updater's own windows: the offer of a found update, the download's progress and the installation.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;

    // Asks whether to install; reply(true) installs, reply(false) postpones. Called at most once per offer.
    virtual void showUpdateFound(const UpdateItem& item, std::function<void(bool install)> reply) = 0;
    // Shows or advances the progress; cancel stops the download.
    virtual void showDownloadProgress(qint64 received, qint64 total, std::function<void()> cancel) = 0;
    // The archive is downloaded and being checked and extracted; cancel still stops the installation.
    virtual void showPreparing(std::function<void()> cancel) = 0;
    // The new version is replacing the current one: this can no longer be cancelled.
    virtual void showInstalling() = 0;
    // Closes whatever is shown.
    virtual void dismiss() = 0;
};
