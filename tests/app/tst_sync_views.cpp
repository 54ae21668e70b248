/*
 * Drives the cloud sync widgets with simulated clicks and typing against a real AppModel and
 * VaultSyncController, and checks what the user sees and what the controller remembers. In most
 * tests the cloud is an in-memory store shared between test and controller, so a test can plant a
 * foreign vault in it or stall a pass halfway. A click starts a pass, the pass calls the store,
 * and the controller's state comes back to the widgets as button states, a password sheet or an
 * alert. Because passes are coroutines, their results are awaited with QTRY, while effects that
 * must come at once are checked without a wait.
 */
#include "AppFixture.h"

#include "app/CloudSyncViews.h"
#include "app/ProgressSpinner.h"
#include "app/RootView.h"
#include "app/SecretTextField.h"
#include "app/UnlockScreen.h"
#include "app/UnlockView.h"
#include "sync/CloudVaultTransport.h"
#include "sync/CouchVaultTransport.h"
#include "sync/VaultSyncController.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QThreadPool>
#include <qcoro/qcorotimer.h>

namespace {

// A cloud store in memory; `hold` keeps every answer waiting, so a pass stays running.
class HeldTransport final : public CloudVaultTransport {
public:
    // Empty means that the cloud holds no vault, and download() then answers nullopt. An upload
    // fills it, and a test can plant a backup here to act as a vault made on another device.
    std::optional<QByteArray> bytes;
    // Goes out as text with each snapshot, so two uploads in a row turn "0" into "2".
    int version = 0;
    bool hold = false;

    // The account lookup passes through wait() as well, so `hold` stalls a pass at whichever
    // request it makes next.
    QCoro::Task<QString> accountIdentifier() override
    {
        QCoro::Task<> waiting = wait();
        co_await waiting;
        co_return QStringLiteral("alice");
    }
    QCoro::Task<std::optional<CloudSnapshot>> download() override
    {
        QCoro::Task<> waiting = wait();
        co_await waiting;
        if (!bytes) co_return std::nullopt;
        co_return CloudSnapshot{*bytes, QString::number(version)};
    }
    // The second argument is left unnamed and unused: an upload replaces the stored bytes whatever
    // version the caller last saw, so this store reports no conflicts.
    QCoro::Task<void> upload(QByteArray data, std::optional<QString>) override
    {
        QCoro::Task<> waiting = wait();
        co_await waiting;
        bytes = data;
        ++version;
    }

private:
    // The body runs before the condition is tested, so each answer takes at least one 5 ms sleep
    // and is asynchronous even when `hold` is false. The flag is read again after every sleep, so
    // clearing it frees a stalled request within about one interval.
    QCoro::Task<> wait()
    {
        do {
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        } while (hold);
    }
};

// Members are destroyed in reverse order, so the model goes before the temporary directory that
// holds its vault and settings. `sync` is a plain pointer obtained from the model and must not be
// used once the model is gone.
struct SyncedSession {
    QTemporaryDir dir;
    std::shared_ptr<HeldTransport> transport = std::make_shared<HeldTransport>();
    std::unique_ptr<AppModel> model;
    VaultSyncController* sync = nullptr;
    SyncedSession()
    {
        AppModelOptions options;
        options.storagePath = dir.filePath(QStringLiteral("vault/vault.orvessavault"));
        options.clipboard = std::make_shared<LocalClipboard>();
        options.preferences = std::make_shared<SettingsPreferences>(dir.filePath(QStringLiteral("settings.ini")));
        // The controller works on the same transport object the test holds, so changes to `bytes`
        // or `hold` take effect in a pass that is already running.
        options.makeSync = VaultSyncController::factory(transport);
        options.durations.syncDebounce = std::chrono::milliseconds(20);
        model = std::make_unique<AppModel>(std::move(options));
        // The controller can only be looked up once the model exists, because the model's options
        // carry the factory that makes it.
        sync = VaultSyncController::of(*model);
    }
    // Returns true only if the vault ends up unlocked. The wait also ends on an error, so a failed
    // creation returns false at once instead of using up the 60 seconds.
    bool createAndUnlock()
    {
        QCoro::Task<> task = model->createVault(kPassword, kPassword);
        Q_UNUSED(task);
        return QTest::qWaitFor([this] { return model->unlocked() || model->error(); }, 60000) && model->unlocked();
    }
};

} // namespace

