// The device-unlock switch of the settings form on the real client: fprintd's stand-in and the real keyring.
#include "SettingsFixture.h"

#include "KeyringTool.h"
#include "MockFprintd.h"
#include "browser/ToneLabel.h"
#include "platform/SystemBiometricClient.h"
#include "settings/SettingsSwitch.h"

#include <QLabel>
#include <QPushButton>
#include <QThreadPool>

// One MockFprintd serves the whole class, so the state a test gives it lasts until init() sets it
// back before the next one: a reader, one enrolled finger, and a matching result. Client, session
// and window are built afresh by each test through Open.
class DeviceUnlockSwitchTest : public QObject {
    Q_OBJECT

    MockFprintd m_fprintd;
    const QStringList m_finger{QStringLiteral("right-index-finger")};

    // The order of the members matters. The client must exist before the session is built from it,
    // and on destruction the window goes first, then the session whose model it refers to. The
    // test keeps its own share of the client so that it can cancel a prompt or wait for the store
    // from outside the form.
    struct Open {
        std::shared_ptr<SystemBiometricClient> client = std::make_shared<SystemBiometricClient>();
        SettingsSession s{client};
        std::unique_ptr<SettingsWindowRoot> root;
        // Has to succeed before view() is used, which dereferences root. If create() fails, root
        // stays null.
        bool open()
        {
            if (!s.create()) return false;
            root = std::make_unique<SettingsWindowRoot>(*s.model);
            root->show();
            return root->settingsView() != nullptr;
        }
        SettingsView* view() const { return root->settingsView(); }
    };

private slots:
    void initTestCase() { QVERIFY(m_fprintd.start()); }
    void init()
    {
        // The tests compare the number of keyring items under this service with exactly 1 or 0, so
        // an item left by an earlier test or run would spoil the count.
        SecretStore(SystemBiometricClient::defaultService).remove(std::nullopt);
        QVERIFY(m_fprintd.setState(true, m_finger, {"verify-match"}));
    }
    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(); }

    void switchOnAndOff()
    {
        Open o;
        QVERIFY(o.open());
        SettingsView* v = o.view();
        QCOMPARE(v->biometricLabel()->text(), QStringLiteral("使用生物识别解锁"));
        QVERIFY(v->biometricUnavailable()->isHidden());
        QVERIFY(!v->biometricSwitch()->isOn());

        // The click only starts the prompt. The result arrives later through the event loop, hence
        // the retrying checks with up to 20 seconds.
        QTest::mouseClick(v->biometricSwitch(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(o.s.model->biometricEnabled(), 20000);
        QTRY_VERIFY(v->biometricSwitch()->isOn());
        QTRY_VERIFY(!o.s.model->busy());
        // The keyring is written apart from the model's state, so the items are counted only after
        // the client's store work is over.
        o.client->waitForStore();
        QCOMPARE(keyringItemCount(SystemBiometricClient::defaultService), 1);
        QCOMPARE(o.s.model->notice().value_or(QString()), QStringLiteral("已启用生物识别解锁"));
        QVERIFY(!v->localError());

        // Switching off asks for no fingerprint: model and switch are checked straight after the
        // click, without retrying. Only the removal from the keyring is waited for.
        QTest::mouseClick(v->biometricSwitch(), Qt::LeftButton);
        QVERIFY(!o.s.model->biometricEnabled());
        QVERIFY(!v->biometricSwitch()->isOn());
        o.client->waitForStore();
        QCOMPARE(keyringItemCount(SystemBiometricClient::defaultService), 0);
        QVERIFY(!v->localError());
    }

    void switchIsDisabledWhileTheSessionWorks()
    {
        Open o;
        QVERIFY(o.open());
        // The prompt stays open (no result) until cancelled: the session is busy meanwhile.
        QVERIFY(m_fprintd.setState(true, m_finger, {""}));
        QTest::mouseClick(o.view()->biometricSwitch(), Qt::LeftButton);
        QTRY_VERIFY(o.s.model->busy());
        QVERIFY(!o.view()->biometricSwitch()->isEnabled());
        QVERIFY(o.view()->biometricWaiting()->isVisible());
        // The prompt is ended at the client, not through the form, and the form has to follow the
        // model out of the busy state by itself.
        o.client->authenticator()->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(!o.s.model->busy(), 20000);
        QVERIFY(o.view()->biometricSwitch()->isEnabled());
        QVERIFY(!o.view()->biometricWaiting()->isVisible());
        QVERIFY(!o.view()->biometricSwitch()->isOn());
        QVERIFY(!o.view()->localError()); // a cancelled prompt is no failure
    }

    void failureShowsInTheFormsAlert_data()
    {
        QTest::addColumn<bool>("device");
        QTest::addColumn<QStringList>("fingers");
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<QString>("caption");
        // This row has no caption because the reader is usable and a finger is enrolled; the
        // failure comes only with the prompt. In the other two rows the reason is known as soon as
        // the form opens.
        QTest::newRow("finger not recognised")
            << true << QStringList{"right-index-finger"} << QStringList{"verify-no-match"} << QString();
        QTest::newRow("nothing enrolled") << true << QStringList{} << QStringList{"verify-match"}
                                          << QStringLiteral("请先在系统设置中录入指纹。");
        QTest::newRow("no reader") << false << QStringList{"right-index-finger"} << QStringList{"verify-match"}
                                   << QStringLiteral("此设备当前不能使用指纹，可继续使用主密码。");
    }

    void failureShowsInTheFormsAlert()
    {
        QFETCH(bool, device);
        QFETCH(QStringList, fingers);
        QFETCH(QStringList, outcomes);
        QFETCH(QString, caption);
        QVERIFY(m_fprintd.setState(device, fingers, outcomes));
        Open o;
        QVERIFY(o.open());
        SettingsView* v = o.view();
        // isVisibleTo() asks about the label relative to the form, so the answer does not depend
        // on whether the window itself is on screen.
        QCOMPARE(v->biometricUnavailable()->isVisibleTo(v), !caption.isEmpty());
        if (!caption.isEmpty()) QCOMPARE(v->biometricUnavailable()->text(), caption);
        // Unavailable or not, the switch can be turned on; the failure ends in the alert.
        QVERIFY(v->biometricSwitch()->isEnabled());
        QTest::mouseClick(v->biometricSwitch(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(v->localError().has_value(), 20000);
        QVERIFY(!v->localError()->isEmpty());
        QVERIFY(!o.s.model->error()); // taken over by the form
        QVERIFY(!o.s.model->biometricEnabled());
        QVERIFY(!v->biometricSwitch()->isOn());
        QTRY_VERIFY(v->errorAlert() && v->errorAlert()->isVisible());
        QCOMPARE(v->errorAlert()->windowTitle(), QStringLiteral("操作未完成"));
        QCOMPARE(v->errorAlert()->informativeText(), *v->localError());
        // With a caption, the alert repeats it word for word. An unrecognised finger only needs
        // some text, which the check for a non-empty error covers.
        if (!caption.isEmpty()) QCOMPARE(*v->localError(), caption);
        o.client->waitForStore();
        QCOMPARE(keyringItemCount(SystemBiometricClient::defaultService), 0);
        v->errorAlert()->findChild<QPushButton*>(QStringLiteral("settingsErrorDismiss"))->click();
        QTRY_VERIFY(!v->localError());
    }
};

QTEST_MAIN(DeviceUnlockSwitchTest)
#include "tst_device_unlock_switch.moc"
