/*
 * Tests the screen for creating, unlocking and restoring a vault, together with the root view
 * around it, by typing and clicking in a real main window. Input goes from the screen's fields to
 * the unlock view and on to the model; the model's state comes back as a content swap, an alert, a
 * sheet or a toast. Fixtures replace the biometric prompt, the sync and the file chooser, so
 * prompts and passes can be counted and files chosen without a dialog. A vault has to be created
 * before the window is built when a test wants the unlock form from the start.
 */
#include "AlertChecks.h"
#include "AppFixture.h"

#include "PipeAtPath.h"
#include "app/UnlockScreen.h"
#include "app/UnlockSecureField.h"
#include "app/NoticeToast.h"
#include "app/Palette.h"
#include "app/RestoreBackupSheet.h"
#include "app/RootView.h"
#include "app/SecretTextField.h"
#include "app/UnlockView.h"
#include "vault/VaultError.h"

#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

namespace {

// A main window with the root view, as the application builds it.
struct Window {
    QMainWindow main;
    RootView* root;
    explicit Window(AppModel& model)
    {
        root = new RootView(model);
        // The main window takes ownership of the root view, so `root` is valid exactly as long as
        // `main` keeps it.
        main.setCentralWidget(root);
        main.resize(1100, 720);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main, 30000));
    }
    // Looked up on every call because the root view replaces its content when the vault locks or
    // unlocks. It is null while unlocked, so screen() may be called only while the unlock form is
    // up.
    UnlockView* view() const { return root->unlockView(); }
    UnlockScreen* screen() const { return view()->screen(); }
};

void typeInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    QTest::keyClicks(field, text);
}

// Returns an empty path if the file cannot be opened. The QFile closes when the function ends, so
// the bytes are on disk before the caller uses the path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(bytes);
    return path;
}

// Builds a chooser that answers immediately, inside the call, with no dialog. The path is copied
// into the lambda, but `calls` is only a pointer, so the counter must outlive the chooser.
BackupFileChooser choose(const QString& path, int* calls = nullptr)
{
    return [path, calls](QWidget*, std::function<void(BackupChoice)> done) {
        if (calls) ++*calls;
        done(BackupChoice{path, std::nullopt});
    };
}

} // namespace

