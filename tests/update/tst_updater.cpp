// The updater against a publisher's HTTPS server on 127.0.0.1 (test CA, throwaway key) and a temporary install
// folder: no update, an update installed and relaunched, a relaunch held by an open sheet, and every refusal.
#include "AppFixture.h"
#include "PipeAtPath.h"
#include "UpdateTestKit.h"

#include "app/OrvessaApplication.h"
#include "platform/Updater.h"
#include "settings/SoftwareUpdateController.h"
#include "settings/UpdateWindows.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Expected status for a cycle that ended in an error. The refusal rows and the failed relaunch
// compare it word for word, so a change of wording in the controller has to be repeated here.
const QString failed = QStringLiteral("检查或下载失败，请检查网络后重试。");
// Expected status when the updater does not start at all. refusals() also uses this value as a
// switch: a row carrying it ends before any check is made, so it must stay different from the text
// above.
const QString startFailure = QStringLiteral("更新服务未能启动，请重新打开Orvessa后再试。");

// Hands everything to the controller and keeps the code each cycle ended with.
class RecordingDelegate : public UpdaterDelegate {
public:
    // Set by the factory in UpdateRun::start() before the Updater is built. The overrides below
    // use it without a null check, so the updater must not call this delegate earlier.
    UpdaterDelegate* target = nullptr;
    // Empty until the first cycleFinished, which is how dailyCheck tells a check that was refused
    // silently from one that ran. A later cycle overwrites the value and nothing clears it in
    // between.
    std::optional<int> lastCode; // 0: ended without an error
    std::optional<QString> feedAddress(UpdaterController& u) override { return target->feedAddress(u); }
    QStringList extraFeedParameters(UpdaterController& u, bool p) override { return target->extraFeedParameters(u, p); }
    QStringList allowedProfileKeys(UpdaterController& u) override { return target->allowedProfileKeys(u); }
    std::optional<UpdateError> checkPermission(UpdaterController& u, UpdateCheckKind k) override
    {
        return target->checkPermission(u, k);
    }
    void updateFound(UpdaterController& u, const UpdateItem& i) override { target->updateFound(u, i); }
    void noUpdateFound(UpdaterController& u, const UpdateError& e) override { target->noUpdateFound(u, e); }
    void installStarting(UpdaterController& u, const UpdateItem& i) override { target->installStarting(u, i); }
    bool holdRelaunch(UpdaterController& u, const UpdateItem& i, std::function<void()> r) override
    {
        return target->holdRelaunch(u, i, std::move(r));
    }
    void relaunchStarting(UpdaterController& u) override { target->relaunchStarting(u); }
    void cycleFinished(UpdaterController& u, UpdateCheckKind k, const std::optional<UpdateError>& e) override
    {
        // Stored before forwarding, so whatever the controller does in reaction to the end of the
        // cycle already finds the new code here.
        lastCode = e ? e->code : 0;
        target->cycleFinished(u, k, e);
    }
};

// One application as far as updates go: its install folder, its updater and what it did.
struct UpdateRun {
    // Members are destroyed in reverse order, so the controller declared further down goes first,
    // while the recording delegate, the answering driver and both temporary folders still exist.
    TestInstallation installation{QStringLiteral("1.0.0")};
    QTemporaryDir settings;
    Updater::Options options;
    // Read when start() runs the factory. A test that wants real windows replaces it before
    // calling start(); a later change has no effect on the updater already made.
    UpdateUserDriver* driver = nullptr;
    AnsweringUserDriver answering;
    RecordingDelegate recording;
    std::unique_ptr<SoftwareUpdateController> controller;
    // Not owned: the factory keeps this pointer while the controller receives the object. It is
    // null until start() has run the factory.
    Updater* updater = nullptr;
    QStringList launched;
    int quits = 0;

    // Fills in the options with values that suit most tests. They reach the updater in start(), so
    // a test adjusts them between construction and that call. The lambdas below capture this, so
    // the object has to stay where it was built.
    UpdateRun(const TestUpdateServer& server, const TestSigningKey& key, const QString& feed)
    {
        options.info = updateInfo(feed, key.publicKeyBase64());
        options.executablePath = installation.program(QStringLiteral("1.0.0"));
        options.settingsPath = settings.filePath(QStringLiteral("updates.conf"));
        options.ssl = server.trustingConfiguration();
        // One day, 86,400,000 ms, which still fits an int. It keeps the scheduled check from
        // firing in the middle of a test that starts its own; dailyCheck shortens it.
        options.firstScheduledCheckDelayMs = 24 * 3600 * 1000;
        // Records the command line and reports success without starting a process. The program
        // comes first in the list, so launched.value(0) is its path.
        options.launch = [this](const QString& program, const QStringList& arguments) {
            launched = QStringList{program} + arguments;
            return true;
        };
        // Counts the request instead of ending the test process. Waiting for quits to become 1 is
        // how the tests recognise that an update went all the way through.
        options.quit = [this] { ++quits; };
        driver = &answering;
    }
    // Builds the controller with a factory that puts the recording delegate between it and the
    // updater: calls go from the updater to the recorder and on to the controller. The returned
    // reference is valid as long as this run keeps its controller.
    SoftwareUpdateController& start()
    {
        controller = std::make_unique<SoftwareUpdateController>(
            [this](UpdaterDelegate* delegate) {
                recording.target = delegate;
                auto made = std::make_unique<Updater>(&recording, driver, options);
                // Taken before the unique_ptr is handed over, because afterwards this struct has
                // no other way to reach the updater.
                updater = made.get();
                return made;
            },
            options.info);
        controller->start();
        return *controller;
    }
    // True while the current version is 1.0.0, the install folder holds just that version and the
    // current entry, and no launch was recorded. Requests to quit are not part of it and are
    // checked separately. A test that replaces options.launch must fill in launched itself if it
    // relies on the last condition.
    bool untouched() const
    {
        return installation.current() == QStringLiteral("1.0.0") &&
               installation.entries() == QStringList{QStringLiteral("1.0.0"), QStringLiteral("current")} &&
               launched.isEmpty();
    }
};

