#pragma once

#include "AppFixture.h"
#include "BrowserFixture.h"

#include "platform/DesktopNotification.h"
#include "quickaccess/QuickAccessController.h"
#include "quickaccess/QuickAccessShortcutError.h"

#include <QApplication>
#include <QTest>

// A registrar that accepts or refuses as the test says and keeps the action it was given.
class FakeRegistrar final : public QuickAccessHotKeyRegistering {
public:
    bool refuse = false;
    qint32 refuseStatus = 10;
    int registrations = 0;
    int unregistrations = 0;
    std::optional<QuickAccessShortcut> registered;
    std::function<void()> action;
    // The desktop assigns the key and reports this one (empty: none yet).
    bool assigns = false;
    QString trigger;

    bool desktopAssigns() const override { return assigns; }
    QString desktopTrigger() const override { return trigger; }

    void registerShortcut(const QuickAccessShortcut& shortcut, std::function<void()> newAction) override
    {
        if (!shortcut.isValid()) throw QuickAccessShortcutError::invalidError();
        if (refuse && refuseStatus == QuickAccessShortcutError::noGlobalShortcutsStatus)
            throw QuickAccessShortcutError::noGlobalShortcutsError();
        if (refuse) throw QuickAccessShortcutError::unavailableError(refuseStatus);
        ++registrations;
        registered = shortcut;
        action = std::move(newAction);
    }
    void unregister() override
    {
        ++unregistrations;
        registered.reset();
        action = nullptr;
    }
    // A press of the registered combination.
    bool fire()
    {
        if (!action) return false;
        action();
        return true;
    }
};

// A controller over an open session on a vault file, with a hand-moved clock, fake registrar and counters for
// beeps, sync passes and the main window.
struct QuickAccessFixture {
    QTemporaryDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<LocalClipboard> clipboard = std::make_shared<LocalClipboard>();
    std::shared_ptr<SettingsPreferences> preferences =
        std::make_shared<SettingsPreferences>(dir.filePath(QStringLiteral("settings.ini")));
    std::shared_ptr<FakeBiometricClient> biometrics = std::make_shared<FakeBiometricClient>();
    std::shared_ptr<FakeRegistrar> registrar = std::make_shared<FakeRegistrar>();
    // The desktop's notifications for the copy feedback on Wayland; none unless a test sets one.
    std::shared_ptr<DesktopNotification> notification;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QuickAccessController> controller;
    QByteArray key = QByteArray(32, '\x5a');
    QUuid vaultID = QUuid::createUuid();
    int beeps = 0;
    int syncPasses = 0;
    int mainOpened = 0;
    int focusRemembered = 0;
    QList<bool> focusReturns;

    explicit QuickAccessFixture(QuickAccessDurations durations = {})
    {
        AppModelOptions options;
        options.storagePath = dir.filePath(QStringLiteral("vault/vault.orvessavault"));
        options.clock = clock;
        options.clipboard = clipboard;
        options.preferences = preferences;
        options.biometrics = biometrics;
        options.makeSync = [](AppModel&, const QString&) { return std::make_unique<IdleSync>(); };
        model = std::make_unique<AppModel>(options);
        makeController(durations);
    }
    ~QuickAccessFixture()
    {
        controller.reset();
        model.reset();
    }

    void makeController(QuickAccessDurations durations = {})
    {
        controller.reset();
        QuickAccessPorts ports;
        ports.registrar = registrar;
        ports.beep = [this] { ++beeps; };
        ports.syncPass = [this](AppModel&) { ++syncPasses; };
        ports.rememberFocus = [this] { ++focusRemembered; };
        ports.returnFocus = [this](bool restore) { focusReturns.append(restore); };
        ports.notification = notification;
        controller = std::make_unique<QuickAccessController>(preferences, ports, durations);
    }
    void start()
    {
        controller->start(*model, [this] { ++mainOpened; });
    }
    // Writes the content as the vault file under the fixture's key and opens the session on it.
    void open(const VaultContent& content)
    {
        openSealedVault(*model, dir.filePath(QStringLiteral("vault/vault.orvessavault")), key, QByteArray(32, '\x21'),
                        content, vaultID);
        model->recordActivity();
        QCoreApplication::processEvents();
    }
    // Creates a vault file under the password, locked afterwards.
    bool createVault(const QString& password) { return createVaultAndLock(*model, password); }
    QString clipboardText() const { return clipboard->text(); }
};
