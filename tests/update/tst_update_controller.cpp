// The update controller's rules, with an updater that only records what it is asked.
#include "AppFixture.h"
#include "UpdateTestKit.h"

#include "app/OrvessaApplication.h"
#include "app/Palette.h"
#include "settings/UpdaterWiring.h"

#include "platform/Updater.h"
#include "settings/AboutView.h"
#include "settings/SoftwareUpdateController.h"
#include "settings/UpdateSettings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Drives SoftwareUpdateController with a fake updater that counts calls and returns whatever the
// test has set. Fixture passes the controller a factory, which builds the fake when start() asks
// for it, so most tests first call start() and then play the updater's part by changing the fake's
// fields or calling the controller's callbacks. Some results arrive at once and others only after
// the event loop has run, and the tests check which is which. The later tests put the real
// settings rows, About view and application on top of the same controller.
class FakeUpdater : public UpdaterController {
public:
    bool startSucceeds = true;
    bool canCheck = true;
    bool automatic = true;
    std::optional<QDateTime> lastCheck;
    int starts = 0;
    int checks = 0;

    // Counts the attempt before deciding, so refused starts are counted too. The error text is
    // written only on refusal and only if the caller passed a place for it.
    bool startUpdater(QString* error) override
    {
        ++starts;
        if (!startSucceeds && error) *error = QStringLiteral("refused");
        return startSucceeds;
    }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override
    {
        // The value is stored before the signal goes out, so a listener that reads it back gets
        // the new one.
        automatic = on;
        emit automaticallyChecksForUpdatesChanged();
    }
    std::optional<QDateTime> lastUpdateCheckDate() const override { return lastCheck; }
    // Counts and does nothing else: no cycle follows, so tests call the found, not found and
    // finished callbacks themselves.
    void checkForUpdates() override { ++checks; }
};

// Holds a controller and the settings for the fake it will create. The factory captures this, so a
// Fixture must stay where it was built.
struct Fixture {
    int created = 0;
    // Not owned: the fake belongs to whoever received it from the factory. Null until the first
    // start gets that far.
    FakeUpdater* updater = nullptr;
    // Copied into the fake when the factory runs, like lastCheck, so both must be set before
    // start().
    bool startSucceeds = true;
    std::optional<QDateTime> lastCheck;
    // Declared last and so destroyed first, while the fields used by its factory still exist.
    std::unique_ptr<SoftwareUpdateController> controller;

    // By default the settings are valid: an https address and a key of 32 bytes.
    explicit Fixture(InfoDictionary info = updateInfo(QStringLiteral("https://updates.example.cn/appcast.xml"),
                                                      QString::fromLatin1(QByteArray(32, 'k').toBase64())))
    {
        controller = std::make_unique<SoftwareUpdateController>(
            [this](UpdaterDelegate*) {
                ++created;
                auto fake = std::make_unique<FakeUpdater>();
                fake->startSucceeds = startSucceeds;
                fake->lastCheck = lastCheck;
                // Taken before the return gives up ownership; it is the tests' only way to reach
                // the fake.
                updater = fake.get();
                return fake;
            },
            std::move(info));
    }
    SoftwareUpdateController& c() { return *controller; }
};

const QString startFailure = QStringLiteral("更新服务未能启动，请重新打开Orvessa后再试。");

// Builds a "no update" error. An invalid reason leaves the key out of the dictionary altogether,
// so a missing reason can be tested apart from an unexpected one.
UpdateError reasonError(const QVariant& reason)
{
    QVariantMap info;
    if (reason.isValid()) info.insert(QString::fromLatin1(UpdateError::reasonKey), reason);
    return UpdateError::updater(UpdateError::noUpdate, QStringLiteral("no update"), info);
}

} // namespace

class UpdateControllerTest : public QObject {
    Q_OBJECT
private slots:
    void startsOnce();
    void startFailures_data();
    void startFailures();
    void lastCheckIsShownAfterStart();
    void flagsFollowTheUpdater();
    void checkGuard();
    void callbacksSetTheStatus_data();
    void callbacksSetTheStatus();
    void cycleEnd_data();
    void cycleEnd();
    void delegateAnswers();
    void relaunchHold();
    void twoHoldsLeaveOneTask();
    void settingsRows();
    void dividersFollowTheAppearance();
    void versionText_data();
    void versionText();
    void aboutViewKeepsItsSize();
    void applicationFollowsTheController();
};

