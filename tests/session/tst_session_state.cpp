/*
 * Drives AppModel through its life: construction, notices, locking, the clipboard and saving. Each
 * test builds its own SessionHarness, which supplies the clock, clipboard, preferences and a sync
 * object that records its calls. Most tests first open a vault with openWith, then perform one
 * action and compare the model, the file on disk and the recorded calls. Activity times follow the
 * harness clock, which a test moves by hand, while notices run on real time and need the event
 * loop.
 */
#include "SessionFixture.h"

#include "vault/VaultError.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <sys/stat.h>

using namespace std::chrono_literals;

class SessionState : public QObject {
    Q_OBJECT
private slots:
    // The harness starts with a locked model, so these are the values a model has before anything
    // is opened. lockResetsTheSessionAndAnnouncesUnlockedLast expects a lock to return to the same
    // starting content.
    void aNewModelIsLockedWithTheStartingContent() {
        SessionHarness h;
        AppModel& m = *h.model;
        QVERIFY(!m.unlocked());
        QVERIFY(!m.exists());
        QVERIFY(!m.busy());
        QCOMPARE(m.content(), AppModel::startingContent());
        QCOMPARE(m.content().categories,
                 QStringList({QStringLiteral("个人生活"), QStringLiteral("工作办公"), QStringLiteral("开发工具")}));
        QCOMPARE(m.filter(), QStringLiteral("全部项目"));
        QCOMPARE(m.lastActivity(), h.clock->now());
        QCOMPARE(m.iterations(), 600000u);
        QVERIFY(!QFile::exists(h.vaultPath()));
        QVERIFY(!QFile::exists(QFileInfo(h.vaultPath()).path())); // construction creates no folder
    }

    // Opening a vault leaves its file behind, and a model built afterwards reports it without
    // being unlocked first.
    void existsReflectsTheFileAtConstruction() {
        SessionHarness h;
        h.openWith(AppModel::startingContent());
        QVERIFY(h.makeModel().exists());
    }

    // The preference is switched on so that a false result can only come from the given path. The
    // sync factory must receive the folder of that same file.
    void aModelOnAGivenFileIgnoresTheBiometricPreference() {
        SessionHarness h;
        h.preferences->setBool(QStringLiteral("biometricEnabled"), true);
        AppModelOptions o = h.options();
        QString syncFolder;
        // Runs inside the AppModel constructor and writes to syncFolder by reference, so that
        // variable has to be declared before the model.
        o.makeSync = [&](AppModel&, const QString& folder) {
            syncFolder = folder;
            return std::make_unique<RecordingSync>();
        };
        AppModel m(o);
        QVERIFY(!m.usesDefaultStorage());
        QVERIFY(!m.biometricEnabled());
        QCOMPARE(syncFolder, QFileInfo(h.vaultPath()).absolutePath());
    }

    void theDefaultLocationReadsTheBiometricPreference() {
        // Must come before the model is built, since the default path comes from the standard
        // locations; test mode leads them away from the user's own data. The setting holds for the
        // whole process and is not turned back here.
        QStandardPaths::setTestModeEnabled(true);
        SessionHarness h;
        h.preferences->setBool(QStringLiteral("biometricEnabled"), true);
        AppModelOptions o = h.options();
        // An empty path selects the default location, and with it the biometric preference counts.
        o.storagePath.reset();
        QString syncFolder;
        o.makeSync = [&](AppModel&, const QString& folder) {
            syncFolder = folder;
            return std::make_unique<RecordingSync>();
        };
        AppModel m(o);
        QVERIFY(m.usesDefaultStorage());
        QVERIFY(m.biometricEnabled());
        // Only the end of the path is fixed, because the folder above it depends on the machine
        // and the account.
        QVERIFY(m.disk().url().endsWith(QStringLiteral("/cn.corvane.orvessa/vault.orvessavault")));
        QCOMPARE(syncFolder, QFileInfo(m.disk().url()).absolutePath());

        h.preferences->setString(QStringLiteral("biometricEnabled"), QStringLiteral("yes"));
        AppModel wrongType(h.options());
        QVERIFY(!wrongType.biometricEnabled());
    }