// The real window, and what a user does the moment it reaches a stage.
class WatchedWindows : public UpdateUserDriver {
public:
    explicit WatchedWindows(UpdateWindows& shown)
        : windows(shown)
    {
    }
    void showUpdateFound(const UpdateItem& item, std::function<void(bool)> reply) override
    {
        windows.showUpdateFound(item, std::move(reply));
    }
    void showDownloadProgress(qint64 received, qint64 total, std::function<void()> cancel) override
    {
        windows.showDownloadProgress(received, total, std::move(cancel));
    }
    void showPreparing(std::function<void()> cancel) override
    {
        windows.showPreparing(std::move(cancel));
        // Called after the window has been updated, so the hook sees the window as the user would
        // at that stage. An empty hook is skipped.
        if (onPreparing) onPreparing();
    }
    void showInstalling() override
    {
        windows.showInstalling();
        if (onInstalling) onInstalling();
    }
    void dismiss() override { windows.dismiss(); }

    // Borrowed: the window has to outlive this wrapper, so the tests declare it first.
    UpdateWindows& windows;
    std::function<void()> onPreparing;
    std::function<void()> onInstalling;
};

// An archive of tens of MiB and many files: checking and extracting it takes a while.
QByteArray largeArchive(const QString& version)
{
    // Left uninitialised because the loop below writes each of the 25,165,824 bytes.
    QByteArray data(24 * 1024 * 1024, Qt::Uninitialized);
    // Gives varied but repeatable content. The product fits 64 bits, and the shift with the cast
    // keeps bits 24 to 31: i = 0 gives 0, i = 1 gives 158, i = 2 gives 316, which the cast cuts to
    // 60.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 2654435761u) >> 24);
    TarWriter entries;
    entries.file("share/orvessa/large.data", data);
    for (int i = 0; i < 2000; ++i)
        entries.file("share/orvessa/parts/part-" + QByteArray::number(i) + ".txt", QByteArray::number(i));
    // Mode 0755 marks the program as executable inside the archive.
    return entries.file("bin/orvessa", standInProgram(version), 0755).finish();
}

// Reads a label by its object name. A missing label gives an empty string, so a comparison fails
// with a message instead of crashing, and a wait for a non-empty title simply goes on.
QString text(const UpdateWindows& windows, const char* name)
{
    const auto* label = windows.findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QString();
}

// Waits for the end of the cycle: the updater can check again.
bool cycleEnded(UpdateRun& run)
{
    // Runs the event loop while waiting, and returns false after 20 seconds. It relies on
    // checkForUpdates() making the updater busy before it returns; otherwise the wait would end at
    // once. equalVersionIsNewest checks exactly that.
    return QTest::qWaitFor([&run] { return run.updater->canCheckForUpdates(); }, 20000);
}

// Each value has a row in refusals_data() and a case in refusals(). A new one needs both, and also
// a place in the offered condition at the end of refusals() if the user is asked before the update
// is refused.
enum class Refusal {
    feedOtherKey,
    archiveSignature,
    archiveLonger,
    archiveShorter,
    plainHttpFeed,
    redirectToHttp,
    redirectToOtherHost,
    unknownCA,
    feedTooLarge,
    olderVersion,
    parentPath,
    absolutePath,
    linkOut,
    cutOff,
    diskFull,
    buildTree,
};

} // namespace

// Lets the enum travel through the QVariant of a test data column. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Refusal)

class UpdaterTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void equalVersionIsNewest_data();
    void equalVersionIsNewest();
    void newerVersionInstallsAndRelaunches();
    void relaunchWaitsForTheSheet();
    void dailyCheck();
    void aPipeAsTheSettingsFileIsNotWaitedOn();
    void settingsFileIsPrivate_data();
    void settingsFileIsPrivate();
    void largeInstallKeepsTheMainThreadResponsive();
    void postponedInstall();
    void cancelBeforeTheSwitch_data();
    void cancelBeforeTheSwitch();
    void theSwitchCannotBeCancelled();
    void failedRelaunchKeepsTheOldVersion();
    void refusals_data();
    void refusals();

private:
    // Offers the archive as the version, signed with the key the installation trusts.
    void publish(const QString& version, const QByteArray& archive)
    {
        // The length argument is left at its default here. refusals() calls the server directly
        // because it varies the keys, the address and the length independently.
        m_server.publish(m_key, version, archive, m_server.base() + QStringLiteral("orvessa-%1.tar").arg(version),
                         m_key.sign(archive));
    }

    // Shared by all test functions, so a test that runs a check publishes its own version first
    // and does not depend on what an earlier one left behind.
    TestUpdateServer m_server;
    TestSigningKey m_key;
    // Signs what must be refused: no installation in these tests is given its public half.
    TestSigningKey m_otherKey;
};

void UpdaterTest::initTestCase()
{
    QVERIFY(m_server.start());
    // Put into the environment so that the detached program started by
    // newerVersionInstallsAndRelaunches inherits it. The process id in the name keeps test runs
    // going on at the same time from sharing one file.
    qputenv("ORVESSA_TEST_MARKER",
            QFile::encodeName(QDir::temp().filePath(
                QStringLiteral("orvessa-update-marker-%1").arg(QCoreApplication::applicationPid()))));
}

void UpdaterTest::equalVersionIsNewest_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("direct") << QStringLiteral("appcast.xml");
    // The accepted counterpart of the two redirect rows in refusals_data(): a redirect is followed
    // as long as it stays on the same HTTPS server.
    QTest::newRow("redirect on the same server") << QStringLiteral("redirect-same/appcast.xml");
}