// A second start() must neither build another updater nor start the first one again. Before the
// first one checking is off, and without a recorded last check the status text stays as it was.
void UpdateControllerTest::startsOnce()
{
    Fixture f;
    QCOMPARE(f.c().statusText(), QStringLiteral("尚未检查更新"));
    QVERIFY(!f.c().canCheckForUpdates());
    f.c().start();
    f.c().start();
    QCOMPARE(f.created, 1);
    QCOMPARE(f.updater->starts, 1);
    QVERIFY(f.c().available());
    QVERIFY(f.c().canCheckForUpdates());
    QVERIFY(f.c().automaticallyChecksForUpdates());
    QCOMPARE(f.c().statusText(), QStringLiteral("尚未检查更新"));
    QCOMPARE(f.c().configuration()->feedURL(), QStringLiteral("https://updates.example.cn/appcast.xml"));
}

// Bad settings are refused before the factory is asked, hence 0 updaters; a refused start happens
// after one was built, hence 1.
void UpdateControllerTest::startFailures_data()
{
    QTest::addColumn<bool>("badConfiguration");
    QTest::addColumn<int>("created");
    QTest::newRow("configuration invalid") << true << 0;
    QTest::newRow("updater fails to start") << false << 1;
}

// Both failures must look the same from outside: the same text, every flag off and no updater
// held.
void UpdateControllerTest::startFailures()
{
    QFETCH(bool, badConfiguration);
    QFETCH(int, created);
    Fixture f(badConfiguration ? updateInfo(QStringLiteral("http://updates.example.cn/appcast.xml"),
                                            QString::fromLatin1(QByteArray(32, 'k').toBase64()))
                               : updateInfo(QStringLiteral("https://updates.example.cn/appcast.xml"),
                                            QString::fromLatin1(QByteArray(32, 'k').toBase64())));
    // Has no effect in the first row, where no updater is ever created.
    f.startSucceeds = false;
    f.c().start();
    // The count is compared and not f.updater, which is still null in the row with bad settings.
    QCOMPARE(f.created, created);
    QCOMPARE(f.c().statusText(), startFailure);
    QVERIFY(!f.c().available());
    QVERIFY(!f.c().canCheckForUpdates());
    QVERIFY(!f.c().automaticallyChecksForUpdates());
    QVERIFY(!f.c().controller());
    // A failed start is not tried again, and a check does nothing.
    f.startSucceeds = true;
    f.c().start();
    f.c().checkForUpdates();
    QCOMPARE(f.created, created);
    QCOMPARE(f.c().statusText(), startFailure);
}

void UpdateControllerTest::lastCheckIsShownAfterStart()
{
    Fixture f;
    // Local time, because the status shows the time as the user's clock has it.
    f.lastCheck = QDateTime(QDate(2026, 3, 5), QTime(9, 7), Qt::LocalTime);
    f.c().start();
    QVERIFY2(f.c().statusText().startsWith(QStringLiteral("上次检查：")), qPrintable(f.c().statusText()));
    // Whether the hour is padded depends on the locale's format, so only the time itself is
    // pinned.
    QVERIFY(f.c().statusText().contains(QStringLiteral("09:07")) ||
            f.c().statusText().contains(QStringLiteral("9:07")));
}

void UpdateControllerTest::flagsFollowTheUpdater()
{
    Fixture f;
    f.c().start();
    QSignalSpy spy(&f.c(), &SoftwareUpdateController::canCheckForUpdatesChanged);
    f.updater->canCheck = false;
    // canCheck is a plain field and announces nothing when changed, so the signal is sent by hand.
    emit f.updater->canCheckForUpdatesChanged();
    QVERIFY(f.c().canCheckForUpdates()); // refreshed in a task of its own, not inside the notification
    // QTRY_VERIFY runs the event loop, which is what lets the queued refresh happen.
    QTRY_VERIFY(!f.c().canCheckForUpdates());
    QCOMPARE(spy.count(), 1);
    // This setter sends its own signal, so no emit is needed.
    f.updater->setAutomaticallyChecksForUpdates(false);
    QTRY_VERIFY(!f.c().automaticallyChecksForUpdates());
}