// Qt Test runs each private slot as a test of its own; cleanupTestCase runs once at the end, and a
// slot ending in _data supplies the rows for its namesake.
class SyncViews : public QObject {
    Q_OBJECT

private slots:
    // Key derivation may still occupy pool threads when the last test returns, so the pool is
    // drained before the application object goes away.
    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(); }

    void settingsSwitchFromOffToOn()
    {
        SyncedSession s;
        QVERIFY(s.sync);
        QVERIFY(s.createAndUnlock());
        QWidget window;
        auto* settings = new CloudSyncSettings(*s.sync, &window);
        window.resize(520, 260);
        window.show();
        // isVisible() is true only when all ancestors are shown too, so the visibility checks
        // below mean nothing until the window is up.
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QVERIFY(settings->enableButton()->isVisible());
        QCOMPARE(settings->enableButton()->text(), QStringLiteral("开启云端加密同步"));
        QVERIFY(!settings->syncNowButton()->isVisible());
        QVERIFY(!settings->pauseButton()->isVisible());
        QVERIFY(!settings->lastSyncRow()->isVisible()); // no sync recorded on this device
        QCOMPARE(settings->statusLabel()->text(), s.sync->status());

        QTest::mouseClick(settings->enableButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(s.sync->enabled(), 20000);
        // Sync being enabled does not mean that the pass is over. The store and the button states
        // are looked at only after it has ended.
        QTRY_VERIFY(!s.sync->running());
        QVERIFY(s.transport->bytes.has_value()); // the first upload made the cloud vault
        QVERIFY(settings->syncNowButton()->isVisible());
        QVERIFY(settings->pauseButton()->isVisible());
        QVERIFY(!settings->enableButton()->isVisible());
        QVERIFY(settings->lastSyncRow()->isVisible());
        // Only the character for "year" is looked for, which shows that a date is displayed
        // without tying the test to the day it runs.
        QVERIFY(settings->lastSyncValue()->text().contains(QStringLiteral("年")));
        QCOMPARE(settings->statusLabel()->text(), s.sync->status());
    }

    void aRunningPassDisablesSyncNowButNotPause()
    {
        SyncedSession s;
        QVERIFY(s.createAndUnlock());
        QWidget window;
        auto* settings = new CloudSyncSettings(*s.sync, &window);
        window.resize(520, 260);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QTest::mouseClick(settings->enableButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(s.sync->enabled() && !s.sync->running(), 20000);

        // Set only after the first pass has ended, so it is the pass started by the next click
        // that gets stuck in wait().
        s.transport->hold = true;
        QTest::mouseClick(settings->syncNowButton(), Qt::LeftButton);
        QTRY_VERIFY(s.sync->running());
        QVERIFY(!settings->syncNowButton()->isEnabled());
        QVERIFY(settings->spinner()->isVisible());
        QVERIFY(settings->pauseButton()->isEnabled());
        QTest::mouseClick(settings->pauseButton(), Qt::LeftButton);
        // Checked without a wait: pausing must take effect inside the click, although the held
        // pass cannot finish yet.
        QVERIFY(!s.sync->enabled());
        QVERIFY(settings->enableButton()->isVisible());  // off at once, even during the pass
        QVERIFY(!settings->enableButton()->isEnabled()); // until the pass ends
        // Lets the stalled request return after its current sleep, so the pass can end and the
        // enable button can come back.
        s.transport->hold = false;
        QTRY_VERIFY(!s.sync->running());
        QVERIFY(settings->enableButton()->isEnabled());
        QVERIFY(!settings->spinner()->isVisible());
    }

    void theCreateScreenJoinsACloudVaultWithItsPassword()
    {
        SyncedSession s;
        // The cloud vault has its own password, and this device has no vault yet. Joining must
        // therefore ask for that password rather than create a new vault.
        s.transport->bytes = makeBackup(QStringLiteral("cloud password 1"), QStringLiteral("云端项目"));
        s.transport->version = 1;
        QMainWindow main;
        auto* root = new RootView(*s.model);
        main.setCentralWidget(root);
        main.resize(1100, 760);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main, 30000));
        auto* entry = root->findChild<CloudConnectionEntry*>();
        QVERIFY(entry);
        QVERIFY(entry->isVisible());
        QCOMPARE(entry->connectButton()->text(), QStringLiteral("连接已有云端密码库"));

        QTest::mouseClick(entry->connectButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(s.sync->needsCloudPassword(), 20000);
        QTRY_VERIFY(entry->presenter()->sheet() && entry->presenter()->sheet()->isVisible());
        // A QPointer becomes null if the sheet is deleted, so the final check can accept a sheet
        // that was either hidden or destroyed.
        QPointer<CloudPasswordSheet> sheet = entry->presenter()->sheet();
        QCOMPARE(sheet->windowTitle(), QStringLiteral("云端加密同步"));
        QCOMPARE(sheet->size(), QSize(500, 410));
        QVERIFY(!sheet->confirmButton()->isEnabled());

        // A wrong password: the message shows in red in the sheet, which stays open with an empty field.
        sheet->passwordField()->setFocus();
        QTest::keyClicks(sheet->passwordField(), QStringLiteral("wrong cloud pw"));
        QVERIFY(sheet->confirmButton()->isEnabled());
        QTest::keyClick(sheet->passwordField(), Qt::Key_Return);
        // The field is emptied as part of submitting, before the result is known. The next attempt
        // can then be typed without clearing it first.
        QCOMPARE(sheet->passwordField()->text(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(s.sync->error().has_value() && !s.sync->running(), 60000);
        QVERIFY(sheet->isVisible());
        QVERIFY(sheet->errorLabel()->isVisible());
        QCOMPARE(sheet->errorLabel()->text(), *s.sync->error());
        // Gives a wrongly raised alert 30 ms of event loop time to appear, because the message
        // belongs in the sheet alone.
        QTest::qWait(30);
        QVERIFY(!entry->presenter()->alert() || !entry->presenter()->alert()->isVisible());

        QTest::keyClicks(sheet->passwordField(), QStringLiteral("cloud password 1"));
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(s.model->unlocked(), 60000);
        QTRY_VERIFY(!sheet || !sheet->isVisible());
        // The single item from the planted backup shows that the cloud vault was opened and not an
        // empty new one.
        QCOMPARE(s.model->content().items.size(), 1);
        QCOMPARE(s.model->content().items.first().name, QStringLiteral("云端项目"));
    }

    // No account file yet: the alert of the create screen's connect says which file to write and what to store in
    // the keyring.
    void connectingWithoutAnAccountNamesTheAccountFile()
    {
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        // Both variables point into an empty temporary directory, so an account file of the user
        // running the tests cannot be found.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
        // A failing QVERIFY returns from the function at once. The guard puts the environment back
        // on that path too, so later tests do not inherit the temporary home.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        QTemporaryDir dir;
        const QString vaultPath = dir.filePath(QStringLiteral("vault/vault.orvessavault"));
        AppModelOptions options;
        options.storagePath = vaultPath;
        options.clipboard = std::make_shared<LocalClipboard>();
        options.preferences = std::make_shared<SettingsPreferences>(dir.filePath(QStringLiteral("settings.ini")));
        // Uses the CouchVaultTransport itself instead of the in-memory store, since the text under
        // test comes from its missing account.
        options.makeSync = VaultSyncController::factory(std::make_shared<CouchVaultTransport>());
        AppModel model(std::move(options));
        QMainWindow main;
        auto* root = new RootView(model);
        main.setCentralWidget(root);
        main.resize(1100, 760);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main, 30000));
        auto* entry = root->findChild<CloudConnectionEntry*>();
        QVERIFY(entry && entry->isVisible());
        QTest::mouseClick(entry->connectButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(entry->presenter()->alert() && entry->presenter()->alert()->isVisible(), 20000);
        const QString text = entry->presenter()->alert()->informativeText();
        QVERIFY2(text.contains(QStringLiteral("~/.config/cn.corvane.orvessa/cloud-account.json")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("secret-tool store")), qPrintable(text));
        QVERIFY(!model.unlocked());
        // The failed connection must leave no vault file behind, or the next start would offer to
        // unlock instead of create.
        QVERIFY(!QFile::exists(vaultPath));
    }

    void cancellingTheSheetDropsTheRequestAndErrorsShowAsAnAlert()
    {
        SyncedSession s;
        s.transport->bytes = makeBackup(QStringLiteral("cloud password 1"), QStringLiteral("云端项目"));
        QWidget window;
        auto* entry = new CloudConnectionEntry(*s.sync, &window);
        window.resize(400, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QTest::mouseClick(entry->connectButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(entry->presenter()->sheet() && entry->presenter()->sheet()->isVisible(), 20000);
        CloudPasswordSheet* sheet = entry->presenter()->sheet();
        QTest::keyClicks(sheet->passwordField(), QStringLiteral("typed"));
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        // Cancelling must withdraw the request from the controller as well as close the sheet, and
        // it must do so within the click.
        QVERIFY(!s.sync->needsCloudPassword());
        QVERIFY(!sheet->isVisible());
        QCOMPARE(sheet->passwordField()->text(), QString());

        // Set directly on the controller without a pass, to show that the presenter follows the
        // error state itself.
        s.sync->setError(QStringLiteral("无法连接云端，本机资料仍保留。"));
        QTRY_VERIFY(entry->presenter()->alert() && entry->presenter()->alert()->isVisible());
        QMessageBox* alert = entry->presenter()->alert();
        QCOMPARE(alert->windowTitle(), QStringLiteral("连接未完成"));
        QCOMPARE(alert->informativeText(), QStringLiteral("无法连接云端，本机资料仍保留。"));
        QCOMPARE(alert->buttons().first()->text(), QStringLiteral("知道了"));
        QTest::keyClick(alert, Qt::Key_Escape);
        // Escape has to clear the controller's error, not just hide the alert.
        QVERIFY(!s.sync->error());
    }

    // The settings window is built anew on every open; what the controller asked for while it was closed shows.
    void settingsOpenedLaterPresentWhatTheStateSays_data()
    {
        // One flag selects the whole scenario: true leaves a password request waiting, false
        // leaves an error.
        QTest::addColumn<bool>("passwordAsked");
        QTest::newRow("password asked") << true;
        QTest::newRow("error set") << false;
    }

    void settingsOpenedLaterPresentWhatTheStateSays()
    {
        QFETCH(bool, passwordAsked);
        SyncedSession s;
        QVERIFY(s.createAndUnlock());
        const QString failure = QStringLiteral("暂时无法连接云端，本机修改已保存。");
        if (passwordAsked) {
            // Sync switched on while the cloud holds another vault, and no settings window was open.
            s.transport->bytes = makeBackup(QStringLiteral("cloud password 1"), QStringLiteral("云端项目"));
            QCoro::Task<> enabling = s.sync->enable();
            Q_UNUSED(enabling);
            // Waits until the pass has stopped on the request, so the widget built below finds a
            // settled state and receives no change signal that would explain the sheet.
            QTRY_VERIFY_WITH_TIMEOUT(s.sync->needsCloudPassword() && !s.sync->running(), 20000);
        } else {
            s.sync->setError(failure);
        }
        // Built now, hidden at first (as a page of the settings that is not on screen yet), then shown.
        QWidget window;
        auto* settings = new CloudSyncSettings(*s.sync, &window);
        window.resize(520, 260);
        // Events are processed while the widget is still hidden, so a presenter that does not wait
        // for visibility would open something here and fail the next check.
        QTest::qWait(20);
        CloudSyncPresenter* presenter = settings->presenter();
        QVERIFY(!presenter->sheet() && !presenter->alert());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        if (passwordAsked) {
            QTRY_VERIFY(presenter->sheet() && presenter->sheet()->isVisible());
            QVERIFY(!presenter->alert() || !presenter->alert()->isVisible());
            // Showing the sheet does not use up the request; it stays until it is answered or
            // cancelled.
            QVERIFY(s.sync->needsCloudPassword());
        } else {
            QTRY_VERIFY(presenter->alert() && presenter->alert()->isVisible());
            QCOMPARE(presenter->alert()->informativeText(), failure);
            QVERIFY(!presenter->sheet());
        }
    }

    void lockingWhileTheSheetIsUpCancelsTheRequest()
    {
        SyncedSession s;
        QVERIFY(s.createAndUnlock());
        s.transport->bytes = makeBackup(QStringLiteral("cloud password 1"), QStringLiteral("云端项目"));
        QWidget window;
        auto* settings = new CloudSyncSettings(*s.sync, &window);
        window.resize(520, 260);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QTest::mouseClick(settings->enableButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(settings->presenter()->sheet() && settings->presenter()->sheet()->isVisible(), 20000);
        QCOMPARE(s.sync->status(), QStringLiteral("请输入云端密码库的主密码"));

        // Locking must take the pending request with it, so that a password typed later cannot
        // continue a sync for a vault that is no longer open.
        s.model->lock(true);
        QTRY_VERIFY(!settings->presenter()->sheet()->isVisible());
        QVERIFY(!s.sync->needsCloudPassword());
        QVERIFY(!s.sync->hasPending());
        QCOMPARE(s.sync->status(), QStringLiteral("未开启云端同步"));
        QCOMPARE(settings->statusLabel()->text(), QStringLiteral("未开启云端同步"));
    }

    void aSheetThatGoesWithItsWindowCancelsTheRequest()
    {
        SyncedSession s;
        QVERIFY(s.createAndUnlock());
        s.transport->bytes = makeBackup(QStringLiteral("cloud password 1"), QStringLiteral("云端项目"));
        // Held by a unique_ptr so that the test can destroy the window, with the sheet still open,
        // at a chosen moment.
        auto window = std::make_unique<QWidget>();
        auto* settings = new CloudSyncSettings(*s.sync, window.get());
        window->resize(520, 260);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
        QTest::mouseClick(settings->enableButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(settings->presenter()->sheet() && settings->presenter()->sheet()->isVisible(), 20000);

        // Deletes the settings widget as a child of the window, so `settings` dangles from here on
        // and only the controller is examined.
        window.reset();
        QVERIFY(!s.sync->needsCloudPassword());
        QVERIFY(!s.sync->hasPending());
        QCOMPARE(s.sync->status(), QStringLiteral("未开启云端同步"));
    }
};

QTEST_MAIN(SyncViews)
#include "tst_sync_views.moc"