void UpdaterTest::equalVersionIsNewest()
{
    QFETCH(QString, path);
    const QByteArray archive = versionArchive(QStringLiteral("1.0.0"));
    publish(QStringLiteral("1.0.0"), archive);
    UpdateRun run(m_server, m_key, m_server.base() + path);
    SoftwareUpdateController& controller = run.start();
    QVERIFY(controller.available());
    QCOMPARE(controller.statusText(), QStringLiteral("尚未检查更新"));
    controller.checkForUpdates();
    // Compared without running the event loop in between, so the status and the busy state must
    // change inside checkForUpdates() itself.
    QCOMPARE(controller.statusText(), QStringLiteral("正在检查更新…"));
    QVERIFY(!run.updater->canCheckForUpdates());
    QVERIFY(cycleEnded(run));
    QCOMPARE(controller.statusText(), QStringLiteral("当前已是最新版本"));
    QCOMPARE(run.answering.offers, 0);
    QVERIFY(run.untouched());
    // Waited for separately, because cycleEnded() asks the updater while this asks the controller,
    // which may follow a little later.
    QTRY_VERIFY(controller.canCheckForUpdates());

    // The check is remembered: a later start shows its time.
    QVERIFY(run.updater->lastUpdateCheckDate().has_value());
    // A second run with its own install folder that shares nothing but the settings file. The
    // first one is still alive, so the date must have been written when the check ended and not
    // when the updater was destroyed.
    UpdateRun again(m_server, m_key, m_server.base() + path);
    again.options.settingsPath = run.options.settingsPath;
    QVERIFY(again.start().statusText().startsWith(QStringLiteral("上次检查：")));
}

void UpdaterTest::newerVersionInstallsAndRelaunches()
{
    const QString marker = qEnvironmentVariable("ORVESSA_TEST_MARKER");
    // A marker left by an earlier run with the same process id would make the wait for the new
    // program end too soon.
    QFile::remove(marker);
    const QByteArray archive = versionArchive(QStringLiteral("2.0.0"));
    publish(QStringLiteral("2.0.0"), archive);
    UpdateRun run(m_server, m_key, m_server.base() + QStringLiteral("appcast.xml"));
    UpdateWindows windows(QStringLiteral("1.0.0"));
    run.driver = &windows;
    run.options.launch = {}; // the real thing: a detached process
    SoftwareUpdateController& controller = run.start();
    bool lockedFirst = false;
    // Becomes true only if the hook runs while no quit has been requested yet, which pins the
    // order: lock first, then quit.
    controller.beforeRelaunch = [&] { lockedFirst = run.quits == 0; };

    controller.checkForUpdates();
    QTRY_COMPARE_WITH_TIMEOUT(controller.statusText(), QStringLiteral("发现新版本 2.0.0"), 20000);
    QTRY_VERIFY(windows.isVisible());
    QCOMPARE(windows.windowTitle(), QStringLiteral("发现新版本"));
    auto* install = windows.findChild<QPushButton*>(QStringLiteral("installUpdate"));
    QVERIFY(install && install->isVisible());
    // With the real launcher nothing fills in launched, so here the check rests on the current
    // version and the entries of the folder.
    QVERIFY(run.untouched()); // nothing happens before the user agrees
    install->click();

    QTRY_COMPARE_WITH_TIMEOUT(run.quits, 1, 20000);
    QVERIFY(lockedFirst);
    QCOMPARE(controller.statusText(), QStringLiteral("正在安装更新，完成后将重新打开Orvessa…"));
    QCOMPARE(run.installation.current(), QStringLiteral("2.0.0"));
    // The previous version stays until the new one has started.
    QVERIFY(QFileInfo::exists(run.installation.program(QStringLiteral("1.0.0"))));
    QVERIFY(!windows.isVisible());

    // The new version ran, told which process to wait for.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(marker); }, 10000));
    QFile file(marker);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().trimmed(),
             QByteArray("2.0.0 --after-exit ") + QByteArray::number(QCoreApplication::applicationPid()));
    file.remove();

    // Its first start removes the old version.
    Updater::Options next = run.options;
    next.executablePath = run.installation.program(QStringLiteral("2.0.0"));
    next.info =
        updateInfo(m_server.base() + QStringLiteral("appcast.xml"), m_key.publicKeyBase64(), QStringLiteral("2.0.0"));
    AnsweringUserDriver driver;
    // The empty factory is enough because start() is not called on this controller; it serves
    // purely as the delegate of the updater built next.
    SoftwareUpdateController delegate({}, next.info);
    Updater started(&delegate, &driver, next);
    QString error;
    QVERIFY2(started.startUpdater(&error), qPrintable(error));
    // Compared right after startUpdater(), so the old version has to be removed before that call
    // returns.
    QCOMPARE(run.installation.entries(), (QStringList{QStringLiteral("2.0.0"), QStringLiteral("current")}));
    // Read through the current entry, which shows that it leads to the complete new version and
    // not just to its program.
    QFile library(run.installation.root() + QStringLiteral("/current/lib/libexample.so"));
    QVERIFY(library.open(QIODevice::ReadOnly));
    QCOMPARE(library.readAll(), QByteArray("library 2.0.0"));
}