    // With notices lasting 400 ms, the first would end at 400 and the second, shown at about 250,
    // at about 650. If the first one's timer still took effect, it would remove the second after
    // only some 150 ms.
    void aSecondNoticeShownLaterStaysItsOwnDuration() {
        SessionHarness h;
        AppModel& m = h.makeModel(AppModelDurations{400ms, 30s});
        QElapsedTimer clock;
        clock.start();
        m.showNotice(QStringLiteral("第一条"));
        QTest::qWait(250);
        m.showNotice(QStringLiteral("第二条"));
        const qint64 second = clock.elapsed();
        QCOMPARE(m.notice(), std::optional<QString>(QStringLiteral("第二条")));
        // Past the moment the first notice would have ended.
        QTest::qWait(int(400 - (clock.elapsed() - second)) / 2 + 200);
        if (clock.elapsed() - second < 400) QCOMPARE(m.notice(), std::optional<QString>(QStringLiteral("第二条")));
        QTRY_VERIFY_WITH_TIMEOUT(!m.notice().has_value(), 3000);
        // This lower bound catches a notice cut short by its predecessor. The 10 ms below 400
        // allow for a timer that fires slightly early.
        QVERIFY(clock.elapsed() - second >= 390);
    }

    // No events are processed between the lock and the check, so the notice has to go within the
    // call and not with its timer.
    void lockingClearsTheNoticeAtOnce() {
        SessionHarness h;
        h.openWith(AppModel::startingContent());
        h.model->showNotice(QStringLiteral("已加密保存"));
        h.model->lock(true);
        QVERIFY(!h.model->notice().has_value());
    }

    // Gives filter, query, selection and notice a value other than their starting one, because a
    // lock announces what changes. The error is set as well, to show that it outlives the lock.
    void lockResetsTheSessionAndAnnouncesUnlockedLast() {
        SessionHarness h;
        VaultItem item = makeItem(QStringLiteral("邮箱"));
        h.openWith(contentWith({item}));
        AppModel& m = *h.model;
        m.selectFilter(QStringLiteral("个人生活"));
        m.setQuery(QStringLiteral("邮"));
        m.setSelected(item.id);
        m.showNotice(QStringLiteral("x"));
        m.setError(QStringLiteral("旧错误"));
        const int generation = m.sessionGeneration();
        const double activity = m.lastActivity();
        h.sync->calls.clear();

        QStringList order;
        // Filled in while unlockedChanged is being delivered, because a check after lock() returns
        // could not tell whether the reset came before the signal. Whoever listens to that signal
        // must already find key, salt, vault id, content and selection gone.
        bool stateWasResetWhenUnlockedChanged = false;
        // Includes error, busy and lastActivity, which the expected order below leaves out: a
        // signal from any of them would appear in the list and fail the comparison.
        for (auto [signal, name] : std::initializer_list<std::pair<void (AppModel::*)(), const char*>>{
                 {&AppModel::contentChanged, "content"},
                 {&AppModel::selectedChanged, "selected"},
                 {&AppModel::queryChanged, "query"},
                 {&AppModel::filterChanged, "filter"},
                 {&AppModel::noticeChanged, "notice"},
                 {&AppModel::unlockedChanged, "unlocked"},
                 {&AppModel::errorChanged, "error"},
                 {&AppModel::busyChanged, "busy"},
                 {&AppModel::lastActivityChanged, "lastActivity"}}) {
            // The lambda outlives this pass of the loop, so it captures the name by value.
            const QString n = QString::fromLatin1(name);
            connect(&m, signal, this, [&, n] {
                order.append(n);
                if (n == QLatin1String("unlocked"))
                    stateWasResetWhenUnlockedChanged = m.key().isEmpty() && m.salt().isEmpty() && !m.vaultID() &&
                                                       m.content() == AppModel::startingContent() && !m.selected();
            });
        }
        m.lock(true);
        // Comparing the whole list checks the order and also that each of the six signals comes
        // exactly once.
        QCOMPARE(order, QStringList({QStringLiteral("content"), QStringLiteral("selected"), QStringLiteral("query"),
                                     QStringLiteral("filter"), QStringLiteral("notice"), QStringLiteral("unlocked")}));
        QVERIFY(stateWasResetWhenUnlockedChanged);
        QCOMPARE(m.sessionGeneration(), generation + 1);
        QCOMPARE(h.sync->calls, QStringList({QStringLiteral("suspend")}));
        QCOMPARE(m.error(), std::optional<QString>(QStringLiteral("旧错误")));
        QCOMPARE(m.lastActivity(), activity);
        QCOMPARE(m.iterations(), 600000u);
        QVERIFY(m.exists());
    }

