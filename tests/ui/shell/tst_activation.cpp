// The automatic device-unlock prompt follows the application's activity on a real X server with a window manager:
// focus moving to an in-app dialog and back re-arms nothing; another application taking focus and giving it back
// does.
#include "AppFixture.h"
#include "OtherWindow.h"
#include "WindowManager.h"

#include "app/RootView.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace {

bool activate(quint32 window)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                         QString::number(window)}) == 0;
}

} // namespace

class Activation : public QObject {
    Q_OBJECT

private slots:
    void onlyTheApplicationsActivityArmsThePrompt()
    {
        WindowManager wm;
        QVERIFY(wm.running());
        AppFixture f;
        QVERIFY(f.createVault(kPassword));
        QVERIFY(f.lockWithDeviceUnlock(kPassword));

        QMainWindow main;
        auto* root = new RootView(*f.model);
        main.setCentralWidget(root);
        main.resize(900, 640);
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main, 20000));
        // The launch prompt, cancelled; the session waits for the application to leave and come back.
        QTRY_VERIFY(root->sceneActive());
        QTRY_VERIFY(f.biometrics->prompts >= 1);
        QTRY_VERIFY(!f.model->automaticBiometricUnlockPending());
        QTest::qWait(800);
        const int prompts = f.biometrics->prompts;

        // An in-app dialog takes focus and gives it back.
        auto* dialog = new QDialog(&main);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->resize(300, 200);
        dialog->open();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isActiveWindow(), 20000);
        QTest::qWait(800);
        dialog->close();
        QTRY_VERIFY_WITH_TIMEOUT(main.isActiveWindow(), 20000);

        // The error alert, dismissed with its button.
        f.model->setError(QStringLiteral("示例错误"));
        QTRY_VERIFY_WITH_TIMEOUT(root->errorAlert() && root->errorAlert()->isActiveWindow(), 20000);
        QTest::qWait(800);
        QTest::mouseClick(root->errorAlert()->findChild<QPushButton*>(QStringLiteral("errorAlertOK")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(main.isActiveWindow(), 20000);
        QTest::qWait(800);
        QVERIFY(root->sceneActive());
        QVERIFY(!f.model->automaticBiometricUnlockPending());
        QCOMPARE(f.biometrics->prompts, prompts);

        // Another application takes focus: the scene leaves the active phase; coming back prompts once.
        OtherWindow other;
        QVERIFY(WindowManager::waitUntilPlaced(other.id()));
        QVERIFY(activate(other.id()));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::applicationState(), Qt::ApplicationInactive, 20000);
        QVERIFY(!root->sceneActive());
        QVERIFY(f.model->automaticBiometricUnlockPending());
        QVERIFY(activate(quint32(main.winId())));
        QTRY_COMPARE_WITH_TIMEOUT(f.biometrics->prompts, prompts + 1, 20000);
        QTest::qWait(800);
        QCOMPARE(f.biometrics->prompts, prompts + 1);
    }
};

QTEST_MAIN(Activation)
#include "tst_activation.moc"