void UpdaterTest::relaunchWaitsForTheSheet()
{
    const QByteArray archive = versionArchive(QStringLiteral("2.0.0"));
    publish(QStringLiteral("2.0.0"), archive);
    AppFixture fixture;
    QVERIFY(fixture.createVault(kPassword));
    QVERIFY(fixture.unlock(kPassword));
    // Kept separately because the model is moved into the application below, while the launch hook
    // still has to look at the clipboard.
    auto clipboard = fixture.clipboard;
    // Puts a secret on the clipboard, so that the test can see whether it is gone by the time the
    // new version is launched.
    fixture.model->copy(QStringLiteral("s3cret"), QStringLiteral("密码"));
    QCOMPARE(clipboard->text(), QStringLiteral("s3cret"));
    OrvessaApplication app(std::move(fixture.model));

    UpdateRun run(m_server, m_key, m_server.base() + QStringLiteral("appcast.xml"));
    bool unlockedAtLaunch = true;
    QString clipboardAtLaunch;
    QElapsedTimer sinceClose;
    qint64 launchDelay = -1;
    // Takes its samples at the moment of launch. Looking at the vault and the clipboard after the
    // cycle could not show whether they were locked and cleared before the new process started.
    run.options.launch = [&](const QString& program, const QStringList& arguments) {
        unlockedAtLaunch = app.model().unlocked();
        clipboardAtLaunch = clipboard->text();
        // Stays -1 if the launch comes before the sheet is closed, since the timer is not valid
        // until then. The check for a delay of at least 0 then fails.
        launchDelay = sinceClose.isValid() ? sinceClose.elapsed() : -1;
        run.launched = QStringList{program} + arguments;
        return true;
    };
    SoftwareUpdateController& controller = run.start();
    // The three hooks are set after start() but before the check, as the real application decides
    // through them whether to go on, when to relaunch and what to lock first.
    controller.canProceed = [&app] { return app.updateMayProceed(); };
    controller.canRelaunch = [&app] { return app.updateMayRelaunch(); };
    controller.beforeRelaunch = [&app] { app.lockVault(); };

    // A sheet is open on a window when the update is ready.
    QWidget window;
    window.resize(400, 300);
    window.show();
    // Owned by the window, which deletes it at the end of the test. Closing it hides it without
    // destroying it.
    auto* sheet = new QDialog(&window);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();

    controller.checkForUpdates();
    QTRY_COMPARE_WITH_TIMEOUT(controller.statusText(), QStringLiteral("请先完成并关闭当前对话框，更新将自动继续。"),
                              20000);
    // The new version is already current at this point; the open sheet holds back the relaunch and
    // not the installation.
    QCOMPARE(run.installation.current(), QStringLiteral("2.0.0"));
    // Gives a relaunch that ignores the sheet time to show itself. The vault must also stay
    // unlocked, because the user is still working in the dialog.
    QTest::qWait(1500);
    QVERIFY(run.launched.isEmpty());
    QVERIFY(app.model().unlocked());

    // Started before the sheet closes, so that a launch happening inside close() is measured too
    // and not taken for one that came too early.
    sinceClose.start();
    sheet->close();
    QTRY_COMPARE_WITH_TIMEOUT(run.quits, 1, 3000);
    QVERIFY2(launchDelay >= 0 && launchDelay < 1500, qPrintable(QString::number(launchDelay)));
    QVERIFY(!unlockedAtLaunch);
    QVERIFY(clipboardAtLaunch.isEmpty());
    // The launch goes through the current entry and not through the folder of 2.0.0.
    QCOMPARE(run.launched.value(0), run.installation.root() + QStringLiteral("/current/bin/orvessa"));
}

// The daily check runs by itself when it is due, asks first, and the switch that turns it off is kept.
void UpdaterTest::dailyCheck()
{
    const QByteArray archive = versionArchive(QStringLiteral("1.0.0"));
    publish(QStringLiteral("1.0.0"), archive);
    const QString feed = m_server.base() + QStringLiteral("appcast.xml");
    {
        // Busy when it is due: refused without a word, then it runs at the next turn.
        UpdateRun run(m_server, m_key, feed);
        // The check is first due after about 50 ms and again some 400 ms later. The look at 250 ms
        // therefore falls after the first turn and before the second.
        run.options.firstScheduledCheckDelayMs = 50;
        run.options.scheduleIntervalMs = 400;
        bool busy = true;
        SoftwareUpdateController& controller = run.start();
        // Set before the event loop runs again, so the 50 ms timer cannot fire while the hook is
        // still missing.
        controller.canProceed = [&busy] { return !busy; };
        QTest::qWait(250);
        QCOMPARE(controller.statusText(), QStringLiteral("尚未检查更新"));
        // A refused turn leaves no trace: no date is recorded and no end of cycle is reported.
        // Recording a date here would put off the check that is still due.
        QVERIFY(!run.updater->lastUpdateCheckDate());
        QVERIFY(!run.recording.lastCode);
        busy = false;
        QTRY_COMPARE_WITH_TIMEOUT(controller.statusText(), QStringLiteral("当前已是最新版本"), 10000);
        // Finding nothing newer is reported as an error code although the status is a good one, so
        // 0 would be wrong here.
        QCOMPARE(run.recording.lastCode, std::optional<int>(int(UpdateError::noUpdate)));
        QVERIFY(run.updater->lastUpdateCheckDate());
    }
    {
        // Switched off: nothing is fetched, and the setting outlives the process.
        UpdateRun run(m_server, m_key, feed);
        // With turns at roughly 50, 250 and 450 ms, the wait of 600 ms below would see several
        // checks if the switch had no effect.
        run.options.firstScheduledCheckDelayMs = 50;
        run.options.scheduleIntervalMs = 200;
        SoftwareUpdateController& controller = run.start();
        QVERIFY(controller.automaticallyChecksForUpdates());
        run.updater->setAutomaticallyChecksForUpdates(false);
        // The switch was changed on the updater, so this waits for the controller to follow.
        QTRY_VERIFY(!controller.automaticallyChecksForUpdates());
        QTest::qWait(600);
        QVERIFY(!run.updater->lastUpdateCheckDate());
        QCOMPARE(controller.statusText(), QStringLiteral("尚未检查更新"));

        SoftwareUpdateController again({}, run.options.info);
        // Reads the same settings file through a new updater, as a later process would. Only a
        // value that was written to the file can make it start with the check switched off.
        Updater reopened(&again, &run.answering, run.options);
        QString error;
        QVERIFY(reopened.startUpdater(&error));
        QVERIFY(!reopened.automaticallyChecksForUpdates());
    }
}

// A pipe in place of the update settings is neither read nor written: the defaults hold and nothing waits on it.
void UpdaterTest::aPipeAsTheSettingsFileIsNotWaitedOn()
{
    UpdateRun run(m_server, m_key, m_server.base() + QStringLiteral("appcast.xml"));
    // Created before start(), so the updater already meets the pipe on its first read.
    PipeAtPath pipe(run.options.settingsPath);
    QVERIFY(pipe.made());
    SoftwareUpdateController& controller = run.start();
    QVERIFY(controller.automaticallyChecksForUpdates());
    run.updater->setAutomaticallyChecksForUpdates(false);
    // Still on, because the change could not be stored: the updater reports what its settings hold
    // and not what was last asked for.
    QVERIFY(run.updater->automaticallyChecksForUpdates());
    QVERIFY(!run.updater->lastUpdateCheckDate());
    QVERIFY(!pipe.readerWaited());
}