    // The generation still rises and sync is suspended again, but no listener hears anything, as
    // no published value differs from before.
    void lockingTwiceRaisesTheGenerationAndChangesNothingPublished() {
        SessionHarness h;
        h.openWith(AppModel::startingContent());
        AppModel& m = *h.model;
        // The first lock is told not to clear, so the copy is still on the clipboard when the
        // second lock, on a model already locked, has to remove it.
        m.copy(QStringLiteral("pw"), QStringLiteral("密码"));
        m.lock(false);
        const int generation = m.sessionGeneration();
        h.sync->calls.clear();
        int published = 0;
        for (auto signal :
             {&AppModel::contentChanged, &AppModel::unlockedChanged, &AppModel::existsChanged, &AppModel::busyChanged,
              &AppModel::errorChanged, &AppModel::noticeChanged, &AppModel::queryChanged, &AppModel::selectedChanged,
              &AppModel::filterChanged, &AppModel::biometricEnabledChanged, &AppModel::lastActivityChanged})
            connect(&m, signal, this, [&] { ++published; });
        m.lock(true);
        QCOMPARE(m.sessionGeneration(), generation + 1);
        QCOMPARE(h.sync->calls, QStringList({QStringLiteral("suspend")}));
        QCOMPARE(published, 0);
        // The clipboard rule still applies to a locked model.
        QCOMPARE(h.clipboard->text(), QString());
    }

    // The first column is the argument of lock(), the second puts other text on the clipboard
    // before it, and the third is the text left after that first lock.
    void lockClearsOnlyOurOwnClipboardCopy_data() {
        QTest::addColumn<bool>("clearClipboard");
        QTest::addColumn<bool>("replacedElsewhere");
        QTest::addColumn<QString>("expected");
        QTest::newRow("our copy is cleared") << true << false << QString();
        QTest::newRow("another copy is left alone") << true << true << QStringLiteral("别处复制");
        QTest::newRow("not asked to clear") << false << false << QStringLiteral("s3cret");
    }
    void lockClearsOnlyOurOwnClipboardCopy() {
        QFETCH(bool, clearClipboard);
        QFETCH(bool, replacedElsewhere);
        QFETCH(QString, expected);
        SessionHarness h;
        h.openWith(AppModel::startingContent());
        h.model->copy(QStringLiteral("s3cret"), QStringLiteral("密码"));
        // Writes to the clipboard behind the model's back, so the text there is no longer the one
        // the model copied.
        if (replacedElsewhere) h.clipboard->setSecretText(QStringLiteral("别处复制"), std::chrono::minutes(1));
        h.model->lock(clearClipboard);
        QCOMPARE(h.clipboard->text(), expected);
        // A lock that cleared forgets the copy; a lock that did not clear keeps tracking it.
        h.model->lock(true);
        // In the third row the first lock leaves "s3cret" and this one removes it, so the copy was
        // still tracked. In the second row the text from elsewhere survives both locks.
        QCOMPARE(h.clipboard->text(), clearClipboard ? expected : QString());
    }

