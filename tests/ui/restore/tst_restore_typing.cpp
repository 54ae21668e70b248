// Typing into the restore sheets and the create screen on a real X server with a window manager, through xdotool:
// after a refused attempt, what the user types next goes where they type, not into a button that took the focus.
#include "LockedWindow.h"
#include "AppFixture.h"
#include "WindowManager.h"

#include "app/UnlockScreen.h"
#include "app/UnlockSecureField.h"
#include "app/RestoreBackupSheet.h"
#include "app/RootView.h"
#include "app/SecretTextField.h"
#include "app/UnlockView.h"
#include "settings/BackupRestoreSheet.h"
#include "settings/SettingsWindowRoot.h"
#include "settings/SettingsView.h"
#include "vault/VaultError.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

namespace {

// The spaces matter: a space typed while a push button has the focus presses it, so a password
// that lands on the confirm button would start an attempt instead of filling the field.
const QString backupPassword = QStringLiteral("backup pass 1 with spaces");
const QString wrongPassword = QStringLiteral("wrong pass word");

// Runs xdotool to its end and reports true only for a normal exit with code 0 within 30 s; a
// program that cannot be started counts as failure too. The wait blocks the event loop, so widgets
// see the keys or clicks only once the caller lets events run again.
bool xdo(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Types as a user does: key by key into whatever window and widget have the keyboard.
bool type(const QString& text)
{
    // The text is one argument and no shell is involved, so its spaces arrive as typed. With 15 ms
    // between keys, the 25 characters of backupPassword take about 0.4 s.
    const bool ok = xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text});
    // One round of event handling may not deliver the last keys yet, which is why callers then
    // wait for the full text with QTRY_COMPARE.
    QCoreApplication::processEvents();
    return ok;
}

// Waits until keys typed on the X server reach the field (a window that has just become active may not have the
// keyboard yet): a probe key, repeated until it arrives, then the field emptied again by keys.
bool keyboardReaches(QLineEdit* field)
{
    // The field must be empty on entry, since any text in it counts as an arrived probe. Twenty
    // attempts of up to 1 s each give a slow window manager about 20 s.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!xdo({QStringLiteral("key"), QStringLiteral("x")})) return false;
        // Checks for some text rather than exactly "x": a probe from an earlier attempt may arrive
        // late together with this one and leave "xx". Selecting all before BackSpace clears
        // either.
        if (QTest::qWaitFor([field] { return !field->text().isEmpty(); }, 1000)) {
            return xdo({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}) &&
                   QTest::qWaitFor([field] { return field->text().isEmpty(); }, 10000);
        }
    }
    return false;
}

// A real pointer click in the middle of a widget.
bool click(QWidget* widget)
{
    // A null or hidden widget gives false, so the caller's QVERIFY fails here instead of the
    // pointer clicking on whatever lies at that place.
    if (!widget || !widget->isVisible()) return false;
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    // With --sync, xdotool returns after the pointer has moved, so the click that follows lands on
    // the widget and not at the old position.
    return xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                QString::number(at.y())}) &&
           xdo({QStringLiteral("click"), QStringLiteral("1")});
}

// Returns the path of the written file, or an empty string if it could not be opened or was
// written short. The file is closed when the function returns, before a test hands the path on.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
}

} // namespace

// Each test builds its own fixture and window, while one window manager serves the whole run. The
// two sheet tests share typeWrongThenRight() and differ in how the sheet is opened and how success
// shows.
class RestoreTyping : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowManager> m_windowManager;

    // Types a wrong password into the open sheet and clicks the confirm button; then types the right one. The
    // sheet stays with the message and the second password whole in its field.
    void typeWrongThenRight(BackupPasswordSheet* sheet, AppModel& model)
    {
        // The order counts: the window becomes active, the password field takes the focus, and a
        // probe proves that X keys arrive. Typing earlier could lose the first letters.
        QVERIFY(QTest::qWaitForWindowActive(sheet, 20000));
        QTRY_COMPARE(sheet->focusWidget(), static_cast<QWidget*>(sheet->passwordField()));
        QVERIFY(keyboardReaches(sheet->passwordField()));
        QVERIFY(type(wrongPassword));
        QTRY_COMPARE(sheet->password(), wrongPassword);
        // A pointer click can move the focus to the button, which is the situation under test: the
        // refusal has to bring it back to the field.
        QVERIFY(click(sheet->confirmButton()));
        // Waits for the attempt to start before waiting for its end. With the second wait alone,
        // the test could go on before the click was handled, as the model is not busy then either.
        QTRY_VERIFY_WITH_TIMEOUT(model.busy(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), 60000);
        QTRY_COMPARE(sheet->error(), std::optional<QString>(VaultError::messageFor(VaultError::wrongPassword)));
        QVERIFY(sheet->isVisible());
        // The refused password must be gone, or the next one would be added to it and the
        // comparison with backupPassword below would fail.
        QCOMPARE(sheet->password(), QString());
        // Waiting here keeps the coming spaces away from the confirm button, where the first one
        // would press it.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(sheet->passwordField()));

        QVERIFY(type(backupPassword));
        QTRY_COMPARE(sheet->password(), backupPassword);
        // A stray press during typing would have submitted the sheet; it is still open and ready
        // for a deliberate click.
        QVERIFY(sheet->isVisible());
        QVERIFY(sheet->confirmButton()->isEnabled());
    }