void UpdaterTest::settingsFileIsPrivate_data()
{
    // The two rows reach the settings file in different ways, and either of them may be the write
    // that creates it.
    QTest::addColumn<bool>("recordCheck"); // else the daily check is switched off
    QTest::newRow("daily check switched off") << false;
    QTest::newRow("a check recorded") << true;
}

// Like the other settings files: 0600 in 0700 folders even under umask 000.
void UpdaterTest::settingsFileIsPrivate()
{
    QFETCH(bool, recordCheck);
    const QByteArray archive = versionArchive(QStringLiteral("1.0.0"));
    publish(QStringLiteral("1.0.0"), archive);
    UpdateRun run(m_server, m_key, m_server.base() + QStringLiteral("appcast.xml"));
    const QString folder = run.settings.filePath(QStringLiteral("config"));
    // Neither of the two folders exists yet, so the updater has to create both, and their modes
    // can be checked along with that of the file.
    run.options.settingsPath = folder + QStringLiteral("/cn.corvane.orvessa/updates.conf");
    SoftwareUpdateController& controller = run.start();

    // With a umask of 0 the system removes no permission bits, so private modes appear only if
    // they are asked for explicitly. The umask belongs to the whole process and must be restored
    // on each path.
    const mode_t saved = umask(0);
    if (recordCheck) {
        controller.checkForUpdates();
        // Kept in a variable because a failing QVERIFY returns from the function, which would
        // leave the umask at 0 for the tests that follow.
        const bool ended = cycleEnded(run);
        umask(saved);
        QVERIFY(ended);
        QCOMPARE(controller.statusText(), QStringLiteral("当前已是最新版本"));
        QVERIFY(run.updater->lastUpdateCheckDate());
    } else {
        run.updater->setAutomaticallyChecksForUpdates(false);
        umask(saved);
        QVERIFY(!run.updater->automaticallyChecksForUpdates());
    }
    // Uses lstat so that a link in place of the file is not followed. The mask keeps the special
    // bits as well as the permissions, and -1 for a missing path matches no expected mode.
    auto mode = [](const QString& path) {
        struct stat st {};
        return lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    QCOMPARE(mode(run.options.settingsPath), 0600);
    QCOMPARE(mode(folder + QStringLiteral("/cn.corvane.orvessa")), 0700);
    QCOMPARE(mode(folder), 0700);
}

// Verifying and extracting an archive of many small files takes seconds: meanwhile the main thread keeps
// running its timers (painting, clipboard answers, clipboard clearing, the idle lock).
void UpdaterTest::largeInstallKeepsTheMainThreadResponsive()
{
    TarWriter entries;
    // Spreads the files over folders by i / 500, which gives folders 0 to 5; the last file, 2999,
    // lands in folder 5, where it is looked for below.
    for (int i = 0; i < 3000; ++i) {
        entries.file("share/orvessa/" + QByteArray::number(i / 500) + "/part-" + QByteArray::number(i) + ".txt",
                     QByteArray::number(i));
    }
    const QByteArray archive = entries.file("bin/orvessa", standInProgram(QStringLiteral("2.0.0")), 0755).finish();
    publish(QStringLiteral("2.0.0"), archive);
    UpdateRun run(m_server, m_key, m_server.base() + QStringLiteral("appcast.xml"));
    SoftwareUpdateController& controller = run.start();
    bool installStarted = false;
    // The installing status may pass between two looks of the waiting loop, so it is caught by the
    // signal.
    QObject::connect(&controller, &SoftwareUpdateController::statusTextChanged, &controller, [&] {
        if (controller.statusText() == QStringLiteral("正在安装更新，完成后将重新打开Orvessa…")) installStarted = true;
    });

    QElapsedTimer clock;
    qint64 last = -1;
    qint64 worstDelay = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(50);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 at = clock.elapsed();
        // Lateness beyond the 50 ms interval: ticks at 100 and 730 ms give 730 - 100 - 50 = 580,
        // which would fail the limit of 500. The first tick has no predecessor and is not counted.
        if (last >= 0) worstDelay = std::max(worstDelay, at - last - 50);
        last = at;
        ++ticks;
    });
    controller.checkForUpdates();
    clock.start();
    ticker.start();
    // A generous limit, since the duration of the install is not what is measured here.
    QTRY_COMPARE_WITH_TIMEOUT(run.quits, 1, 240000);
    // One more tick measures the time up to the end of the install.
    const int ticked = ticks;
    QTRY_VERIFY(ticks > ticked);
    ticker.stop();

    QVERIFY(installStarted);
    QCOMPARE(run.installation.current(), QStringLiteral("2.0.0"));
    QVERIFY(QFileInfo::exists(run.installation.root() + QStringLiteral("/2.0.0/share/orvessa/5/part-2999.txt")));
    QCOMPARE(run.launched.value(0), run.installation.root() + QStringLiteral("/current/bin/orvessa"));
    QVERIFY2(worstDelay < 500, qPrintable(QStringLiteral("a 50 ms timer was %1 ms late").arg(worstDelay)));
}