// Each test builds its own fixture and window. Only process-wide settings, the appearance mode and
// the vault view factory, outlast a test, and the tests that change them set them back.
class UnlockScreenBehaviour : public QObject {
    Q_OBJECT

private slots:
    // Pool threads that derived keys end here, so their per-thread crypto state is released.
    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(); }

    void errorAlertFollowsTheAppearance()
    {
        Appearance::instance().setMode(QStringLiteral("light"));
        AppFixture f;
        Window w(*f.model);
        // The sequence light, dark, light covers a change in both directions, so an alert that
        // kept the colours of an earlier mode would be caught.
        for (const QString mode : {QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("light")}) {
            Appearance::instance().setMode(mode);
            // Lets widgets handle the change of appearance before the alert opens.
            QCoreApplication::processEvents();
            // The text has tags and an ampersand, so an alert that interpreted markup or mnemonics
            // would show something different from what was set.
            f.model->setError(QStringLiteral("<b>磁盘</b> & 空间不足"));
            QTRY_VERIFY(w.root->errorAlert() && w.root->errorAlert()->isVisible());
            QMessageBox* alert = w.root->errorAlert();
            verifyPlainAlertInAppearance(alert);
            // A failed check inside the helper returns only from the helper. This test has to stop
            // by itself, or it would carry on with an alert already known to be wrong.
            if (QTest::currentTestFailed()) return;
            alert->findChild<QPushButton*>(QStringLiteral("errorAlertOK"))->click();
            // The error must be gone before the next round, so that the next setError() raises the
            // alert anew in the new mode.
            QTRY_VERIFY(!f.model->error());
        }
        // The appearance is a single shared instance, so the mode is put back for the tests that
        // follow.
        Appearance::instance().setMode(QStringLiteral("system"));
    }

    void textsFollowTheMode_data()
    {
        // `exists` decides between the create and the unlock form; `biometric` adds the device
        // button and changes the subtitle, and is used only together with an existing vault.
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("biometric");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<QString>("primary");
        QTest::newRow("create") << false << false << "创建你的密码库" << "设置主密码，妥善保存你的账号与重要信息。"
                                << "至少 12 个字符" << "创建密码库";
        QTest::newRow("unlock") << true << false << "欢迎回来" << "输入主密码，解锁你的账号与重要信息。"
                                << "输入主密码" << "解锁密码库";
        QTest::newRow("unlock with device unlock")
            << true << true << "欢迎回来" << "使用 生物识别 或主密码，解锁你的账号与重要信息。" << "输入主密码"
            << "解锁密码库";
    }
    void textsFollowTheMode()
    {
        QFETCH(bool, exists);
        QFETCH(bool, biometric);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, placeholder);
        QFETCH(QString, primary);
        AppFixture f;
        // The name is inserted into the subtitle and the button text, which is why the expected
        // strings below contain it.
        f.biometrics->name = QStringLiteral("生物识别");
        if (exists) QVERIFY(f.createVault(kPassword));
        if (biometric) {
            QVERIFY(f.lockWithDeviceUnlock(kPassword)); // the automatic prompt at launch is dismissed
        }
        Window w(*f.model);
        UnlockScreen* screen = w.screen();
        QCOMPARE(screen->findChild<QLabel*>("unlockTitle")->text(), title);
        QCOMPARE(screen->subtitleText(), subtitle);
        QCOMPARE(screen->passwordField()->placeholderText(), placeholder);
        QCOMPARE(screen->primaryButton()->text(), primary);
        // A second entry is needed only when a password is being chosen, so this field appears in
        // create mode alone.
        QCOMPARE(screen->confirmationField()->isVisible(), !exists);
        QCOMPARE(screen->confirmationField()->placeholderText(), QStringLiteral("再次输入主密码"));
        QCOMPARE(screen->biometricButton()->isVisible(), biometric);
        if (biometric) QCOMPARE(screen->biometricButton()->text(), QStringLiteral("使用 生物识别 解锁"));
        QVERIFY(screen->restoreButton()->isVisible());
        QCOMPARE(screen->restoreButton()->text(), QStringLiteral("从加密备份恢复"));
        // The password field takes the focus when the screen appears.
        QTRY_COMPARE(w.main.focusWidget(), screen->passwordField());
    }

    void primaryButtonNeedsACompleteForm_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("create, empty") << false << "" << "" << false;
        QTest::newRow("create, no confirmation") << false << "abcdefghijkl" << "" << false;
        QTest::newRow("create, no password") << false << "" << "abcdefghijkl" << false;
        // Eleven characters are one short of the twelve the placeholder asks for, yet the button
        // is enabled: it checks only that both fields have text. Length and equality are left to
        // the submission, which can then explain the problem.
        QTest::newRow("create, short but both typed") << false << "abcdefghijk" << "abcdefghijk" << true;
        QTest::newRow("create, mismatch still enabled") << false << "abcdefghijkl" << "x" << true;
        QTest::newRow("unlock, empty") << true << "" << "" << false;
        // With an existing vault one character is enough, since there is no confirmation to fill
        // in.
        QTest::newRow("unlock, typed") << true << "x" << "" << true;
    }
    void primaryButtonNeedsACompleteForm()
    {
        QFETCH(bool, exists);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(bool, enabled);
        AppFixture f;
        if (exists) QVERIFY(f.createVault(kPassword));
        Window w(*f.model);
        if (!password.isEmpty()) typeInto(w.screen()->passwordField(), password);
        if (!confirmation.isEmpty()) typeInto(w.screen()->confirmationField(), confirmation);
        QCOMPARE(w.screen()->primaryButton()->isEnabled(), enabled);
        // The view keeps its own copy of the password, and that copy must follow the field with
        // every keystroke.
        QCOMPARE(w.view()->password(), password);
    }

    void returnInCreateModeMovesToTheConfirmation()
    {
        AppFixture f;
        Window w(*f.model);
        UnlockScreen* screen = w.screen();
        QSignalSpy submits(screen, &UnlockScreen::submitRequested);
        QTRY_COMPARE(w.main.focusWidget(), screen->passwordField());
        QTest::keyClick(screen->passwordField(), Qt::Key_Return); // empty: nothing, focus stays
        // Gives a wrong focus change time to happen before it is ruled out.
        QTest::qWait(20);
        QCOMPARE(w.main.focusWidget(), screen->passwordField());
        // This counter would have gone up if Return had asked for the confirmation field; an empty
        // password must not do that.
        QCOMPARE(screen->confirmationRequest(), 0);
        QTest::keyClicks(screen->passwordField(), QStringLiteral("abcdefghijkl"));
        QTest::keyClick(screen->passwordField(), Qt::Key_Return);
        QTRY_COMPARE(w.main.focusWidget(), screen->confirmationField());
        // Return in the first field only moves on. Submitting is reserved for the second field.
        QCOMPARE(submits.count(), 0);
        QTest::keyClick(screen->confirmationField(), Qt::Key_Return); // empty confirmation: nothing
        QCOMPARE(submits.count(), 0);
        QTest::keyClicks(screen->confirmationField(), QStringLiteral("abcdefghijkl"));
        // Removes every connection from the screen to the view and no others, so the spy, a
        // different receiver, still counts the signal.
        screen->disconnect(w.view()); // the form alone, without starting a creation
        QTest::keyClick(screen->confirmationField(), Qt::Key_Return);
        QCOMPARE(submits.count(), 1);
    }

    void returnInUnlockModeSubmitsOnce()
    {
        AppFixture f;
        QVERIFY(f.createVault(kPassword));
        Window w(*f.model);
        UnlockScreen* screen = w.screen();
        QSignalSpy submits(screen, &UnlockScreen::submitRequested);
        QTRY_COMPARE(w.main.focusWidget(), screen->passwordField());
        QTest::keyClick(screen->passwordField(), Qt::Key_Return);
        // An empty password must not reach the model, where it would count as a wrong one.
        QCOMPARE(submits.count(), 0);
        QTest::keyClicks(screen->passwordField(), kPassword);
        QTest::keyClick(screen->passwordField(), Qt::Key_Return);
        QCOMPARE(submits.count(), 1);
        // Read before the event loop runs again, while the field still holds what was typed; it is
        // cleared once the attempt is over.
        QCOMPARE(screen->passwordField()->text(), kPassword); // no line break inserted
        QTRY_VERIFY_WITH_TIMEOUT(f.model->unlocked(), 60000);
    }

    // Return on a focused button submits the form instead of pressing that button, so a user who
    // has tabbed to the restore button does not open the file chooser by accident.
    void returnOnAButtonIsTheDefaultAction()
    {
        AppFixture f;
        Window w(*f.model);
        UnlockScreen* screen = w.screen();
        // Done before any typing, so the view never sees the text. The later submit shows that the
        // screen judges completeness from its own fields.
        screen->disconnect(w.view()); // the form alone, without starting a creation
        QSignalSpy submits(screen, &UnlockScreen::submitRequested);
        QSignalSpy restores(screen, &UnlockScreen::restoreRequested);
        typeInto(screen->passwordField(), QStringLiteral("abcdefghijkl"));
        QPushButton* restore = screen->restoreButton();
        restore->setFocus();
        QTest::keyClick(restore, Qt::Key_Return); // incomplete form: nothing
        QCOMPARE(submits.count(), 0);
        typeInto(screen->confirmationField(), QStringLiteral("abcdefghijkl"));
        restore->setFocus();
        QTest::keyClick(restore, Qt::Key_Return);
        QCOMPARE(submits.count(), 1);
        QCOMPARE(restores.count(), 0);
        // The keypad's Enter is a different key code from Return and must act the same, which
        // takes the count from 1 to 2.
        QTest::keyClick(restore, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(submits.count(), 2);
        // With Control held it is not the default action, so the count stays at 2.
        QTest::keyClick(restore, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(submits.count(), 2);
    }

    void busyStateDisablesTheFormAndFieldsEmptyAfterAFailedUnlock()
    {
        AppFixture f;
        QVERIFY(f.createVault(kPassword));
        Window w(*f.model);
        UnlockScreen* screen = w.screen();
        typeInto(screen->passwordField(), QStringLiteral("wrong password!"));
        QTest::mouseClick(screen->primaryButton(), Qt::LeftButton);
        // There is no wait after the click, so the busy state must be set within it. Otherwise a
        // quick second click could start another attempt.
        QVERIFY(f.model->busy());
        QCOMPARE(screen->primaryButton()->text(), QStringLiteral("正在处理…"));
        QVERIFY(!screen->primaryButton()->isEnabled());
        QVERIFY(!screen->passwordField()->isEnabled());
        QVERIFY(!screen->confirmationField()->isEnabled());
        QVERIFY(!screen->restoreButton()->isEnabled());
        QVERIFY(!screen->biometricButton()->isEnabled());
        QVERIFY(screen->primaryButton()->property("busyPhase").toInt() >= 0);

        // Checking a password includes a deliberately slow key derivation, hence the limit of a
        // minute instead of QTRY's default.
        QTRY_VERIFY_WITH_TIMEOUT(!f.model->busy(), 60000);
        QCOMPARE(screen->primaryButton()->text(), QStringLiteral("解锁密码库"));
        QCOMPARE(screen->passwordField()->text(), QString());
        // The view's copy has to be emptied along with the field; a leftover would be submitted
        // although the field looks blank.
        QCOMPARE(w.view()->password(), QString());
        // Follows from the empty field: the form is enabled again but incomplete.
        QVERIFY(!screen->primaryButton()->isEnabled());
        // The failure is shown by the root view's alert.
        QTRY_VERIFY(w.root->errorAlert() && w.root->errorAlert()->isVisible());
        QCOMPARE(w.root->errorAlert()->informativeText(), VaultError::messageFor(VaultError::wrongPassword));
    }

    void creatingAVaultOpensItAndClearsTheFields()
    {
        // The vault browser lives above this library: a stand-in takes its place.
        RootView::setVaultViewFactory([](AppModel&) -> QWidget* {
            auto* browser = new QWidget;
            browser->setObjectName(QStringLiteral("vaultBrowser"));
            return browser;
        });
        // The factory is static and would affect every later root view. Declared before the
        // fixture and the window, the guard runs after both are destroyed.
        const auto reset = qScopeGuard([] { RootView::setVaultViewFactory({}); });
        AppFixture f;
        Window w(*f.model);
        // Becomes null when the view is deleted, which is how the test sees that the form and its
        // typed passwords are really gone and not merely hidden.
        QPointer<UnlockView> view = w.view();
        typeInto(w.screen()->passwordField(), kPassword);
        typeInto(w.screen()->confirmationField(), kPassword);
        QTest::mouseClick(w.screen()->primaryButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(f.model->unlocked(), 60000);
        QVERIFY(QFile::exists(f.vaultPath()));
        QTRY_VERIFY(!view);
        QVERIFY(!w.root->unlockView());
        // The object name proves that the content came from the factory set above.
        QCOMPARE(w.root->content()->objectName(), QStringLiteral("vaultBrowser"));
    }

    void aMismatchedConfirmationShowsTheCreationMessage()
    {
        AppFixture f;
        Window w(*f.model);
        typeInto(w.screen()->passwordField(), kPassword);
        typeInto(w.screen()->confirmationField(), kPassword + QStringLiteral("x"));
        QTest::mouseClick(w.screen()->primaryButton(), Qt::LeftButton);
        QTRY_VERIFY(w.root->errorAlert() && w.root->errorAlert()->isVisible());
        QCOMPARE(w.root->errorAlert()->informativeText(), QStringLiteral("两次输入的主密码不一致。"));
        QCOMPARE(w.screen()->passwordField()->text(), QString());
        QCOMPARE(w.screen()->confirmationField()->text(), QString());
        // The mismatch is found before anything is written, so the screen stays in create mode.
        QVERIFY(!f.model->exists());
    }

    void lockSwapsTheContentAndDropsTypedText()
    {
        AppFixture f;
        QVERIFY(f.createVault(kPassword));
        Window w(*f.model);
        QPointer<UnlockView> first = w.view();
        // Leaves unsent text in the form, to be lost when the vault is opened by another route.
        typeInto(w.screen()->passwordField(), QStringLiteral("half typed"));
        QVERIFY(f.unlock(kPassword)); // opened another way (quick access, device unlock)
        // The view may be deleted later through the event loop, so its end is awaited.
        QTRY_VERIFY(!first);
        f.model->lock(true);
        // No wait here: locking must put the unlock form up at once, so that vault contents do not
        // stay on screen.
        QVERIFY(w.view());
        // The form after locking is a new one, and neither its field nor the view's copy may carry
        // over the half-typed text.
        QCOMPARE(w.screen()->passwordField()->text(), QString());
        QCOMPARE(w.view()->password(), QString());
        QCOMPARE(w.screen()->titleText(), QStringLiteral("欢迎回来"));
        QTRY_COMPARE(w.main.focusWidget(), w.screen()->passwordField());
    }

    void biometricButtonUnlocks()
    {
        AppFixture f;
        QVERIFY(f.createVault(kPassword));
        QVERIFY(f.lockWithDeviceUnlock(kPassword));
        Window w(*f.model);
        // Leaves time for the automatic prompt that a new window sets off; the fixture cancels it,
        // so the vault stays locked.
        QTest::qWait(50);
        QVERIFY(!f.model->unlocked());
        f.biometrics->cancelPrompts = false;
        // Taken after the automatic prompt, so the difference of one at the end belongs to the
        // click alone.
        const int before = f.biometrics->prompts;
        QTest::mouseClick(w.screen()->biometricButton(), Qt::LeftButton);
        QTRY_VERIFY(f.model->unlocked());
        QCOMPARE(f.biometrics->prompts, before + 1);
    }

    // --- restore from a backup ---

    void aFileThatIsNoBackupGivesTheAlertAndNoSheet()
    {
        AppFixture f;
        Window w(*f.model);
        const QString path = writeFile(f.dir, QStringLiteral("notes.txt"), "just some text\n");
        int calls = 0;
        w.view()->setFileChooser(choose(path, &calls));
        QTest::mouseClick(w.screen()->restoreButton(), Qt::LeftButton);
        QCOMPARE(calls, 1);
        QTRY_VERIFY(w.root->errorAlert() && w.root->errorAlert()->isVisible());
        QCOMPARE(w.root->errorAlert()->informativeText(), QStringLiteral("密码库格式不支持或文件已损坏。原文件未被覆盖。"));
        QVERIFY(!w.view()->showRecovery());
        // The bytes of a refused file must not be kept, or a later restore could start from them.
        QVERIFY(!w.view()->hasRecoveryBytes());
    }

    void aChooserFailureAndAMissingFileGiveTheAlert()
    {
        AppFixture f;
        Window w(*f.model);
        // The second member carries the chooser's own failure text, which goes to the model's
        // error unchanged.
        w.view()->backupChosen(BackupChoice{std::nullopt, QStringLiteral("无法打开文件选择")});
        QCOMPARE(f.model->error(), std::optional<QString>(QStringLiteral("无法打开文件选择")));
        // Cleared between the cases, so that each check sees the error of its own step and not the
        // previous one.
        f.model->setError(std::nullopt);
        w.view()->backupChosen(BackupChoice{f.dir.filePath(QStringLiteral("missing.orvessavault")), std::nullopt});
        QVERIFY(f.model->error().has_value());
        QVERIFY(!w.view()->showRecovery());
        f.model->setError(std::nullopt);
        w.view()->backupChosen(BackupChoice{}); // cancelled: nothing
        QVERIFY(!f.model->error());
    }

    void aPipeIsNoBackupAndIsNotWaitedOn()
    {
        AppFixture f;
        Window w(*f.model);
        // Opening a named pipe for reading normally blocks until a writer turns up, which would
        // freeze the window. The choice therefore has to be refused without waiting on it.
        PipeAtPath pipe(f.dir.filePath(QStringLiteral("pipe.orvessavault")));
        QVERIFY(pipe.made());
        w.view()->backupChosen(BackupChoice{f.dir.filePath(QStringLiteral("pipe.orvessavault")), std::nullopt});
        QVERIFY(!pipe.readerWaited());
        // The same message as for any other file that is not a vault.
        QCOMPARE(f.model->error(), std::optional(VaultError::messageFor(VaultError::invalidFormat)));
        QVERIFY(!w.view()->showRecovery());
    }

    void wrongBackupPasswordKeepsTheSheetThenTheRightOneRestores()
    {
        AppFixture f;
        // The device already has a vault with another password, so a successful restore replaces
        // existing data and does not just fill an empty place.
        QVERIFY(f.createVault(kPassword));
        Window w(*f.model);
        const QString path = writeFile(f.dir, QStringLiteral("backup.orvessavault"),
                                       makeBackup(QStringLiteral("backup password 1"), QStringLiteral("邮箱")));
        w.view()->setFileChooser(choose(path));
        QTest::mouseClick(w.screen()->restoreButton(), Qt::LeftButton);
        QTRY_VERIFY(w.view()->showRecovery());
        // The sheet may be destroyed after the restore, so it is tracked by a pointer that turns
        // null.
        QPointer<RestoreBackupSheet> sheet = w.view()->restoreSheet();
        QCOMPARE(sheet->windowTitle(), QStringLiteral("恢复密码库"));
        QCOMPARE(sheet->size(), QSize(490, 350));
        QVERIFY(sheet->isModal() || sheet->windowModality() == Qt::WindowModal);
        QVERIFY(!sheet->confirmButton()->isEnabled());
        QVERIFY(!sheet->error());

        // Return in the field never starts a restore.
        typeInto(sheet->passwordField(), QStringLiteral("not the password"));
        QTest::keyClick(sheet->passwordField(), Qt::Key_Return);
        QVERIFY(!f.model->busy());
        QVERIFY(sheet->isVisible());

        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        // The busy state has to be set within the click, which also disables the button against a
        // second start.
        QVERIFY(f.model->busy());
        QVERIFY(!sheet->confirmButton()->isEnabled());
        QVERIFY(sheet->findChild<QWidget*>("recoveryProgress")->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!f.model->busy(), 60000);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->error(), std::optional<QString>(VaultError::messageFor(VaultError::wrongPassword)));
        QVERIFY(sheet->errorLabel()->isVisible());
        // The failed password is dropped, so the right one can be typed below into an empty field.
        QCOMPARE(sheet->password(), QString());
        QVERIFY(!f.model->error()); // shown in the sheet, not also in the root alert
        // Gives the root view's alert time to appear if the error had been reported there too.
        QTest::qWait(30);
        QVERIFY(!w.root->errorAlert() || !w.root->errorAlert()->isVisible());

        typeInto(sheet->passwordField(), QStringLiteral("backup password 1"));
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(f.model->unlocked(), 60000);
        // The item comes from the backup, which shows that its contents are now the open vault.
        QCOMPARE(f.model->content().items.size(), 1);
        QCOMPARE(f.model->content().items.first().name, QStringLiteral("邮箱"));
        QTRY_VERIFY(!sheet || !sheet->isVisible());
        QTRY_VERIFY(!w.root->unlockView());
    }

    void confirmIsThePurplePrimaryButton()
    {
        AppFixture f;
        Window w(*f.model);
        const QString path = writeFile(f.dir, QStringLiteral("backup.orvessavault"),
                                       makeBackup(QStringLiteral("backup password 1"), QStringLiteral("邮箱")));
        w.view()->setFileChooser(choose(path));
        // Calls the step behind the button directly. The chooser answers inside the call, so the
        // sheet is already there on the next line.
        w.view()->chooseBackup();
        RestoreBackupSheet* sheet = w.view()->restoreSheet();
        QVERIFY(sheet && sheet->isVisible());
        // Some text is needed because the button is disabled while the field is empty, and the
        // colour is to be judged in the enabled state.
        typeInto(sheet->passwordField(), QStringLiteral("typed"));
        QPushButton* confirm = sheet->confirmButton();
        QVERIFY(confirm->isEnabled());
        QVERIFY(confirm->property("prominent").toBool());
        QVERIFY(!confirm->property("destructive").toBool());
        const QImage image = confirm->grab().toImage();
        // Eight pixels from the left edge at half height lies beside the label, so the sample is
        // the fill and not a letter.
        const QColor fill = image.pixelColor(8, image.height() / 2);
        const QColor accent = Palette::accent();
        // Each channel may differ by up to 8, which allows for rounding and blending: an accent
        // channel of 100 accepts 92 to 108.
        QVERIFY2(qAbs(fill.red() - accent.red()) <= 8 && qAbs(fill.green() - accent.green()) <= 8 &&
                     qAbs(fill.blue() - accent.blue()) <= 8,
                 qPrintable(fill.name()));
    }

    void cancelThenChoosingAgainStartsClean()
    {
        AppFixture f;
        Window w(*f.model);
        const QString path = writeFile(f.dir, QStringLiteral("backup.orvessavault"),
                                       makeBackup(QStringLiteral("backup password 1"), QStringLiteral("邮箱")));
        w.view()->setFileChooser(choose(path));
        w.view()->chooseBackup();
        RestoreBackupSheet* sheet = w.view()->restoreSheet();
        QVERIFY(sheet && sheet->isVisible());
        // Leaves both an error and typed text behind, the two things that a reopened sheet must
        // not show.
        sheet->setError(QStringLiteral("恢复未完成"));
        typeInto(sheet->passwordField(), QStringLiteral("typed"));
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        QVERIFY(!sheet->isVisible());
        // Cancelling also releases the backup that was read, not only the password.
        QVERIFY(!w.view()->hasRecoveryBytes());
        QCOMPARE(sheet->password(), QString());

        w.view()->chooseBackup();
        // The same pointer is visible again, so the view reuses one sheet for every choice. That
        // is why its old text and error must be cleared explicitly.
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->password(), QString());
        QVERIFY(!sheet->error());

        // Escape closes it like the cancel button.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(!sheet->isVisible());
        QVERIFY(!w.view()->hasRecoveryBytes());
    }

    // --- root view ---

    void noticeShowsAsACapsuleThatClicksPassThrough()
    {
        // The fixture's notices last 700 ms here: long enough to look at the toast, short enough
        // to watch it go.
        AppFixture f(std::chrono::milliseconds(700));
        Window w(*f.model);
        NoticeToast* toast = w.root->noticeToast();
        QVERIFY(!toast->isVisible());
        f.model->showNotice(QStringLiteral("已复制账号，30 秒后清除本次复制内容"));
        QVERIFY(toast->isVisible());
        QCOMPARE(toast->text(), QStringLiteral("已复制账号，30 秒后清除本次复制内容"));
        QVERIFY(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Centred, floating 20 points above the bottom edge (the widget carries a shadow margin of 14).
        QVERIFY(qAbs(toast->geometry().center().x() - w.root->width() / 2) <= 1);
        // QRect::bottom() is one less than the real edge, hence the added 1; taking off the 14 of
        // shadow leaves the capsule's own edge. In a root 720 high the widget ends at 714 and the
        // capsule at 700.
        QCOMPARE(toast->geometry().bottom() + 1 - 14, w.root->height() - 20);
        // childAt() passes over widgets that are transparent for the mouse, so it finds what a
        // click at that spot would really hit.
        QVERIFY(w.root->childAt(toast->geometry().center()) != toast);
        // It stays for the notice's whole duration, then goes with it.
        QTest::qWait(120);
        // After 120 of the 700 ms the toast must still be there, so it is not on a shorter timer
        // of its own.
        QVERIFY(toast->isVisible());
        QVERIFY(f.model->notice());
        QTRY_VERIFY(!toast->isVisible());
        // Waits a little longer to make sure that it does not come back.
        QTest::qWait(100);
        QVERIFY(!toast->isVisible());
    }

    void errorAlertIsClearedByItsButtonAndByEscape_data()
    {
        QTest::addColumn<bool>("escape");
        // Both ways of dismissing the alert must have the same effect on the model, so they share
        // one test body.
        QTest::newRow("button") << false;
        QTest::newRow("escape") << true;
    }
    void errorAlertIsClearedByItsButtonAndByEscape()
    {
        QFETCH(bool, escape);
        AppFixture f;
        Window w(*f.model);
        f.model->setError(QStringLiteral("写入失败 & 已保留原文件"));
        QTRY_VERIFY(w.root->errorAlert() && w.root->errorAlert()->isVisible());
        QMessageBox* alert = w.root->errorAlert();
        QCOMPARE(alert->windowTitle(), QStringLiteral("操作未完成"));
        QCOMPARE(alert->informativeText(), QStringLiteral("写入失败 & 已保留原文件"));
        QCOMPARE(alert->textFormat(), Qt::PlainText);
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(alert->buttons().first()->text(), QStringLiteral("知道了"));
        if (escape) QTest::keyClick(alert, Qt::Key_Escape);
        else QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
        // Dismissing the alert clears the model's error immediately; if it stayed set, the root
        // view would have reason to show it again.
        QVERIFY(!f.model->error());
        QTRY_VERIFY(!alert->isVisible());
        QTest::qWait(30);
        QVERIFY(!alert->isVisible()); // not shown again for the same error
    }

    void errorAlertShowsMarkupAsTyped()
    {
        AppFixture f;
        Window w(*f.model);
        const QString message = QStringLiteral("服务器说：<a href=\"https://example.com/\">点此登录</a> <b>立即</b>");
        f.model->setError(message);
        QTRY_VERIFY(w.root->errorAlert() && w.root->errorAlert()->isVisible());
        QMessageBox* alert = w.root->errorAlert();
        // QMessageBox gives its inner labels fixed object names, and looking one up is the only
        // way to inspect the label that draws the text.
        auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        QVERIFY(informative);
        QCOMPARE(informative->textFormat(), Qt::PlainText);
        // Even if the text were taken for a link, a click must not open it.
        QVERIFY(!informative->openExternalLinks());
        QCOMPARE(informative->text(), message);
        // A second error in the open alert stays plain too.
        f.model->setError(QStringLiteral("<i>第二条</i>"));
        QTRY_COMPARE(informative->text(), QStringLiteral("<i>第二条</i>"));
        QCOMPARE(informative->textFormat(), Qt::PlainText);
        // The icon keeps its own size; the minimum width belongs to the texts.
        auto* icon = alert->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
        QVERIFY(icon);
        // A minimum width applied to all labels would stretch the icon to 280 as well; the limit
        // of 100 tells the two cases apart.
        QVERIFY2(icon->width() < 100, qPrintable(QString::number(icon->width())));
        QVERIFY(informative->width() >= 280);
    }

    void anErrorClearedElsewhereClosesTheAlert()
    {
        AppFixture f;
        Window w(*f.model);
        f.model->setError(QStringLiteral("第一条"));
        QTRY_VERIFY(w.root->errorAlert() && w.root->errorAlert()->isVisible());
        f.model->setError(QStringLiteral("第二条"));
        // The open alert takes over the new message in place.
        QTRY_COMPARE(w.root->errorAlert()->informativeText(), QStringLiteral("第二条"));
        f.model->setError(std::nullopt);
        // No wait: clearing the error must close the alert directly, whoever cleared it.
        QVERIFY(!w.root->errorAlert()->isVisible());
    }

    void clicksRecordActivityAndStillReachTheControl()
    {
        AppFixture f;
        Window w(*f.model);
        int calls = 0;
        // Answers with an empty choice, which counts as cancelled, so the click has no effect
        // beyond the counter and the activity time.
        w.view()->setFileChooser([&calls](QWidget*, std::function<void(BackupChoice)> done) {
            ++calls;
            done(BackupChoice{});
        });
        // Zero serves as a marker: any recorded activity replaces it with a later time.
        f.model->setLastActivity(0);
        QTest::mouseClick(w.screen()->restoreButton(), Qt::LeftButton);
        // The click must be observed without being swallowed, so the button still has to act on
        // it.
        QCOMPARE(calls, 1);
        QVERIFY(f.model->lastActivity() > 0);

        f.model->setLastActivity(0);
        // Ten pixels in from the card's corner there is no control to press; plain surface counts
        // as activity too.
        QTest::mouseClick(w.screen()->findChild<QWidget*>("unlockCard"), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(f.model->lastActivity() > 0);

        // A click outside the main window's content records nothing.
        QWidget other;
        other.resize(50, 50);
        other.show();
        f.model->setLastActivity(0);
        QTest::mouseClick(&other, Qt::LeftButton);
        QCOMPARE(f.model->lastActivity(), 0.0);
    }

    void sceneActivityArmsTheAutomaticPromptAndSchedulesSync()
    {
        AppFixture f;
        QVERIFY(f.createVault(kPassword));
        QVERIFY(f.lockWithDeviceUnlock(kPassword));
        Window w(*f.model);
        // The launch arms one automatic prompt as soon as the window is active; it is cancelled here.
        QTRY_VERIFY(w.root->sceneActive());
        // The pending flag is spent when the prompt is made, even though the prompt is then
        // cancelled. This keeps a dismissed prompt from returning at once.
        QTRY_VERIFY(!f.model->automaticBiometricUnlockPending());
        f.biometrics->cancelPrompts = false;
        // Taken after the launch prompt, so later differences count only what the test sets off.
        const int before = f.biometrics->prompts;
        QVERIFY(before >= 2);
        // Cancelled and still active: no second prompt.
        QCoro::Task<> attempt = f.model->attemptAutomaticBiometricUnlock();
        QTest::qWait(30);
        QCOMPARE(f.biometrics->prompts, before);
        QVERIFY(!f.model->unlocked());

        // Leaving the active state arms the next automatic prompt, and only the return to it may
        // use that.
        w.root->scenePhaseChanged(false);
        QVERIFY(f.model->automaticBiometricUnlockPending());
        QVERIFY(!f.model->biometricUnlockSceneIsActive());
        w.root->scenePhaseChanged(true);
        QVERIFY(f.model->biometricUnlockSceneIsActive());
        // cancelPrompts is off by now, so the prompt made on return succeeds and opens the vault.
        QTRY_VERIFY(f.model->unlocked());
        QCOMPARE(f.biometrics->prompts, before + 1);

        // While unlocked, becoming active schedules a sync pass and prompts for nothing.
        w.root->scenePhaseChanged(false);
        // Read after the scene has gone inactive, so the increase of one belongs to the return
        // alone.
        const int scheduled = f.sync->scheduled;
        w.root->scenePhaseChanged(true);
        QCOMPARE(f.sync->scheduled, scheduled + 1);
        QTest::qWait(30);
        QCOMPARE(f.biometrics->prompts, before + 1);
    }
};

// Creates the application object and runs the slots. The moc output included after it supplies the
// meta-object, which a Q_OBJECT class declared in a .cpp file needs in order to link.
QTEST_MAIN(UnlockScreenBehaviour)
#include "tst_unlock.moc"
