/*
 * Pins down the controller's rules against a fixture with a fake registrar, a settable clock and
 * recorded sync passes and focus returns. Settings are read when the controller is constructed;
 * start() then registers the shortcut, and from there the registrar's callbacks, the periodic
 * tick, model locks and cloud account changes drive it. Tests change one of these inputs and check
 * three things together: the published state, what the registrar holds and what was written to the
 * preferences. Stored settings therefore have to be in place before makeController(), and
 * makeController() before start().
 */
#include "QuickAccessFixture.h"

#include "platform/CloudAccount.h"
#include "sync/CloudVaultTransport.h"
#include "sync/VaultSyncController.h"

#include <QSignalSpy>

namespace {
// A cloud store that never answers; only its presence matters here.
class SilentTransport final : public CloudVaultTransport {
public:
    QCoro::Task<QString> accountIdentifier() override { co_return QStringLiteral("alice"); }
    QCoro::Task<std::optional<CloudSnapshot>> download() override { co_return std::nullopt; }
    QCoro::Task<void> upload(QByteArray, std::optional<QString>) override { co_return; }
};

// Sync that counts suspensions.
class SuspendCounter final : public SyncControlling {
public:
    // Points at a counter in the test, because the sync object itself is handed to the model. The
    // counter has to outlive that model.
    int* suspended;
    explicit SuspendCounter(int* counter)
        : suspended(counter)
    {
    }
    void scheduleSync() override {}
    void suspend() override { ++*suspended; }
    void pause() override {}
    bool running() const override { return false; }
};

// The user-visible texts are spelled out here instead of being taken from messageFor(), so a
// changed wording fails the tests that compare with them.
const QString kTaken = QStringLiteral("这个快捷键已被占用或系统不允许使用，请换一组组合键。原设置已保留。");
const QString kInvalid = QStringLiteral("请使用包含 Ctrl 或 Super 的组合键，例如 Ctrl+Alt+空格。");

// A valid shortcut that differs from the default and displays as Ctrl+Alt+K; the option mask is
// what shows as Alt.
QuickAccessShortcut controlOptionK()
{
    return QuickAccessShortcut{40, QuickAccessShortcut::controlMask | QuickAccessShortcut::optionMask,
                               QStringLiteral("K")};
}
} // namespace