// "稍后" in the offer ends the cycle as a cancelled installation; nothing is fetched or changed.
void UpdaterTest::postponedInstall()
{
    const QByteArray archive = versionArchive(QStringLiteral("2.0.0"));
    publish(QStringLiteral("2.0.0"), archive);
    UpdateRun run(m_server, m_key, m_server.base() + QStringLiteral("appcast.xml"));
    UpdateWindows windows(QStringLiteral("1.0.0"));
    run.driver = &windows;
    SoftwareUpdateController& controller = run.start();
    controller.checkForUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(windows.isVisible(), 20000);
    windows.findChild<QPushButton*>(QStringLiteral("updateLater"))->click();
    QVERIFY(cycleEnded(run));
    QCOMPARE(run.recording.lastCode, std::optional<int>(int(UpdateError::installationCancelled)));
    // Postponing is no failure for the user: the status keeps naming the version that was found,
    // although the cycle ended with an error code.
    QCOMPARE(controller.statusText(), QStringLiteral("发现新版本 2.0.0"));
    QVERIFY(!windows.isVisible());
    QVERIFY(run.untouched());

    // Asked again, closing the window means the same.
    controller.checkForUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(windows.isVisible(), 20000);
    windows.close();
    QVERIFY(cycleEnded(run));
    QCOMPARE(run.recording.lastCode, std::optional<int>(int(UpdateError::installationCancelled)));
    QVERIFY(run.untouched());
}

// Between the end of the download and the switch to the new version (signature check, extraction) the window still
// offers 取消, and 取消 or closing the window ends the cycle as a cancelled installation: nothing is installed and
// nothing relaunches.
void UpdaterTest::cancelBeforeTheSwitch_data()
{
    QTest::addColumn<bool>("byClosing");
    QTest::addColumn<bool>("whileExtracting"); // else while the signature is checked
    QTest::newRow("取消 while the archive is checked") << false << false;
    QTest::newRow("closing the window while the archive is checked") << true << false;
    QTest::newRow("取消 while the archive is extracted") << false << true;
    QTest::newRow("closing the window while the archive is extracted") << true << true;
}

void UpdaterTest::cancelBeforeTheSwitch()
{
    QFETCH(bool, byClosing);
    QFETCH(bool, whileExtracting);
    // Large enough that the check of the signature and the extraction leave time for the user to
    // act in the middle of them.
    const QByteArray archive = largeArchive(QStringLiteral("2.0.0"));
    publish(QStringLiteral("2.0.0"), archive);
    UpdateRun run(m_server, m_key, m_server.base() + QStringLiteral("appcast.xml"));
    UpdateWindows windows(QStringLiteral("1.0.0"));
    WatchedWindows watched(windows);
    run.driver = &watched;
    SoftwareUpdateController& controller = run.start();
    int relaunchLocks = 0;
    controller.beforeRelaunch = [&] { ++relaunchLocks; };

    bool cancelOffered = false;
    QString title;
    auto* cancel = windows.findChild<QPushButton*>(QStringLiteral("cancelUpdate"));
    // The user's action, shared by all four rows; the rows differ in how it is done and in when it
    // is called.
    const auto act = [&windows, cancel, byClosing] {
        if (byClosing)
            windows.close();
        else
            QTest::mouseClick(cancel, Qt::LeftButton);
    };
    // The extraction's folder appearing beside the installed version.
    QFileSystemWatcher root({run.installation.root()});
    bool extracting = false;
    QObject::connect(&root, &QFileSystemWatcher::directoryChanged, &windows, [&] {
        // The flag also makes sure that the user acts once, however often the folder changes
        // afterwards.
        if (!whileExtracting || extracting) return;
        // The name begins with a dot, so the folder is listed only when hidden entries are asked
        // for.
        extracting = !QDir(run.installation.root())
                          .entryList({QStringLiteral(".partial-*")}, QDir::Dirs | QDir::Hidden)
                          .isEmpty();
        if (extracting) act();
    });
    // Samples the window at the start of the stage, since it is gone once the cycle is cancelled.
    // The action itself is posted with a zero timer, so it arrives from the event loop after the
    // updater's call has returned, like a real click.
    watched.onPreparing = [&] {
        cancelOffered = windows.isVisible() && cancel && cancel->isVisible() && cancel->isEnabled();
        title = text(windows, "updateProgressTitle");
        // Otherwise the user acts as soon as the download has ended, while the archive is checked.
        if (!whileExtracting) QTimer::singleShot(0, &windows, act);
    };
    controller.checkForUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(windows.isVisible(), 20000);
    windows.findChild<QPushButton*>(QStringLiteral("installUpdate"))->click();
    // A title that is no longer empty shows that the hook above has run.
    QTRY_VERIFY_WITH_TIMEOUT(!title.isEmpty(), 60000);
    QVERIFY(cancelOffered);
    QCOMPARE(title, QStringLiteral("正在校验更新…"));
    QTRY_VERIFY(!windows.isVisible());
    // Shows that the extraction rows really cancelled during the extraction. In the other rows the
    // handler returns early and the flag stays false.
    QCOMPARE(extracting, whileExtracting);

    QVERIFY(cycleEnded(run));
    QCOMPARE(run.recording.lastCode, std::optional<int>(int(UpdateError::installationCancelled)));
    QCOMPARE(controller.statusText(), QStringLiteral("发现新版本 2.0.0"));
    QVERIFY2(run.untouched(), qPrintable(run.installation.entries().join(u',')));
    QCOMPARE(run.quits, 0);
    // A cancelled update must not reach the hook that locks the vault in the real application.
    QCOMPARE(relaunchLocks, 0);
    QVERIFY(!windows.isVisible());

    // The updater is ready for the next check, which offers the version again.
    watched.onPreparing = {};
    // Hook and watcher are both disarmed, so that neither can cancel the second cycle, which is
    // meant to end at the offer.
    root.removePath(run.installation.root());
    controller.checkForUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(windows.isVisible(), 20000);
    QCOMPARE(windows.windowTitle(), QStringLiteral("发现新版本"));
    windows.findChild<QPushButton*>(QStringLiteral("updateLater"))->click();
    QVERIFY(cycleEnded(run));
    QVERIFY(run.untouched());
}