private slots:
    void initTestCase()
    {
        // Both the X display and xdotool are needed by all the tests; asking for the version is a
        // harmless way to find out whether the program can be run.
        QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
        QVERIFY(xdo({QStringLiteral("version")}));
        m_windowManager = std::make_unique<WindowManager>();
        QVERIFY(m_windowManager->running());
    }

    void cleanupTestCase()
    {
        // Background work is finished first, so that nothing is still running when the window
        // manager goes away.
        QThreadPool::globalInstance()->waitForDone();
        m_windowManager.reset();
    }

    void unlockScreenSheetTakesTheRightPasswordAfterAWrongOne()
    {
        AppFixture f;
        QVERIFY(f.createVault(kPassword));
        LockedWindow w(*f.model);
        QVERIFY(QTest::qWaitForWindowActive(&w.main, 20000));
        const QString path =
            writeFile(f.dir, QStringLiteral("backup.orvessavault"), makeBackup(backupPassword, QStringLiteral("邮箱")));
        // Stands in for the file dialog by answering at once with the path and no second value.
        // The path is captured by value, so the callback does not depend on the local variable.
        w.root->unlockView()->setFileChooser([path](QWidget*, std::function<void(BackupChoice)> done) {
            done(BackupChoice{path, std::nullopt});
        });
        QVERIFY(click(w.screen()->restoreButton()));
        // The click comes through the X server and is handled some time later, hence the wait
        // before the sheet is fetched.
        QTRY_VERIFY(w.root->unlockView()->showRecovery());
        QPointer<RestoreBackupSheet> sheet = w.root->unlockView()->restoreSheet();

        typeWrongThenRight(sheet, *f.model);
        // A failed QVERIFY inside typeWrongThenRight() leaves just that helper, so the test has to
        // stop itself here.
        if (QTest::currentTestFailed()) return;
        QVERIFY(click(sheet->confirmButton()));
        QTRY_VERIFY_WITH_TIMEOUT(f.model->unlocked(), 60000);
        // The single item carries the name given to makeBackup(), which shows that the backup's
        // content is what the model now holds.
        QCOMPARE(f.model->content().items.size(), 1);
        QCOMPARE(f.model->content().items.first().name, QStringLiteral("邮箱"));
    }

    void settingsSheetTakesTheRightPasswordAfterAWrongOne()
    {
        AppFixture f;
        QVERIFY(f.createVault(kPassword));
        QVERIFY(f.unlock(kPassword));
        const QString path =
            writeFile(f.dir, QStringLiteral("backup.orvessavault"), makeBackup(backupPassword, QStringLiteral("邮箱")));
        SettingsWindowRoot settings(*f.model);
        SettingsView* view = settings.settingsView();
        QVERIFY(view);
        view->setFileChooser([path](QWidget*, const FileRequest&, std::function<void(FileChoice)> done) {
            done(FileChoice{path, std::nullopt});
        });
        settings.show();
        QVERIFY(QTest::qWaitForWindowActive(&settings, 20000));
        // Opening the sheet is not what is tested here, so a direct click() will do. It runs the
        // handler at once and the chooser answers at once, which is why the sheet can be read on
        // the next line.
        view->restoreButton()->click();
        QPointer<BackupRestoreSheet> sheet = view->restoreSheet();
        QVERIFY(sheet && sheet->isVisible());

        typeWrongThenRight(sheet, *f.model);
        if (QTest::currentTestFailed()) return;
        QVERIFY(click(sheet->confirmButton()));
        // The vault was unlocked from the start, so unlocked() would prove nothing; the closing of
        // the sheet marks success instead.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->isVisible(), 60000);
        QCOMPARE(f.model->content().items.size(), 1);
        QCOMPARE(f.model->content().items.first().name, QStringLiteral("邮箱"));
    }

    void aRefusedNewPasswordStartsOverInTheFirstField()
    {
        AppFixture f;
        LockedWindow w(*f.model);
        QVERIFY(QTest::qWaitForWindowActive(&w.main, 20000));
        // No vault was created in this fixture, and so the screen asks for a new password instead
        // of an existing one.
        QVERIFY(w.screen()->createMode());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.screen()->passwordField()));
        QVERIFY(keyboardReaches(w.screen()->passwordField()));
        QVERIFY(type(kPassword));
        // Return in the first field moves on to the confirmation; the second Return, with two
        // different texts, is what gets refused.
        QVERIFY(xdo({QStringLiteral("key"), QStringLiteral("Return")}));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.screen()->confirmationField()));
        QVERIFY(type(kPassword + QStringLiteral(" typo")));
        QTRY_COMPARE(w.screen()->confirmation(), kPassword + QStringLiteral(" typo"));
        QVERIFY(xdo({QStringLiteral("key"), QStringLiteral("Return")}));

        QTRY_VERIFY(w.root->errorAlert() && w.root->errorAlert()->isVisible());
        QCOMPARE(w.root->errorAlert()->informativeText(), QStringLiteral("两次输入的主密码不一致。"));
        QVERIFY(QTest::qWaitForWindowActive(w.root->errorAlert(), 20000));
        QVERIFY(xdo({QStringLiteral("key"), QStringLiteral("Escape")}));
        QTRY_VERIFY(!w.root->errorAlert()->isVisible());
        // Qt reports the focus widget of the active window, so the main window must be active
        // again before the focus can be compared.
        QVERIFY(QTest::qWaitForWindowActive(&w.main, 20000));

        // The next typing is the new password, in the first field.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.screen()->passwordField()));
        QVERIFY(keyboardReaches(w.screen()->passwordField()));
        QVERIFY(type(QStringLiteral("second try")));
        QTRY_COMPARE(w.screen()->passwordField()->text(), QStringLiteral("second try"));
        QCOMPARE(w.screen()->confirmationField()->text(), QString());
        // Neither the refused attempt nor the typing after it may have created a vault.
        QVERIFY(!f.model->exists());
    }
};

QTEST_MAIN(RestoreTyping)
#include "tst_restore_typing.moc"
