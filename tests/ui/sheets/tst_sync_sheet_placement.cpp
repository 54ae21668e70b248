// The sync section's password sheet and alert, when the settings window opens with them already due, appear over
// that window. Runs on a real X server with a window manager (openbox), which places windows after they are shown.
#include "WindowManager.h"

#include "app/CloudSyncViews.h"
#include "session/Preferences.h"
#include "sync/CloudVaultTransport.h"
#include "sync/VaultSyncController.h"
#include "vault/Clock.h"

#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Nothing in these tests reaches the cloud.
class UnusedTransport final : public CloudVaultTransport {
public:
    // None of these bodies contains co_await or co_return, so they are ordinary functions that
    // return a task type: the exception leaves the call itself and does not wait in a task for
    // someone to await it.
    QCoro::Task<QString> accountIdentifier() override { throw std::logic_error("not used"); }
    QCoro::Task<std::optional<CloudSnapshot>> download() override { throw std::logic_error("not used"); }
    QCoro::Task<void> upload(QByteArray, std::optional<QString>) override { throw std::logic_error("not used"); }
};

} // namespace

class SyncSheetPlacementTest : public QObject {
    Q_OBJECT

    std::optional<WindowManager> windowManager;

private slots:
    void initTestCase()
    {
        // Looked up before the window manager is started, so that a machine without openbox fails
        // with the install hint and not with the bare running() check below.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty(),
                 "openbox is not installed (scripts/install-deps.sh installs it)");
        // The optional keeps the window manager from starting when the test object is constructed;
        // it starts here, after the lookup has passed.
        windowManager.emplace();
        QVERIFY(windowManager->running());
    }

    void dueAtOpeningAppearsOverTheWindow_data()
    {
        QTest::addColumn<bool>("sheet");
        QTest::newRow("password sheet") << true;
        QTest::newRow("alert") << false;
    }

    void dueAtOpeningAppearsOverTheWindow()
    {
        QFETCH(bool, sheet);
        QTemporaryDir dir;
        SettingsPreferences preferences(dir.filePath(QStringLiteral("settings.ini")));
        SystemClock clock;
        // Declared after the directory, the preferences and the clock, and therefore destroyed
        // before them.
        VaultSyncController sync(dir.path(), std::make_shared<UnusedTransport>(), preferences, clock);
        // The state is set before any view exists, so the views have to pick up what is already
        // there and cannot depend on seeing it change.
        if (sheet)
            sync.setNeedsCloudPassword(true);
        else
            sync.setError(QStringLiteral("暂时无法连接云端，本机修改已保存。"));

        QWidget window;
        auto* settings = new CloudSyncSettings(sync, &window);
        window.resize(640, 360);
        window.show();
        QWidget* shown = nullptr;
        // The pointer is fetched again on each retry and tested before isVisible(), so a dialog
        // that has not been created yet just means another try. The casts give both branches of
        // the conditional one common type.
        QTRY_VERIFY((shown = sheet ? static_cast<QWidget*>(settings->presenter()->sheet())
                                   : static_cast<QWidget*>(settings->presenter()->alert())) &&
                    shown->isVisible());
        // Once the window manager has placed both, the dialog's middle lies inside the window.
        QVERIFY(WindowManager::waitUntilPlaced(window.windowHandle()));
        QVERIFY(WindowManager::waitUntilPlaced(shown->windowHandle()));
        // Read only after both waits, because a position taken earlier could predate the window
        // manager's move. With a frame at 0,0 of 640 by 360, a dialog middle of 320,180 passes and
        // one of 700,180 fails.
        const QRect frame = window.frameGeometry();
        const QPoint middle = shown->frameGeometry().center();
        QVERIFY2(frame.contains(middle), qPrintable(QStringLiteral("dialog middle %1,%2 outside the window %3,%4 %5x%6")
                                                        .arg(middle.x())
                                                        .arg(middle.y())
                                                        .arg(frame.x())
                                                        .arg(frame.y())
                                                        .arg(frame.width())
                                                        .arg(frame.height())));
    }

    // Also runs when initTestCase() has failed; resetting an optional that was never filled does
    // nothing.
    void cleanupTestCase() { windowManager.reset(); }
};

QTEST_MAIN(SyncSheetPlacementTest)
#include "tst_sync_sheet_placement.moc"