// A check goes through two gates: canProceed, which explains a refusal with an alert, and the
// updater's own canCheck, which refuses silently.
void UpdateControllerTest::checkGuard()
{
    Fixture f;
    f.c().start();
    bool busy = true;
    // Captured by reference, so changing busy later opens the gate without setting the callback
    // again.
    f.c().canProceed = [&busy] { return !busy; };
    f.c().checkForUpdates();
    QCOMPARE(f.c().statusText(), QStringLiteral("请等待当前操作完成，再检查更新。"));
    QCOMPARE(f.updater->checks, 0);
    // The alert does not block: checkForUpdates has already returned while it is still showing.
    QMessageBox* alert = f.c().busyAlert();
    QVERIFY(alert);
    QCOMPARE(alert->text(), QStringLiteral("暂时无法检查更新"));
    QCOMPARE(alert->informativeText(), QStringLiteral("密码库正在处理或同步，请等待当前操作完成后再试。"));
    QCOMPARE(alert->buttons().size(), 1);
    QCOMPARE(alert->buttons().first()->text(), QStringLiteral("知道了"));
    QVERIFY(alert->isVisible());
    alert->buttons().first()->click();
    // The alert goes away once the event loop has run, so the alert pointer must not be used after
    // this.
    QTRY_VERIFY(!f.c().busyAlert());
    // Closing the alert must not start the check that was refused; the user has to ask again.
    QCOMPARE(f.updater->checks, 0);

    busy = false;
    f.c().checkForUpdates();
    QCOMPARE(f.c().statusText(), QStringLiteral("正在检查更新…"));
    QCOMPARE(f.updater->checks, 1);
    QVERIFY(!f.c().busyAlert());

    // While the updater cannot check, the request does nothing at all.
    f.updater->canCheck = false;
    // The field was changed without a signal, so the controller has to be told to read it again.
    f.c().refreshState();
    f.c().checkForUpdates();
    QCOMPARE(f.updater->checks, 1);
}

// callback picks the call: 0 found, 1 no update, 2 install starting. Only the integer 1, in either
// width, means that the newest version is installed; any other number, a missing reason or the
// text "1" gives the general message.
void UpdateControllerTest::callbacksSetTheStatus_data()
{
    QTest::addColumn<int>("callback");
    QTest::addColumn<QVariant>("reason");
    QTest::addColumn<QString>("status");
    QTest::newRow("found") << 0 << QVariant() << QStringLiteral("发现新版本 2.1 测试版");
    QTest::newRow("newest installed") << 1 << QVariant(1) << QStringLiteral("当前已是最新版本");
    QTest::newRow("reason as 64-bit") << 1 << QVariant(qlonglong(1)) << QStringLiteral("当前已是最新版本");
    QTest::newRow("other reason") << 1 << QVariant(2) << QStringLiteral("暂无适用于此电脑的新版本");
    QTest::newRow("no reason") << 1 << QVariant() << QStringLiteral("暂无适用于此电脑的新版本");
    QTest::newRow("reason as text") << 1 << QVariant(QStringLiteral("1"))
                                    << QStringLiteral("暂无适用于此电脑的新版本");
    QTest::newRow("install") << 2 << QVariant() << QStringLiteral("正在安装更新，完成后将重新打开Orvessa…");
}

void UpdateControllerTest::callbacksSetTheStatus()
{
    QFETCH(int, callback);
    QFETCH(QVariant, reason);
    QFETCH(QString, status);
    Fixture f;
    // Started first so that f.updater exists to be passed to the callbacks.
    f.c().start();
    UpdateItem item;
    item.displayVersion = QStringLiteral("2.1 测试版");
    if (callback == 0) f.c().updateFound(*f.updater, item);
    if (callback == 1) f.c().noUpdateFound(*f.updater, reasonError(reason));
    if (callback == 2) f.c().installStarting(*f.updater, item);
    QCOMPARE(f.c().statusText(), status);
}