class QuickAccessControllerRules : public QObject {
    Q_OBJECT

private slots:
    void settingsAreReadAtConstruction_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("returnAction");
        const QString k = QString::fromUtf8(controlOptionK().toJson());
        QTest::newRow("nothing stored") << QVariantMap{} << true << "Ctrl+Alt+空格"
                                        << "复制密码";
        QTest::newRow("all three") << QVariantMap{{"quickAccess.enabled", false},
                                                  {"quickAccess.shortcut", k},
                                                  {"quickAccess.returnAction", QStringLiteral("打开详情")}}
                                   << false << "Ctrl+Alt+K"
                                   << "打开详情";
        // Truncated JSON must fall back to the default shortcut and leave the other settings as
        // they are.
        QTest::newRow("shortcut not JSON")
            << QVariantMap{{"quickAccess.shortcut", QStringLiteral("{\"keyCode\":")}} << true << "Ctrl+Alt+空格"
            << "复制密码";
        // This is well-formed JSON, yet the default is expected: a stored shortcut has to pass
        // validation as well as parsing.
        QTest::newRow("shortcut not valid")
            << QVariantMap{{"quickAccess.shortcut",
                            QStringLiteral("{\"keyCode\":49,\"modifiers\":512,\"keyLabel\":\"空格\"}")}}
            << true << "Ctrl+Alt+空格"
            << "复制密码";
        // The stored form is the raw value, such as 打开详情, not the enumerator's name, so "openItem"
        // counts as unknown and the default action applies.
        QTest::newRow("unknown return action")
            << QVariantMap{{"quickAccess.returnAction", QStringLiteral("openItem")}} << true << "Ctrl+Alt+空格"
            << "复制密码";
    }
    void settingsAreReadAtConstruction()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(bool, enabled);
        QFETCH(QString, display);
        QFETCH(QString, returnAction);
        QuickAccessFixture f;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            // Keeps the stored type: the enabled flag is read as a bool, the other settings as
            // strings.
            if (it.value().typeId() == QMetaType::Bool)
                f.preferences->setBool(it.key(), it.value().toBool());
            else
                f.preferences->setString(it.key(), it.value().toString());
        }
        // The fixture already comes with a controller that read empty preferences, so a new one
        // has to be built after the values are stored.
        f.makeController();
        QCOMPARE(f.controller->enabled(), enabled);
        QCOMPARE(f.controller->shortcut().displayText(), display);
        QCOMPARE(QuickAccessReturnActions::rawValue(f.controller->returnAction()), returnAction);
        QCOMPARE(f.registrar->registrations, 0); // construction registers nothing
    }

    void startRegistersOnceAndLaterStartsOnlyReplaceOpenMain()
    {
        QuickAccessFixture f;
        int first = 0, second = 0;
        f.controller->start(*f.model, [&first] { ++first; });
        QCOMPARE(f.registrar->registrations, 1);
        QVERIFY(f.controller->shortcutActive());
        f.controller->start(*f.model, [&second] { ++second; });
        QCOMPARE(f.registrar->registrations, 1);
        // The first pair of parentheses fetches the stored callback, the second runs it. It must
        // be the one from the second start().
        f.controller->openMain()();
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);
        // One subscription: a lock empties the session once and asks for focus once.
        QSignalSpy focus(f.controller.get(), &QuickAccessController::focusRequestChanged);
        f.open(contentWith({makeItem(QStringLiteral("GitHub"))}));
        f.model->lock(true);
        QTRY_COMPARE(focus.count(), 2); // the unlock and the lock
    }

    void storedDisabledRegistersNothing()
    {
        QuickAccessFixture f;
        // The flag is written before makeController(), since start() goes by the value read at
        // construction.
        f.preferences->setBool(QuickAccessController::enabledKey(), false);
        f.makeController();
        f.start();
        QCOMPARE(f.registrar->registrations, 0);
        QVERIFY(!f.controller->shortcutActive());
    }

    void startWithTakenShortcutReportsIt()
    {
        QuickAccessFixture f;
        f.registrar->refuse = true;
        // A refused registration does not escape start() as an exception; it ends up in
        // registrationError() and the shortcut stays inactive.
        f.start();
        QVERIFY(!f.controller->shortcutActive());
        QCOMPARE(f.controller->registrationError(), kTaken);
    }

    void hotKeyTogglesThePanel()
    {
        QuickAccessFixture f;
        f.start();
        f.open(contentWith({makeItem(QStringLiteral("GitHub"))}));
        QVERIFY(f.registrar->fire());
        QVERIFY(f.controller->panelVisible());
        QVERIFY(f.registrar->fire());
        QVERIFY(!f.controller->panelVisible());
        // Showing the panel records nothing and hiding it records one entry, so two presses leave
        // a single true.
        QCOMPARE(f.focusReturns, QList<bool>{true});
    }

    void idleTick_data()
    {
        QTest::addColumn<bool>("unlocked");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<double>("idle");
        QTest::addColumn<bool>("locks");
        QTest::addColumn<int>("passes");
        QTest::newRow("299 s idle: a sync pass") << true << false << 299.0 << false << 1;
        QTest::newRow("301 s idle: lock, no pass") << true << false << 301.0 << true << 0;
        // The comparison is strict: at exactly 300 s the vault stays open and the tick still asks
        // for a sync pass, while 301 s locks it.
        QTest::newRow("exactly 300 s: no lock yet") << true << false << 300.0 << false << 1;
        QTest::newRow("locked: nothing") << false << false << 400.0 << false << 0;
        QTest::newRow("busy: no pass") << true << true << 10.0 << false << 0;
    }
    void idleTick()
    {
        QFETCH(bool, unlocked);
        QFETCH(bool, busy);
        QFETCH(double, idle);
        QFETCH(bool, locks);
        QFETCH(int, passes);
        QuickAccessFixture f;
        f.start();
        f.open(contentWith({makeItem(QStringLiteral("GitHub"))}));
        if (!unlocked) f.model->lock(true);
        // Sets the last activity to the present clock value after the vault is opened, so the idle
        // time seen by housekeeping is exactly what the row adds.
        f.model->setLastActivity(f.clock->value);
        f.clock->value += idle;
        // Restoring a backup into the open vault keeps the session busy while the key is derived.
        std::optional<QCoro::Task<bool>> work;
        if (busy) {
            // Takes the row's 10 s back, so the restore begins and housekeeping runs at zero idle
            // time. That leaves the busy session as the reason for the missing pass.
            f.clock->value -= idle;
            work.emplace(f.model->restoreBackupIntoOpenVault(makeBackup(kPassword, QStringLiteral("x")), kPassword));
            QVERIFY(f.model->busy());
        }
        f.controller->housekeeping(f.clock->value);
        // Counts as a lock only if the row began unlocked. In the row with 400 s the model is
        // locked beforehand, so this gives false although unlocked() is false too.
        QCOMPARE(!f.model->unlocked() && unlocked, locks);
        QCOMPARE(f.syncPasses, passes);
        // Lets the restore finish before the fixture and its model are destroyed. The long limit
        // allows for a slow key derivation.
        if (busy) QTRY_VERIFY_WITH_TIMEOUT(!f.model->busy(), 60000);
    }

    void tickRunsOnTheTimer()
    {
        QuickAccessDurations durations;
        // Just the tick interval is real time. The idle time comes from the fixture's clock, which
        // jumps 301 s at once, so a tick after some 20 ms finds the limit passed.
        durations.tick = std::chrono::milliseconds(20);
        QuickAccessFixture f(durations);
        f.start();
        f.open(contentWith({makeItem(QStringLiteral("GitHub"))}));
        f.clock->value += 301;
        QTRY_VERIFY(!f.model->unlocked());
    }

    // Follows the switch through off, a refused on and a successful on. The enabled flag and its
    // stored value change together, and turning on is stored only once the registrar has accepted
    // the shortcut.
    void setEnabled()
    {
        QuickAccessFixture f;
        f.start();
        f.controller->setEnabled(false);
        QCOMPARE(f.registrar->unregistrations, 1);
        QVERIFY(!f.controller->shortcutActive());
        QCOMPARE(f.preferences->boolValue(QuickAccessController::enabledKey()), false);
        // With the registration gone there is no handler left to run, so fire() returns false.
        QVERIFY(!f.registrar->fire());

        // Turning it on while the combination is held elsewhere: stays off, nothing written.
        f.registrar->refuse = true;
        f.controller->setEnabled(true);
        QVERIFY(!f.controller->enabled());
        QCOMPARE(f.controller->registrationError(), kTaken);
        QCOMPARE(f.preferences->boolValue(QuickAccessController::enabledKey()), false);

        f.registrar->refuse = false;
        f.controller->setEnabled(true);
        QVERIFY(f.controller->enabled());
        QVERIFY(f.controller->shortcutActive());
        // A successful registration also has to clear the message left by the refused attempt.
        QCOMPARE(f.controller->registrationError(), std::nullopt);
        QCOMPARE(f.preferences->boolValue(QuickAccessController::enabledKey()), true);
    }

    void updateShortcut()
    {
        QuickAccessFixture f;
        f.start();
        const QuickAccessShortcut original = f.controller->shortcut();

        // Shift alone is not a shortcut.
        f.controller->updateShortcut(QuickAccessShortcut{0, QuickAccessShortcut::shiftMask, QStringLiteral("A")});
        QCOMPARE(f.controller->registrationError(), kInvalid);
        QCOMPARE(f.controller->shortcut(), original);
        // Still the one registration from start(): an invalid shortcut is turned down before it
        // reaches the registrar.
        QCOMPARE(f.registrar->registrations, 1);

        // A taken combination keeps the old one registered and stored.
        f.registrar->refuse = true;
        f.controller->updateShortcut(controlOptionK());
        QCOMPARE(f.controller->registrationError(), kTaken);
        QCOMPARE(f.controller->shortcut(), original);
        // The old combination must remain registered throughout. A controller that gave it up
        // before trying the new one would leave the user with none after a refusal.
        QCOMPARE(f.registrar->registered, original);
        QVERIFY(f.controller->shortcutActive());
        // Nothing has been stored so far: the default came from the missing key, and neither the
        // invalid nor the refused shortcut may be written.
        QCOMPARE(f.preferences->stringValue(QuickAccessController::shortcutKey()), std::nullopt);

        f.registrar->refuse = false;
        f.controller->updateShortcut(controlOptionK());
        QCOMPARE(f.controller->shortcut(), controlOptionK());
        QCOMPARE(f.registrar->registered, controlOptionK());
        QCOMPARE(f.controller->registrationError(), std::nullopt);
        // Parses the stored text back instead of comparing strings, so the test does not depend on
        // how the JSON is laid out.
        QCOMPARE(QuickAccessShortcut::fromJson(
                     f.preferences->stringValue(QuickAccessController::shortcutKey()).value_or(QString()).toUtf8()),
                 controlOptionK());

        // The same shortcut again: nothing, no write.
        f.preferences->remove(QuickAccessController::shortcutKey());
        f.controller->updateShortcut(controlOptionK());
        // One registration from start() and one for the accepted change. The refused attempt is
        // not counted, and the repeated shortcut adds none.
        QCOMPARE(f.registrar->registrations, 2);
        QCOMPARE(f.preferences->stringValue(QuickAccessController::shortcutKey()), std::nullopt);
    }

    void sameShortcutRetriesAFailedRegistration()
    {
        QuickAccessFixture f;
        f.registrar->refuse = true;
        f.start();
        QVERIFY(!f.controller->shortcutActive());
        f.registrar->refuse = false;
        // Equal to the current shortcut, but that one is not active. The shortcut for equal values
        // applies only while the registration works, so this tries again, and as the value is
        // unchanged nothing is stored.
        f.controller->updateShortcut(QuickAccessShortcut::defaultShortcut());
        QVERIFY(f.controller->shortcutActive());
        QCOMPARE(f.controller->registrationError(), std::nullopt);
        QCOMPARE(f.preferences->stringValue(QuickAccessController::shortcutKey()), std::nullopt);
    }

    // The registrar reports a shortcut that stopped working by itself (its combination taken meanwhile).
    void lostRegistrationIsPublishedAndRetried()
    {
        QuickAccessFixture f;
        f.start();
        QVERIFY(f.controller->shortcutActive());
        // start() has to install this callback; without it the controller would go on showing a
        // shortcut that no longer works.
        QVERIFY(f.registrar->onLost);
        f.registrar->onLost(QuickAccessShortcutError::unavailableError(10));
        QVERIFY(!f.controller->shortcutActive());
        QCOMPARE(f.controller->registrationError(),
                 QuickAccessShortcutError::messageFor(QuickAccessShortcutError::unavailable));
        // A taken combination is not the same as a desktop without global shortcuts, so the hint
        // for the latter must stay off.
        QVERIFY(!f.controller->globalShortcutsUnavailable());
        QCOMPARE(f.controller->menuTitle(), QStringLiteral("快速取用"));
        // The same shortcut again is a retry.
        f.controller->updateShortcut(QuickAccessShortcut::defaultShortcut());
        QVERIFY(f.controller->shortcutActive());
        QCOMPARE(f.controller->registrationError(), std::nullopt);
        // One from start() and one from the retry; the loss itself must not count as a
        // registration.
        QCOMPARE(f.registrar->registrations, 2);

        f.registrar->onLost(QuickAccessShortcutError::unavailableError(10));
        // The registrar can also recover by itself. Its callback alone makes the shortcut active
        // and clears the error, with no updateShortcut() in between.
        f.registrar->onRestored();
        QVERIFY(f.controller->shortcutActive());
        QCOMPARE(f.controller->registrationError(), std::nullopt);

        // A loss while disabled changes nothing.
        f.controller->setEnabled(false);
        f.registrar->onLost(QuickAccessShortcutError::unavailableError(10));
        QCOMPARE(f.controller->registrationError(), std::nullopt);
    }

    void noGlobalShortcutsIsPublished_data()
    {
        QTest::addColumn<bool>("registrar");
        QTest::newRow("registrar without a way") << true;
        QTest::newRow("no registrar") << false;
    }
    void noGlobalShortcutsIsPublished()
    {
        QFETCH(bool, registrar);
        QuickAccessFixture f;
        // Set together with refuse: refuse makes the registration fail, and this status selects
        // which error the controller gets.
        f.registrar->refuseStatus = QuickAccessShortcutError::noGlobalShortcutsStatus;
        f.registrar->refuse = true;
        if (!registrar) {
            // Empty ports carry no registrar. The controller has to treat that like a registrar
            // that cannot register anything and publish the same message.
            f.controller = std::make_unique<QuickAccessController>(f.preferences, QuickAccessPorts{});
        }
        // Attached after the controller may have been replaced; a spy made earlier would watch the
        // destroyed one.
        QSignalSpy changes(f.controller.get(), &QuickAccessController::globalShortcutsUnavailableChanged);
        f.start();
        QVERIFY(f.controller->globalShortcutsUnavailable());
        QCOMPARE(changes.count(), 1);
        QCOMPARE(f.controller->registrationError(),
                 QuickAccessShortcutError::messageFor(QuickAccessShortcutError::noGlobalShortcutsCase));
        // Another message replaces it, and with it the hint.
        f.controller->updateShortcut({0, QuickAccessShortcut::shiftMask, QStringLiteral("A")});
        QVERIFY(!f.controller->globalShortcutsUnavailable());
        QCOMPARE(f.controller->registrationError(),
                 QuickAccessShortcutError::messageFor(QuickAccessShortcutError::invalid));
    }

    // Where the desktop assigns the keys, the shortcut works only once the desktop reports a key, and the menu
    // names that key.
    void desktopAssignedKeyDecidesWhetherTheShortcutWorks()
    {
        QuickAccessFixture f;
        f.registrar->assigns = true;
        f.start();
        QVERIFY(!f.controller->shortcutActive());
        // Three states matter here: nullopt means the desktop does not assign the key or the
        // shortcut is off, an empty string means registered but without a key yet, and any other
        // text is the key to show.
        QCOMPARE(f.controller->desktopTrigger(), std::optional<QString>(QString()));
        QVERIFY(!f.controller->registrationError());
        QCOMPARE(f.controller->menuTitle(), QStringLiteral("快速取用"));

        f.registrar->trigger = QStringLiteral("Meta+K");
        // The callback carries no value, so the controller asks the registrar for the trigger
        // again. The field therefore has to be changed before the call.
        f.registrar->onDesktopTriggerChanged();
        QVERIFY(f.controller->shortcutActive());
        QCOMPARE(f.controller->menuTitle(), QStringLiteral("快速取用 · Meta+K"));

        f.registrar->trigger.clear();
        f.registrar->onDesktopTriggerChanged();
        // Losing the assigned key makes the shortcut inactive again without being an error; the
        // menu title simply drops the key.
        QVERIFY(!f.controller->shortcutActive());
        QCOMPARE(f.controller->menuTitle(), QStringLiteral("快速取用"));

        // Turned off, nothing the desktop reports makes it active.
        f.controller->setEnabled(false);
        QCOMPARE(f.controller->desktopTrigger(), std::nullopt);
        f.registrar->trigger = QStringLiteral("Meta+K");
        f.registrar->onDesktopTriggerChanged();
        QVERIFY(!f.controller->shortcutActive());
    }

    // A disabled controller accepts a new shortcut without asking the registrar, so a combination
    // that is taken would not be noticed until the shortcut is turned on.
    void shortcutChangedWhileDisabledIsStoredNotRegistered()
    {
        QuickAccessFixture f;
        f.preferences->setBool(QuickAccessController::enabledKey(), false);
        f.makeController();
        f.start();
        f.controller->updateShortcut(controlOptionK());
        QCOMPARE(f.registrar->registrations, 0);
        QCOMPARE(f.controller->shortcut(), controlOptionK());
        QVERIFY(f.preferences->stringValue(QuickAccessController::shortcutKey()).has_value());
        QVERIFY(!f.controller->enabled());
    }

    void returnActionIsWrittenOnEveryCall()
    {
        QuickAccessFixture f;
        f.controller->setReturnAction(QuickAccessReturnAction::openItem);
        QCOMPARE(f.preferences->stringValue(QuickAccessController::returnActionKey()), QStringLiteral("打开详情"));
        // Removing the key makes a second write visible. Unlike updateShortcut(),
        // setReturnAction() does not skip a value equal to the current one.
        f.preferences->remove(QuickAccessController::returnActionKey());
        f.controller->setReturnAction(QuickAccessReturnAction::openItem);
        QCOMPARE(f.preferences->stringValue(QuickAccessController::returnActionKey()), QStringLiteral("打开详情"));
    }

    void lockEmptiesTheSessionAndHidesFeedback()
    {
        QuickAccessFixture f;
        f.start();
        const VaultItem item =
            makeItem(QStringLiteral("GitHub"), ItemKind::login, QStringLiteral("me"), QStringLiteral("pw"));
        f.open(contentWith({item}));
        f.controller->show();
        f.controller->updateQuery(QStringLiteral("git"));
        // Copying fills the recent items and brings up the feedback panel. The two checks that
        // follow make sure there is something for the lock to clear.
        f.controller->copy(item.id, true);
        QVERIFY(f.controller->feedbackPanel());
        QVERIFY(!f.controller->session().recentIDs.isEmpty());
        f.model->lock(true);
        // Comparing with a default-constructed session covers the query typed above as well as the
        // recent items.
        QCOMPARE(f.controller->session(), QuickAccessSession{});
        QVERIFY(!f.controller->feedbackPanel());
    }

    void sessionResignedLocksAndClosesThePanel()
    {
        QuickAccessFixture f;
        f.start();
        f.open(contentWith({makeItem(QStringLiteral("GitHub"))}));
        f.controller->show();
        f.controller->sessionResigned();
        QVERIFY(!f.model->unlocked());
        QVERIFY(!f.controller->panelVisible());
        // The panel closes without handing the focus back, unlike when the hot key closes it.
        QCOMPARE(f.focusReturns, QList<bool>{false});
    }

    // Runs the whole chain: a change of the account file is noticed by CloudAccount, reaches the
    // controller through its port and ends in suspend() on the model's sync object.
    void accountChangeSuspendsSync()
    {
        QTemporaryDir dir;
        auto account = std::make_shared<CloudAccount>(dir.filePath(QStringLiteral("cloud-account.json")));
        int suspended = 0;
        AppModelOptions options;
        options.storagePath = dir.filePath(QStringLiteral("vault/vault.orvessavault"));
        options.preferences = std::make_shared<SettingsPreferences>(dir.filePath(QStringLiteral("s.ini")));
        // Captures the counter by reference, so suspended has to be declared before the model that
        // keeps this factory's product.
        options.makeSync = [&suspended](AppModel&, const QString&) {
            return std::make_unique<SuspendCounter>(&suspended);
        };
        AppModel model(options);
        QuickAccessPorts ports;
        ports.registrar = std::make_shared<FakeRegistrar>();
        ports.cloudAccount = account;
        // Declared after the model it is started with, so it is destroyed first.
        QuickAccessController controller(options.preferences, ports);
        controller.start(model, [] {});
        QFile file(account->path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"server\": \"https://couch.example.org\", \"user\": \"bob\"}");
        file.close();
        // The change of the file is reported through the event loop, hence the wait. The file is
        // closed beforehand so that its full content can be read.
        QTRY_COMPARE(suspended, 1);
    }

    void accountChangeWithSyncOffKeepsTheStatus()
    {
        QTemporaryDir dir;
        AppModelOptions options;
        options.storagePath = dir.filePath(QStringLiteral("vault/vault.orvessavault"));
        options.preferences = std::make_shared<SettingsPreferences>(dir.filePath(QStringLiteral("s.ini")));
        options.makeSync = VaultSyncController::factory(std::make_shared<SilentTransport>());
        AppModel model(options);
        // Needs the concrete sync controller to read the status text, which SyncControlling as
        // used here does not offer.
        VaultSyncController* sync = VaultSyncController::of(model);
        QVERIFY(sync);
        QVERIFY(!sync->enabled());
        const QString before = sync->status();
        QuickAccessPorts ports;
        ports.registrar = std::make_shared<FakeRegistrar>();
        QuickAccessController controller(options.preferences, ports);
        controller.start(model, [] {});
        // Called directly, since these ports carry no cloud account that could report a change.
        // With sync off there is nothing to stop, so the status must not claim that sync was
        // stopped.
        controller.cloudAccountChanged();
        QCOMPARE(sync->status(), before);
        QVERIFY(sync->status() != QStringLiteral("同步账号已变化，已停止同步"));
    }

    void afterStopNothingFiresOrTicks()
    {
        QuickAccessDurations durations;
        durations.tick = std::chrono::milliseconds(10);
        QuickAccessFixture f(durations);
        // Stored before the stop so that the end of the test can show that stopping leaves
        // settings alone.
        f.controller->setReturnAction(QuickAccessReturnAction::openItem);
        f.start();
        f.open(contentWith({makeItem(QStringLiteral("GitHub"))}));
        f.controller->show();
        f.controller->stop();
        const int passesBeforeStop = f.syncPasses; // ticks before the stop may have asked for passes
        QVERIFY(!f.controller->panel());
        QVERIFY(!f.controller->shortcutActive());
        QVERIFY(!f.registrar->fire());
        // Far beyond the 300 s idle limit, and the 60 ms wait spans several 10 ms ticks. A timer
        // still running would lock the vault, which the next check would reveal.
        f.clock->value += 1000;
        QTest::qWait(60);
        QVERIFY(f.model->unlocked());
        QCOMPARE(f.syncPasses, passesBeforeStop);
        QCOMPARE(f.preferences->stringValue(QuickAccessController::returnActionKey()), QStringLiteral("打开详情"));
        // Stopping makes the shortcut inactive but must not store it as disabled, as
        // setEnabled(false) would; otherwise the next launch would come up without it.
        QVERIFY(!f.preferences->boolValue(QuickAccessController::enabledKey()).has_value());
        // A later start works again.
        f.start();
        QVERIFY(f.controller->shortcutActive());
    }
};

QTEST_MAIN(QuickAccessControllerRules)
#include "tst_quick_access_controller.moc"