    // The model stays unlocked, so the second half can copy again on the same session and check
    // that text from elsewhere is spared.
    void quittingClearsOurCopyOnly() {
        SessionHarness h;
        h.openWith(AppModel::startingContent());
        h.model->copy(QStringLiteral("s3cret"), QStringLiteral("密码"));
        h.model->handleApplicationWillTerminate();
        QCOMPARE(h.clipboard->text(), QString());
        QVERIFY(h.model->unlocked()); // quitting does not lock

        h.model->copy(QStringLiteral("again"), QStringLiteral("密码"));
        h.clipboard->setSecretText(QStringLiteral("别处复制"), std::chrono::minutes(1));
        h.model->handleApplicationWillTerminate();
        QCOMPARE(h.clipboard->text(), QStringLiteral("别处复制"));
    }

    // The refusal is silent: persist returns false without an error, unlike a failed write in an
    // open session, which publishes a message.
    void persistWhileLockedWritesNothingAndSaysNothing() {
        SessionHarness h;
        QVERIFY(!h.model->persist(contentWith({makeItem(QStringLiteral("a"))})));
        QVERIFY(!h.model->error());
        QVERIFY(!QFile::exists(h.vaultPath()));
        QCOMPARE(h.model->content(), AppModel::startingContent());
    }

    void persistSealsWritesWithABackupAndPublishes() {
        SessionHarness h;
        h.openWith(AppModel::startingContent());
        // Moves the clock away from the time of opening, so that lastActivity shows whether the
        // save itself counted as activity.
        h.clock->advance(42);
        const VaultContent next = contentWith({makeItem(QStringLiteral("邮箱"), QStringLiteral("me@example.com"))});
        QSignalSpy contentSpy(h.model.get(), &AppModel::contentChanged);
        QVERIFY(h.model->persist(next));
        QCOMPARE(h.model->content(), next);
        QCOMPARE(contentSpy.count(), 1);
        QCOMPARE(h.contentOnDisk(), next);
        // Saving over the file that openWith left must keep one backup.
        QCOMPARE(h.backupCount(), 1);
        QCOMPARE(h.model->lastActivity(), h.clock->now());
        QCOMPARE(h.sync->calls, QStringList({QStringLiteral("schedule")}));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(h.vaultPath()).constData(), &st), 0);
        // The mask leaves the permission bits, and 0600 lets the owner alone read and write the
        // file.
        QCOMPARE(st.st_mode & 0777, 0600u);
    }

    void aFailedWriteKeepsTheContentAndPublishesTheMessage() {
        SessionHarness h;
        const VaultContent before = contentWith({makeItem(QStringLiteral("旧"))});
        h.openWith(before);
        const double activity = h.model->lastActivity();
        h.clock->advance(10);
        // A file where the backup folder belongs makes the write fail, also for root.
        QFile blocker(h.backupFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Read before the attempt and compared afterwards byte for byte, so even a new sealing of
        // the same content would show.
        const QByteArray fileBefore = h.fileBytes();

        QVERIFY(!h.model->persist(contentWith({makeItem(QStringLiteral("新"))})));
        QCOMPARE(h.model->content(), before);
        QVERIFY(h.model->error().has_value());
        QVERIFY(h.model->error()->startsWith(QStringLiteral("无法")));
        // The clock has moved by 10 since this value was taken, so an equal value means that the
        // failed save did not count as activity.
        QCOMPARE(h.model->lastActivity(), activity);
        QCOMPARE(h.fileBytes(), fileBefore);
        QVERIFY(h.sync->calls.isEmpty());
    }

    // The content is refused as a whole before anything changes: the file and the model both keep
    // the earlier content, and the message is the one for an invalid format.
    void persistRefusesContentThatWouldNotOpenAgain() {
        SessionHarness h;
        const VaultContent before = contentWith({makeItem(QStringLiteral("a"))});
        h.openWith(before);
        VaultContent broken = before;
        broken.items.append(broken.items.first()); // two items with one id
        QVERIFY(!h.model->persist(broken));
        QCOMPARE(h.model->error(), std::optional<QString>(VaultError::messageFor(VaultError::invalidFormat)));
        QCOMPARE(h.contentOnDisk(), before);
        QCOMPARE(h.model->content(), before);
    }
};

// Runs without a display on QCoreApplication, whose event loop still serves the timers that the
// notice test waits for.
QTEST_GUILESS_MAIN(SessionState)
#include "tst_session_state.moc"