// The end of a cycle replaces the status only where needed. Codes 1001 and 4007 of the updater's
// own domain are not failures: a finished status stays, and one that still says "checking" becomes
// "ended". Other errors give the failure text, even over a version already found, and 1001 from
// another domain counts as one of them.
void UpdateControllerTest::cycleEnd_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("code"); // 0: no error
    QTest::addColumn<QString>("after");
    const QString checking = QStringLiteral("正在检查更新…");
    const QString failed = QStringLiteral("检查或下载失败，请检查网络后重试。");
    const QString updater = QString::fromLatin1(UpdateError::updaterDomain);
    QTest::newRow("no update keeps its text")
        << QStringLiteral("当前已是最新版本") << updater << 1001 << QStringLiteral("当前已是最新版本");
    QTest::newRow("still checking, no error") << checking << QString() << 0 << QStringLiteral("本次检查已结束");
    QTest::newRow("still checking, cancelled") << checking << updater << 4007 << QStringLiteral("本次检查已结束");
    QTest::newRow("found keeps its text")
        << QStringLiteral("发现新版本 2.0") << QString() << 0 << QStringLiteral("发现新版本 2.0");
    QTest::newRow("download error") << QStringLiteral("发现新版本 2.0") << updater << 3001 << failed;
    QTest::newRow("guard error") << checking << QString::fromLatin1(SoftwareUpdateController::guardDomain) << 1 << failed;
    QTest::newRow("code 1001 of another domain") << checking << QStringLiteral("other") << 1001 << failed;
}

// Reaches the starting status through the controller's normal calls, then ends the cycle and
// compares the text.
void UpdateControllerTest::cycleEnd()
{
    QFETCH(QString, before);
    QFETCH(QString, domain);
    QFETCH(int, code);
    QFETCH(QString, after);
    Fixture f;
    f.c().start();
    // Put the status where the cycle left it.
    if (before == QStringLiteral("正在检查更新…"))
        f.c().checkForUpdates();
    else if (before.startsWith(QStringLiteral("发现新版本 "))) {
        UpdateItem item;
        // The prefix is five characters and a space, so mid(6) turns "发现新版本 2.0" into "2.0".
        item.displayVersion = before.mid(6);
        f.c().updateFound(*f.updater, item);
    } else {
        f.c().noUpdateFound(*f.updater, reasonError(1));
    }
    // Confirms the starting point; otherwise a wrong setup could look like a wrong result.
    QCOMPARE(f.c().statusText(), before);
    // Changed without a signal, so the flag checked at the end can only have been refreshed by
    // cycleFinished itself.
    f.updater->canCheck = false;
    std::optional<UpdateError> error;
    // Code 0 in the table stands for a cycle without an error and leaves the optional empty.
    if (code) error = UpdateError{domain, code, QStringLiteral("e"), {}};
    f.c().cycleFinished(*f.updater, UpdateCheckKind::userInitiated, error);
    QCOMPARE(f.c().statusText(), after);
    QVERIFY(!f.c().canCheckForUpdates()); // the flags were refreshed
}

void UpdateControllerTest::delegateAnswers()
{
    Fixture f;
    // Before the start the fixture has no updater, but the call needs a reference to one.
    FakeUpdater other;
    QCOMPARE(f.c().feedAddress(other), std::nullopt); // no configuration before the start
    f.c().start();
    QCOMPARE(f.c().feedAddress(*f.updater), QStringLiteral("https://updates.example.cn/appcast.xml"));
    // The address goes to the updater as the publisher wrote it, escapes included.
    const QString escaped = QStringLiteral("https://updates.example.cn/a@b/app%63ast.xml");
    // %63 decodes to c, so the address is valid, but decoding it on the way would change what the
    // updater is given.
    Fixture written(updateInfo(escaped, QString::fromLatin1(QByteArray(32, 'k').toBase64())));
    written.c().start();
    QVERIFY(written.c().available());
    QCOMPARE(written.c().feedAddress(*written.updater), escaped);
    QVERIFY(f.c().extraFeedParameters(*f.updater, true).isEmpty());
    QVERIFY(f.c().allowedProfileKeys(*f.updater).isEmpty());
    bool idle = true;
    f.c().canProceed = [&idle] { return idle; };
    // An empty result is permission; a refusal comes back as an error.
    QVERIFY(!f.c().checkPermission(*f.updater, UpdateCheckKind::scheduled));
    idle = false;
    const QString before = f.c().statusText();
    const auto refusal = f.c().checkPermission(*f.updater, UpdateCheckKind::scheduled);
    QVERIFY(refusal);
    QCOMPARE(refusal->domain, QStringLiteral("cn.corvane.orvessa.updates"));
    QCOMPARE(refusal->code, 1);
    QCOMPARE(refusal->description, QStringLiteral("请等待密码库当前操作完成，再检查更新。"));
    // A refused scheduled check leaves the status alone, since the user did not ask for it.
    // checkForUpdates, which the user triggers, does change it.
    QCOMPARE(f.c().statusText(), before);
}

