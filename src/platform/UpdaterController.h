#pragma once

#include <QDateTime>
#include <QObject>
#include <optional>

// An updater as its owner drives it: a start that can fail, two observable flags, the last check and a
// check on demand.
class UpdaterController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False with a reason when the updater cannot run.
    virtual bool startUpdater(QString* error) = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual std::optional<QDateTime> lastUpdateCheckDate() const = 0;
    virtual void checkForUpdates() = 0;

signals:
    void canCheckForUpdatesChanged();
    void automaticallyChecksForUpdatesChanged();
};