// Once the new version starts to replace the current one, the window says so, offers no 取消 and stays open when
// asked to close; the installation completes and relaunches.
void UpdaterTest::theSwitchCannotBeCancelled()
{
    const QByteArray archive = largeArchive(QStringLiteral("2.0.0"));
    publish(QStringLiteral("2.0.0"), archive);
    UpdateRun run(m_server, m_key, m_server.base() + QStringLiteral("appcast.xml"));
    UpdateWindows windows(QStringLiteral("1.0.0"));
    WatchedWindows watched(windows);
    run.driver = &watched;
    SoftwareUpdateController& controller = run.start();

    bool switching = false;
    // These two start with the values that fail, so the test cannot pass if the hook is never
    // called.
    bool cancelOffered = true;
    bool closed = true;
    QString title;
    QString explanation;
    // Everything is sampled inside the call, as the stage is short. The window is asked to close
    // and is then looked at again: it must have ignored the request.
    watched.onInstalling = [&] {
        switching = true;
        auto* cancel = windows.findChild<QPushButton*>(QStringLiteral("cancelUpdate"));
        // A window without such a button offers no cancelling either, so a missing one counts the
        // same as a hidden one.
        cancelOffered = !cancel || cancel->isVisible();
        title = text(windows, "updateProgressTitle");
        explanation = text(windows, "updateProgressText");
        windows.close();
        closed = !windows.isVisible();
    };
    controller.checkForUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(windows.isVisible(), 20000);
    windows.findChild<QPushButton*>(QStringLiteral("installUpdate"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(run.quits, 1, 60000);
    QVERIFY(switching);
    QVERIFY(!cancelOffered);
    QVERIFY(!closed);
    QCOMPARE(title, QStringLiteral("正在安装更新…"));
    QVERIFY2(explanation.contains(QStringLiteral("无法取消")), qPrintable(explanation));
    QCOMPARE(run.installation.current(), QStringLiteral("2.0.0"));
    QCOMPARE(run.recording.lastCode, std::optional<int>(0));
}

// When the new version cannot be started, the old one is current again and keeps running.
void UpdaterTest::failedRelaunchKeepsTheOldVersion()
{
    const QByteArray archive = versionArchive(QStringLiteral("2.0.0"));
    publish(QStringLiteral("2.0.0"), archive);
    UpdateRun run(m_server, m_key, m_server.base() + QStringLiteral("appcast.xml"));
    QString currentAtLaunch;
    // Refuses to start the new program, but first notes which version was current. It must be
    // 2.0.0 here and 1.0.0 after the cycle, which shows that the switch was made and then taken
    // back.
    run.options.launch = [&run, &currentAtLaunch](const QString&, const QStringList&) {
        currentAtLaunch = run.installation.current();
        return false;
    };
    SoftwareUpdateController& controller = run.start();
    controller.checkForUpdates();
    QVERIFY(cycleEnded(run));
    QCOMPARE(currentAtLaunch, QStringLiteral("2.0.0"));
    QCOMPARE(run.recording.lastCode, std::optional<int>(int(UpdateError::relaunchFailed)));
    QCOMPARE(controller.statusText(), failed);
    QCOMPARE(run.installation.current(), QStringLiteral("1.0.0"));
    QCOMPARE(run.quits, 0);
    // The updater is free by now, but the controller may learn of it later, so a first look that
    // fails is followed by a wait.
    QVERIFY(controller.canCheckForUpdates() || QTest::qWaitFor([&] { return controller.canCheckForUpdates(); }));
}

void UpdaterTest::refusals_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<QString>("status");
    // The code -1 marks rows in which the updater does not start. It is not compared, because
    // refusals() returns before that.
    QTest::addColumn<int>("code");
    QTest::newRow("feed signed with another key") << Refusal::feedOtherKey << failed << int(UpdateError::feedSignature);
    QTest::newRow("archive signature wrong")
        << Refusal::archiveSignature << failed << int(UpdateError::archiveSignature);
    // The two wrong lengths end differently: too many bytes already fail the download, while too
    // few are noticed as a wrong length of the archive.
    QTest::newRow("archive longer than the feed says")
        << Refusal::archiveLonger << failed << int(UpdateError::downloadFailed);
    QTest::newRow("archive shorter than the feed says")
        << Refusal::archiveShorter << failed << int(UpdateError::archiveLength);
    QTest::newRow("plain http feed address") << Refusal::plainHttpFeed << startFailure << -1;
    QTest::newRow("redirect to http") << Refusal::redirectToHttp << failed << int(UpdateError::feedUnreachable);
    QTest::newRow("redirect to another host")
        << Refusal::redirectToOtherHost << failed << int(UpdateError::feedUnreachable);
    QTest::newRow("certificate from an unknown CA")
        << Refusal::unknownCA << failed << int(UpdateError::feedUnreachable);
    QTest::newRow("feed larger than allowed") << Refusal::feedTooLarge << failed << int(UpdateError::feedUnreachable);
    // An older version is not an error for the user. The cycle ends like one that found nothing
    // new, but with a status text of its own.
    QTest::newRow("older version") << Refusal::olderVersion << QStringLiteral("暂无适用于此电脑的新版本")
                                   << int(UpdateError::noUpdate);
    QTest::newRow("entry with ../") << Refusal::parentPath << failed << int(UpdateError::installFailed);
    QTest::newRow("entry with an absolute path") << Refusal::absolutePath << failed << int(UpdateError::installFailed);
    QTest::newRow("link out of the folder") << Refusal::linkOut << failed << int(UpdateError::installFailed);
    QTest::newRow("download cut off") << Refusal::cutOff << failed << int(UpdateError::downloadFailed);
    QTest::newRow("disk full while extracting") << Refusal::diskFull << failed << int(UpdateError::installFailed);
    QTest::newRow("running from a build tree") << Refusal::buildTree << startFailure << -1;
}

void UpdaterTest::refusals()
{
    QFETCH(Refusal, refusal);
    QFETCH(QString, status);
    QFETCH(int, code);
    QString feed = m_server.base() + QStringLiteral("appcast.xml");
    QString version = QStringLiteral("2.0.0");
    QByteArray archive = versionArchive(version);
    const QString archiveName = QStringLiteral("orvessa-%1.tar");
    QString archiveURL = m_server.base() + archiveName.arg(version);
    // Means that the feed is given no deliberately wrong length; two of the rows below replace it.
    qint64 length = -1;
    const TestSigningKey* feedKey = &m_key;
    const TestSigningKey* archiveKey = &m_key;
    // Appends the ordinary program to an archive that starts with the forbidden entry, so that
    // entry is the only thing that sets the archive apart from one that installs. The writer is
    // taken by value because the rows pass temporaries.
    auto withEntry = [&](TarWriter entries) {
        archive = entries.file("bin/orvessa", standInProgram(version), 0755).finish();
    };
    switch (refusal) {
    case Refusal::feedOtherKey: feedKey = &m_otherKey; break;
    case Refusal::archiveSignature: archiveKey = &m_otherKey; break;
    // The archive itself is unchanged; the feed understates it. For a real size of 10,240 bytes it
    // would announce 9,728, and 10,752 in the next case.
    case Refusal::archiveLonger: length = archive.size() - 512; break;
    case Refusal::archiveShorter: length = archive.size() + 512; break;
    case Refusal::plainHttpFeed: feed.replace(QStringLiteral("https:"), QStringLiteral("http:")); break;
    case Refusal::redirectToHttp: feed = m_server.base() + QStringLiteral("redirect-http/appcast.xml"); break;
    case Refusal::redirectToOtherHost: feed = m_server.base() + QStringLiteral("redirect-host/appcast.xml"); break;
    case Refusal::unknownCA: break;
    case Refusal::feedTooLarge: break;
    // Archive and address were built for 2.0.0 above, so both are built again after the version
    // changes.
    case Refusal::olderVersion:
        version = QStringLiteral("0.9.0");
        archive = versionArchive(version);
        archiveURL = m_server.base() + archiveName.arg(version);
        break;
    case Refusal::parentPath: withEntry(TarWriter().file("../escaped", "x")); break;
    case Refusal::absolutePath: withEntry(TarWriter().file("/tmp/orvessa-update-escaped", "x")); break;
    // Two steps: a link that leads out of the folder, then a file written through it. An
    // extraction that followed the link would leave the file outside the new version's folder.
    case Refusal::linkOut: withEntry(TarWriter().link("lib", "../../..").file("lib/escaped", "x")); break;
    case Refusal::cutOff: archiveURL = m_server.base() + QStringLiteral("cut/") + archiveName.arg(version); break;
    // Twice the limit of 1 MiB set below, so writing this file has to fail partway.
    case Refusal::diskFull: withEntry(TarWriter().file("lib/big.data", QByteArray(2 * 1024 * 1024, 'd'))); break;
    case Refusal::buildTree: break;
    }
    // The signature covers the whole archive even when the announced length is wrong, so in the
    // length rows nothing but the length is false.
    m_server.publish(*feedKey, version, archive, archiveURL, archiveKey->sign(archive), length);
    if (refusal == Refusal::feedTooLarge) {
        // Replaces the feed just published with one holding 307,200 bytes of notes. It is signed
        // with the right key, so its size and not its signature is the reason for the refusal.
        QByteArray big = "<appcast><item><notes>" + QByteArray(300 * 1024, 'n') + "</notes></item></appcast>";
        m_server.put(QStringLiteral("appcast.xml"), big);
        m_server.put(QStringLiteral("appcast.xml.sig"), m_key.sign(big).toBase64());
    }

    UpdateRun run(m_server, m_key, feed);
    // The default configuration does not contain the test CA, so the server's certificate cannot
    // be verified.
    if (refusal == Refusal::unknownCA) run.options.ssl = QSslConfiguration::defaultConfiguration();
    // The path of the test program itself, which does not lie in an installation folder.
    if (refusal == Refusal::buildTree) run.options.executablePath = QCoreApplication::applicationFilePath();
    SoftwareUpdateController& controller = run.start();
    // In these rows the updater has not started, so there is no cycle to wait for, and
    // cycleEnded() would run into its time limit.
    if (status == startFailure) {
        QCOMPARE(controller.statusText(), startFailure);
        QVERIFY(!controller.available());
        QVERIFY(!controller.canCheckForUpdates());
        QVERIFY(run.untouched());
        return;
    }

    rlimit saved{};
    if (refusal == Refusal::diskFull) {
        // Writes past 1 MiB fail as on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        // By default the signal sent for crossing the limit ends the process; ignored, it lets the
        // write fail with an error instead. Just the soft limit is lowered, because a lowered hard
        // limit could not be raised again without privileges.
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 1024 * 1024;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    controller.checkForUpdates();
    const bool ended = cycleEnded(run);
    // Restored before the first check that can return from the function, as the limit applies to
    // the whole process and would reach the later rows.
    if (refusal == Refusal::diskFull) setrlimit(RLIMIT_FSIZE, &saved);
    QVERIFY(ended);
    QCOMPARE(controller.statusText(), status);
    QCOMPARE(run.recording.lastCode, std::optional<int>(code));
    QVERIFY2(run.untouched(), qPrintable(run.installation.entries().join(u',')));
    QCOMPARE(run.quits, 0);
    // The places outside the installed version where the forbidden entries could have ended up if
    // their paths or the link had been followed.
    QVERIFY(!QFileInfo::exists(run.installation.dir.filePath(QStringLiteral("escaped"))));
    QVERIFY(!QFileInfo::exists(run.installation.dir.filePath(QStringLiteral("lib/escaped"))));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/orvessa-update-escaped")));
    // Only the cases that reach the offer get it.
    const bool offered = refusal == Refusal::archiveSignature || refusal == Refusal::archiveLonger ||
                         refusal == Refusal::archiveShorter || refusal == Refusal::parentPath ||
                         refusal == Refusal::absolutePath || refusal == Refusal::linkOut ||
                         refusal == Refusal::cutOff || refusal == Refusal::diskFull;
    // Separates refusals made before the user is asked, such as a bad feed or redirect, from those
    // that can be noticed only once the archive is being downloaded or unpacked.
    QCOMPARE(run.answering.offers, offered ? 1 : 0);
}

// Provides the application object that the widgets in these tests need. The test class is declared
// in this source file, so its moc output is included after it.
QTEST_MAIN(UpdaterTest)
#include "tst_updater.moc"