// holdRelaunch returns true when the relaunch has to wait. It then keeps the callback and looks at
// canRelaunch every 500 ms until it may continue.
void UpdateControllerTest::relaunchHold()
{
    Fixture f;
    f.c().start();
    bool sheetOpen = true;
    int locks = 0;
    int resumed = 0;
    f.c().canRelaunch = [&sheetOpen] { return !sheetOpen; };
    f.c().beforeRelaunch = [&locks] { ++locks; };
    // The callback does what an updater would do on resuming and reports the relaunch, so
    // beforeRelaunch is covered as well.
    const bool held = f.c().holdRelaunch(*f.updater, UpdateItem{}, [&] {
        ++resumed;
        f.c().relaunchStarting(*f.updater);
    });
    QVERIFY(held);
    QCOMPARE(f.c().statusText(), QStringLiteral("请先完成并关闭当前对话框，更新将自动继续。"));
    // Longer than two poll periods, so the condition has been tried and found blocked, not just
    // left untested.
    QTest::qWait(1200);
    QCOMPARE(resumed, 0);
    QVERIFY(f.c().relaunchWaiting());
    // The timer is found by object name among the controller's children; renaming it breaks this
    // test and the next one.
    const auto polls = f.c().findChildren<QTimer*>(QStringLiteral("relaunchWait"));
    QCOMPARE(polls.size(), 1);
    QCOMPARE(polls.first()->interval(), 500);
    QVERIFY(polls.first()->isActive());
    sheetOpen = false;
    QElapsedTimer clock;
    clock.start();
    QTRY_COMPARE_WITH_TIMEOUT(resumed, 1, 2000);
    // One poll period, with room for a loaded machine.
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    // beforeRelaunch must run exactly once for a relaunch that was held.
    QCOMPARE(locks, 1);
    QVERIFY(!f.c().relaunchWaiting());
    // Longer than one period: a timer still running would have resumed a second time by now.
    QTest::qWait(700);
    QCOMPARE(resumed, 1);

    // Nothing to wait for: not held, and nothing resumes later.
    QVERIFY(!f.c().holdRelaunch(*f.updater, UpdateItem{}, [&] { ++resumed; }));
    QTest::qWait(50);
    QCOMPARE(resumed, 1);
}

// A second hold replaces the first. Only the latest callback may run, because resuming both would
// relaunch twice.
void UpdateControllerTest::twoHoldsLeaveOneTask()
{
    Fixture f;
    f.c().start();
    bool blocked = true;
    f.c().canRelaunch = [&blocked] { return !blocked; };
    int first = 0;
    int second = 0;
    QVERIFY(f.c().holdRelaunch(*f.updater, UpdateItem{}, [&first] { ++first; }));
    QVERIFY(f.c().holdRelaunch(*f.updater, UpdateItem{}, [&second] { ++second; }));
    QTest::qWait(50);
    // Retried because the replaced timer may disappear only after the event loop has run.
    QTRY_COMPARE(f.c().findChildren<QTimer*>(QStringLiteral("relaunchWait")).size(), 1);
    blocked = false;
    QTRY_COMPARE(second, 1);
    // Waits past another 500 ms period to give a leftover first hold the chance to fire.
    QTest::qWait(600);
    QCOMPARE(first, 0);
    QCOMPARE(second, 1);
}

// The rows mirror the controller in both directions: its state enables and fills them, and
// clicking them goes through it to the updater.
void UpdateControllerTest::settingsRows()
{
    Fixture f;
    UpdateSettings rows(f.c());
    // Before the start: nothing can be changed.
    QVERIFY(!rows.checkButton()->isEnabled());
    QVERIFY(!rows.automaticChecksToggle()->isEnabled());
    QVERIFY(!rows.automaticChecksToggle()->isChecked());
    // Calls the handler directly, since a disabled toggle cannot be clicked; the controller has to
    // ignore it before the start.
    rows.setAutomaticChecks(true);
    QVERIFY(!f.c().automaticallyChecksForUpdates());

    f.c().start();
    QVERIFY(rows.checkButton()->isEnabled());
    QVERIFY(rows.automaticChecksToggle()->isEnabled());
    QVERIFY(rows.automaticChecksToggle()->isChecked());
    QCOMPARE(rows.statusLabel()->text(), QStringLiteral("尚未检查更新"));
    rows.automaticChecksToggle()->click();
    // Checked without running the event loop, so the click must have reached the updater, the
    // controller and the toggle by the time it returns.
    QVERIFY(!f.updater->automatic);
    QVERIFY(!f.c().automaticallyChecksForUpdates());
    QVERIFY(!rows.automaticChecksToggle()->isChecked());

    rows.checkButton()->click();
    QCOMPARE(f.updater->checks, 1);
    QCOMPARE(rows.statusLabel()->text(), QStringLiteral("正在检查更新…"));
    QCOMPARE(rows.statusLabel()->objectName(), QStringLiteral("updateStatus"));
    QCOMPARE(rows.checkButton()->objectName(), QStringLiteral("checkForUpdates"));
    QCOMPARE(rows.automaticChecksToggle()->objectName(), QStringLiteral("automaticUpdateChecks"));

    // A long status wraps instead of pushing the button out.
    rows.resize(430, rows.sizeHint().height());
    rows.show();
    UpdateItem item;
    // 80 full-width characters cannot fit on one line at a width of 430.
    item.displayVersion = QString(80, QChar(u'长'));
    f.c().updateFound(*f.updater, item);
    QApplication::processEvents();
    QVERIFY(rows.checkButton()->geometry().right() <= rows.width());
    // More than two text lines high shows that the label wrapped and was not cut off.
    QVERIFY(rows.statusLabel()->height() > rows.statusLabel()->fontMetrics().height() * 2);
}

// The dividers are looked up once and kept through both switches, so the existing widgets must
// take on the new colour.
void UpdateControllerTest::dividersFollowTheAppearance()
{
    // Starts from a known mode, so that the switch to dark in the loop is a real change.
    Appearance::instance().setMode(QStringLiteral("light"));
    Fixture f;
    UpdateSettings rows(f.c());
    rows.resize(480, rows.sizeHint().height());
    rows.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rows, 30000));
    const QList<QWidget*> dividers = rows.findChildren<QWidget*>(QStringLiteral("updateDivider"));
    QCOMPARE(dividers.size(), 3);
    for (const QString mode : {QStringLiteral("dark"), QStringLiteral("light")}) {
        Appearance::instance().setMode(mode);
        QApplication::processEvents();
        for (QWidget* divider : dividers) {
            const QImage image = divider->grab().toImage();
            // Samples the centre, away from any edge blending. rgb() drops the colours' alpha, so
            // only the visible components are compared.
            QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2).rgb(), Palette::stroke().rgb());
        }
    }
}

// Both values have to be text. A missing one, or the number 12 in place of "12", shows as a dash,
// and the two halves are replaced independently.
void UpdateControllerTest::versionText_data()
{
    QTest::addColumn<QVariant>("shortVersion");
    QTest::addColumn<QVariant>("build");
    QTest::addColumn<QString>("text");
    QTest::newRow("both") << QVariant(QStringLiteral("1.1.0")) << QVariant(QStringLiteral("12"))
                          << QStringLiteral("1.1.0（12）");
    QTest::newRow("no build") << QVariant(QStringLiteral("1.1.0")) << QVariant() << QStringLiteral("1.1.0（—）");
    QTest::newRow("neither") << QVariant() << QVariant() << QStringLiteral("—（—）");
    QTest::newRow("build not text") << QVariant(QStringLiteral("1.1.0")) << QVariant(12)
                                    << QStringLiteral("1.1.0（—）");
}

void UpdateControllerTest::versionText()
{
    QFETCH(QVariant, shortVersion);
    QFETCH(QVariant, build);
    QFETCH(QString, text);
    QVariantMap values;
    // An invalid column leaves the key out, which is how a missing entry looks to InfoDictionary.
    if (shortVersion.isValid()) values.insert(QString::fromLatin1(InfoDictionary::shortVersionKey), shortVersion);
    if (build.isValid()) values.insert(QString::fromLatin1(InfoDictionary::versionKey), build);
    QCOMPARE(UpdateSettings::currentVersionText(InfoDictionary(values)), text);
}

void UpdateControllerTest::aboutViewKeepsItsSize()
{
    Fixture f;
    f.c().start();
    AboutView about(f.c());
    about.show();
    QCOMPARE(about.size(), QSize(480, 330));
    UpdateItem item;
    // Long enough to wrap over many lines, which would enlarge a window that follows its contents.
    item.displayVersion = QString(200, QChar(u'长'));
    f.c().updateFound(*f.updater, item);
    QApplication::processEvents();
    // Compared after the event loop has run, so a delayed layout pass has had its chance to resize
    // the view.
    QCOMPARE(about.size(), QSize(480, 330));
    QCOMPARE(about.findChild<QLabel*>(QStringLiteral("aboutSlogan"))->text(), QStringLiteral("安心收好每一份重要信息"));
}

// The menu command, the tray item and the About window follow the controller; the guards read the session.
void UpdateControllerTest::applicationFollowsTheController()
{
    AppFixture fixture;
    // The model is moved into the application, so the fixture's own must not be used after this.
    OrvessaApplication app(std::move(fixture.model));
    QAction* command = app.command(QStringLiteral("检查更新…"));
    // The tray item is found by position; the text check below catches a change in the menu's
    // order.
    QAction* tray = app.trayAction(3);
    QCOMPARE(tray->text(), QStringLiteral("检查更新…"));
    QVERIFY(!command->isEnabled());
    QVERIFY(!tray->isEnabled());

    Fixture f;
    configureUpdater(app, f.c());
    configureUpdater(app, f.c()); // a second showing of the main window changes nothing
    // configureUpdater starts the controller itself, as there is no call to start() here; the
    // second call must not create another updater.
    QCOMPARE(f.created, 1);
    QVERIFY(command->isEnabled());
    QVERIFY(tray->isEnabled());
    // Both guards were installed by configureUpdater; with no operation running and no sheet open
    // they allow everything.
    QVERIFY(f.c().canProceed());
    QVERIFY(f.c().canRelaunch());

    f.updater->canCheck = false;
    emit f.updater->canCheckForUpdatesChanged();
    QTRY_VERIFY(!command->isEnabled());
    // No retry is needed: once the menu command has followed, the tray item must have followed in
    // the same pass.
    QVERIFY(!tray->isEnabled());
    f.updater->canCheck = true;
    emit f.updater->canCheckForUpdatesChanged();
    QTRY_VERIFY(command->isEnabled());
    command->trigger();
    QCOMPARE(f.updater->checks, 1);
    tray->trigger();
    // The fake goes on reporting that it can check, so the second request is not blocked by the
    // first.
    QCOMPARE(f.updater->checks, 2);

    // A sheet on any window holds a relaunch.
    QWidget window;
    window.show();
    QDialog sheet(&window);
    // Window modality with a parent is what makes this dialog count as a sheet.
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    QVERIFY(!f.c().canRelaunch());
    // The two guards are independent: an open sheet delays a relaunch but does not prevent a
    // check.
    QVERIFY(f.c().canProceed());
    sheet.close();
    QVERIFY(f.c().canRelaunch());

    QWidget* about = app.windows().open(QStringLiteral("about"));
    QVERIFY(about->findChild<AboutView*>());
    // The window takes exactly the size of the view inside it, the same 480 by 330 as when the
    // view is shown alone.
    QCOMPARE(about->size(), QSize(480, 330));
    QCOMPARE(about->windowTitle(), QStringLiteral("关于Orvessa"));
}

// Real widgets are shown and grabbed, so unlike the other update tests this one needs a full
// application object.
QTEST_MAIN(UpdateControllerTest)
#include "tst_update_controller.moc"
