/*
 * Checks device unlock: storing the vault key behind a biometric prompt, opening the vault with
 * it, and the automatic attempt made when the window is active. HeldPromptClient stands in for the
 * platform and can either answer at once or keep a prompt open until the test calls answer(),
 * which lets a test lock the session in between. Session joins a harness, such a client and an
 * open vault. The tests follow the order the model needs: enable while the vault is open, lock,
 * then unlock, with results read from the model, the stored keys and the number of prompts.
 */
#include "SessionFixture.h"

#include <QCoroSignal>
#include <QFile>
#include <QStandardPaths>

// Answers the prompt itself, or holds it until the test answers, so the session can be locked while a prompt shows.
class PromptGate : public QObject {
    Q_OBJECT
signals:
    // Awaited by prompt(). Its emission resumes the coroutine behind a held prompt.
    void answered();
};

// Keeps the keys in memory instead of a platform store. enable() and loadKey() both go through
// prompt() first and look at the stored keys only after it has passed. The public fields let a
// test steer the next prompt and inspect what the model did.
class HeldPromptClient final : public BiometricClient {
public:
    QString biometryName() const override { return name; }
    std::optional<QString> unavailableReason() const override { return unavailable; }

    // The arguments are taken by value because the coroutine may suspend in prompt(). A reference
    // could outlive what it points to before the key is stored.
    QCoro::Task<std::optional<BiometricError>> enable(QByteArray key, QUuid vaultID) override
    {
        // Nothing is stored until the prompt has passed, so a failed or cancelled prompt leaves
        // the stored keys as they were.
        std::optional<BiometricError> failure = co_await prompt();
        if (failure) co_return failure;
        stored.insert(vaultID, key);
        co_return std::nullopt;
    }

    QCoro::Task<BiometricKeyResult> loadKey(QUuid vaultID) override
    {
        std::optional<BiometricError> failure = co_await prompt();
        if (failure) co_return BiometricKeyResult{QByteArray(), failure};
        // Looked up after the prompt, so a missing key still costs the user one prompt before the
        // error appears.
        if (!stored.contains(vaultID)) co_return BiometricKeyResult{QByteArray(), missingKey()};
        co_return BiometricKeyResult{stored.value(vaultID), std::nullopt};
    }

    void removeKey(std::optional<QUuid> vaultID) override
    {
        // Records the request as well as carrying it out, so a test can tell the removal of one
        // vault's key from the removal of all, which is requested with an empty id.
        removals.append(vaultID);
        if (vaultID) stored.remove(*vaultID);
        else stored.clear();
    }

    bool isCancellation(const BiometricError& error) const override
    {
        // The text is ignored. cancel() and noMatch() share a domain, so the code, -2 against -1,
        // decides between them.
        return error.domain == cancel().domain && error.code == cancel().code;
    }

    // Lets a held prompt finish with the given outcome.
    void answer(std::optional<BiometricError> failure = std::nullopt)
    {
        // Has to be set before the signal, since the emission may resume prompt() straight away
        // and that reads this field.
        heldAnswer = std::move(failure);
        emit gate.answered();
    }

    static BiometricError cancel() { return BiometricError{QStringLiteral("Prompt"), -2, QStringLiteral("已取消")}; }
    static BiometricError noMatch() { return BiometricError{QStringLiteral("Prompt"), -1, QStringLiteral("指纹不匹配")}; }
    // Its code differs from that of cancel(), so the model treats it as a real failure and reports
    // it.
    static BiometricError missingKey()
    {
        return BiometricError{
            BiometricError::clientDomain(), -25300,
            QStringLiteral("设备解锁凭据已失效或认证未完成。请使用主密码解锁，并在设置中重新开启生物识别。")};
    }

    QString name = QStringLiteral("Touch ID");
    std::optional<QString> unavailable;
    // Read when a prompt starts. Changing it affects the next prompt, not one that is already
    // showing.
    bool hold = false;
    std::optional<BiometricError> nextFailure; // answer of the next prompt that is not held
    QHash<QUuid, QByteArray> stored;
    QList<std::optional<QUuid>> removals;
    // Counts held and immediate prompts alike, including the one that enabling needs.
    int prompts = 0;
    // True only while a held prompt waits; a prompt that is answered at once never sets it.
    bool showing = false;

private:
    QCoro::Task<std::optional<BiometricError>> prompt()
    {
        ++prompts;
        if (!hold) {
            std::optional<BiometricError> failure = std::move(nextFailure);
            // Moving from an optional leaves it engaged, so without the reset every later prompt
            // would fail as well. A failure set by a test is meant for one prompt.
            nextFailure.reset();
            co_return failure;
        }
        showing = true;
        auto answered = qCoro(&gate, &PromptGate::answered);
        co_await std::move(answered);
        showing = false;
        // Taking the value out is enough here, because answer() assigns a new one before it wakes
        // the next held prompt.
        co_return std::move(heldAnswer);
    }

    PromptGate gate;
    std::optional<BiometricError> heldAnswer;
};

namespace {

// The same message as for a wrong master password; a stored key that does not open the file ends
// with it too.
const QString wrongPasswordMessage = QStringLiteral("无法解锁：主密码不正确，或文件完整性校验未通过。");

} // namespace

class DeviceUnlockTest : public QObject {
    Q_OBJECT

    struct Session {
        SessionHarness h;
        // Shared with the model through its options, so the test steers and inspects the very
        // client the model calls.
        std::shared_ptr<HeldPromptClient> client = std::make_shared<HeldPromptClient>();
        // Chosen here and not by the harness, so tests can look up the stored key under the
        // vault's id.
        QUuid vaultID = QUuid::createUuid();
        QList<VaultItem> items{makeItem(QStringLiteral("Beta")), makeItem(QStringLiteral("Alpha"))};

        // An open vault on the test file, with the held-prompt client.
        explicit Session(bool open = true)
        {
            // The client has to be in the options before the model is built, so the harness model
            // is replaced first. Opening the vault comes after that and therefore acts on the new
            // model.
            AppModelOptions options = h.options();
            options.biometrics = client;
            h.model = std::make_unique<AppModel>(options);
            if (open) h.openWith(contentWith(items), vaultID);
        }
        AppModel& model() { return *h.model; }

        // Device unlock switched on, then locked: ready for the biometric unlock.
        void enableAndLock()
        {
            // Enabling needs the open vault, because the key to store comes from it, so the lock
            // has to follow. It also uses up one prompt: the counter stands at 1 when this
            // returns.
            await(model().enableBiometricUnlock());
            QVERIFY(model().biometricEnabled());
            model().lock(true);
            // From here on the recorded calls belong to the unlock under test.
            h.sync->calls.clear();
        }

        void verifySettled()
        {
            // Both flags must be down however an operation ended; one left up would block the
            // operations that are refused while busy.
            QVERIFY(!model().busy());
            QVERIFY(!model().biometricAuthenticationInProgress());
        }
    };

private slots:
    // Enabling

    void enableStoresTheKeyAndSaysSo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("notice");
        // The notice is put together from the client's name without a space on either side.
        QTest::newRow("Touch ID") << QStringLiteral("Touch ID") << QStringLiteral("已启用Touch ID解锁");
        QTest::newRow("fingerprint") << QStringLiteral("生物识别") << QStringLiteral("已启用生物识别解锁");
    }

    void enableStoresTheKeyAndSaysSo()
    {
        QFETCH(QString, name);
        QFETCH(QString, notice);
        Session s;
        s.client->name = name;
        QSignalSpy busy(&s.model(), &AppModel::busyChanged);
        await(s.model().enableBiometricUnlock());
        // What is stored is the vault key itself, filed under the vault's id, and not the master
        // password.
        QCOMPARE(s.client->stored.value(s.vaultID), TestKey::key());
        QVERIFY(s.model().biometricEnabled());
        QCOMPARE(s.model().notice(), std::optional<QString>(notice));
        QVERIFY(!s.model().error());
        QCOMPARE(busy.size(), 2); // on, then off
        s.verifySettled();
    }

    void enableIsBusyWhileThePromptShows()
    {
        Session s;
        s.client->hold = true;
        QCoro::Task<> enabling = s.model().enableBiometricUnlock();
        // The call runs up to the prompt before it returns, so the held prompt is already showing
        // without an await.
        QVERIFY(s.client->showing);
        QVERIFY(s.model().busy());
        QVERIFY(s.model().biometricAuthenticationInProgress());
        // A second enable and a biometric unlock are refused while it runs.
        await(s.model().enableBiometricUnlock());
        QCOMPARE(s.client->prompts, 1);
        s.client->answer();
        await(std::move(enabling));
        QVERIFY(s.model().biometricEnabled());
        s.verifySettled();
    }

    void enableIsRefused_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("locked") << QStringLiteral("locked");
        QTest::newRow("sync running") << QStringLiteral("sync");
    }

    void enableIsRefused()
    {
        QFETCH(QString, situation);
        Session s;
        if (situation == QLatin1String("locked")) s.model().lock(true);
        else s.h.sync->isRunning = true;
        QSignalSpy busy(&s.model(), &AppModel::busyChanged);
        await(s.model().enableBiometricUnlock());
        QCOMPARE(s.client->prompts, 0);
        QVERIFY(s.client->stored.isEmpty());
        QVERIFY(!s.model().biometricEnabled());
        QVERIFY(!s.model().error());
        // A refusal happens before the busy flag is touched, so observers see no flicker.
        QCOMPARE(busy.size(), 0);
    }

    void enableFailure_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("lockDuringPrompt");
        QTest::addColumn<bool>("reported");
        QTest::newRow("failed") << false << false << true;
        QTest::newRow("cancelled") << true << false << false;
        // A lock does not silence a failed enable, whereas a failed unlock prompt is dropped after
        // a lock, as lockDuringTheUnlockPromptOpensNothing shows. A cancelled prompt is silent
        // either way.
        QTest::newRow("failed after a lock") << false << true << true;
        QTest::newRow("cancelled after a lock") << true << true << false;
    }

    void enableFailure()
    {
        QFETCH(bool, cancelled);
        QFETCH(bool, lockDuringPrompt);
        QFETCH(bool, reported);
        Session s;
        s.client->hold = true;
        QCoro::Task<> enabling = s.model().enableBiometricUnlock();
        // Comes while the prompt is still open, so the model learns of the failure only after it
        // has been locked.
        if (lockDuringPrompt) s.model().lock(true);
        const BiometricError failure = cancelled ? HeldPromptClient::cancel() : HeldPromptClient::noMatch();
        s.client->answer(failure);
        await(std::move(enabling));
        QCOMPARE(s.model().error(), reported ? std::optional<QString>(failure.message) : std::nullopt);
        QVERIFY(!s.model().biometricEnabled());
        QVERIFY(!s.model().notice());
        QVERIFY(s.client->stored.isEmpty());
        s.verifySettled();
    }

    void lockDuringTheEnablePromptTakesTheKeyBack()
    {
        Session s;
        s.client->hold = true;
        QCoro::Task<> enabling = s.model().enableBiometricUnlock();
        s.model().lock(true);
        // At this point the client stores the key although the session is already locked. The
        // model has to undo that when it resumes, or a key would remain for a setting that was
        // never switched on.
        s.client->answer(); // the user passes the prompt after the lock
        await(std::move(enabling));
        QVERIFY(!s.client->stored.contains(s.vaultID));
        // One removal, and for this vault alone. An empty id would have deleted the keys of other
        // vaults as well.
        QCOMPARE(s.client->removals, (QList<std::optional<QUuid>>{s.vaultID}));
        QVERIFY(!s.model().biometricEnabled());
        QVERIFY(!s.model().notice());
        QVERIFY(!s.model().error());
        s.verifySettled();
    }

    void lockDuringTheEnablePromptKeepsAnEarlierSetting()
    {
        Session s;
        await(s.model().enableBiometricUnlock());
        // Set after the first enable, which thereby passes at once and leaves device unlock
        // switched on.
        s.client->hold = true;
        QCoro::Task<> enabling = s.model().enableBiometricUnlock();
        s.model().lock(true);
        s.client->answer();
        await(std::move(enabling));
        // Interrupting the second enable must not undo the first: the setting was on before and
        // stays on.
        QVERIFY(s.model().biometricEnabled());
        s.verifySettled();
    }

    void userDefaultIsWrittenOnlyForTheDefaultLocation_data()
    {
        QTest::addColumn<bool>("defaultLocation");
        QTest::newRow("default location") << true;
        QTest::newRow("given file") << false;
    }

    void userDefaultIsWrittenOnlyForTheDefaultLocation()
    {
        QFETCH(bool, defaultLocation);
        // Makes QStandardPaths return separate test directories, so the default location does not
        // point at the user's own data.
        QStandardPaths::setTestModeEnabled(true);
        SessionHarness h;
        auto client = std::make_shared<HeldPromptClient>();
        AppModelOptions options = h.options();
        options.biometrics = client;
        // Without a storage path the model uses its default location, the one case in which the
        // setting is written to the preferences.
        if (defaultLocation) options.storagePath.reset();
        AppModel model(options);
        const QByteArray bytes = VaultCrypto::seal(AppModel::startingContent(), TestKey::key(), QUuid::createUuid(),
                                                   VaultCrypto::defaultIterations, TestKey::salt());
        // Hands the model a vault sealed in memory, so the test does not have to put a vault file
        // in the default location.
        model.adoptVault(TestKey::key(), VaultCrypto::decodeEnvelope(bytes), AppModel::startingContent());

        await(model.enableBiometricUnlock());
        QVERIFY(model.biometricEnabled());
        // The model itself is enabled in both rows. With a given file the preference stays absent,
        // which is different from false.
        QCOMPARE(h.preferences->boolValue(AppModel::biometricEnabledKey()),
                 defaultLocation ? std::optional<bool>(true) : std::nullopt);

        model.disableBiometricUnlock();
        QVERIFY(!model.biometricEnabled());
        // Disabling stores false and does not remove the entry.
        QCOMPARE(h.preferences->boolValue(AppModel::biometricEnabledKey()),
                 defaultLocation ? std::optional<bool>(false) : std::nullopt);
    }

    // Disabling

    void disableRemovesTheKeysOfEveryVault()
    {
        Session s;
        await(s.model().enableBiometricUnlock());
        // A key of some other vault, which disabling has to delete too.
        s.client->stored.insert(QUuid::createUuid(), QByteArray(32, 'x'));
        s.model().lock(true); // works whatever the state
        s.model().disableBiometricUnlock();
        QVERIFY(s.client->stored.isEmpty());
        // The empty id asks for the removal of all keys; compare the single id in
        // lockDuringTheEnablePromptTakesTheKeyBack.
        QCOMPARE(s.client->removals, (QList<std::optional<QUuid>>{std::nullopt}));
        QVERIFY(!s.model().biometricEnabled());
        QVERIFY(!s.model().notice());
    }

    // Unlocking

    void unlockOpensTheVault()
    {
        Session s;
        s.enableAndLock();
        QSignalSpy unlocked(&s.model(), &AppModel::unlockedChanged);
        const std::optional<QString> failure = await(s.model().unlockWithBiometrics(true));
        // An empty result alone would not prove success, as a refusal returns the same. The checks
        // that follow do.
        QCOMPARE(failure, std::nullopt);
        QVERIFY(s.model().unlocked());
        QCOMPARE(unlocked.size(), 1);
        QCOMPARE(s.model().content().items.size(), 2);
        QCOMPARE(s.model().key(), TestKey::key());
        QCOMPARE(s.model().salt(), TestKey::salt());
        QCOMPARE(s.model().vaultID(), std::optional<QUuid>(s.vaultID));
        QCOMPARE(s.model().selected(), std::optional<QUuid>(s.model().visibleItems().first().id));
        // enableAndLock() cleared the list, so this one call comes from the unlock.
        QCOMPARE(s.h.sync->count(QStringLiteral("schedule")), 1);
        QVERIFY(!s.model().notice());
        QVERIFY(!s.model().error());
        QVERIFY(!s.model().automaticBiometricUnlockPending());
        s.verifySettled();
    }

    void unlockIsRefused_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("device unlock off") << QStringLiteral("off");
        QTest::newRow("already unlocked") << QStringLiteral("unlocked");
        QTest::newRow("busy") << QStringLiteral("busy");
    }

    void unlockIsRefused()
    {
        QFETCH(QString, situation);
        Session s;
        // Locked without ever enabling. The other two situations enable first, and only busy locks
        // again afterwards.
        if (situation == QLatin1String("off")) s.model().lock(true);
        else await(s.model().enableBiometricUnlock());
        if (situation == QLatin1String("busy")) s.model().lock(true);
        // Only the busy row starts a second operation, so the task is optional. It has to be kept
        // until its prompt has been answered.
        std::optional<QCoro::Task<std::optional<QString>>> running;
        if (situation == QLatin1String("busy")) {
            s.client->hold = true;
            running.emplace(s.model().unlockWithBiometrics(false));
        }
        // The count differs by row, 0 for off, 1 for unlocked and 2 for busy, so the check
        // compares with this value and not with a fixed number.
        const int prompts = s.client->prompts;
        QCOMPARE(await(s.model().unlockWithBiometrics(true)), std::nullopt);
        QCOMPARE(s.client->prompts, prompts);
        QVERIFY(!s.model().error());
        if (running) {
            // The refused call must not have disturbed the first one, which still opens the vault
            // once its prompt passes.
            s.client->answer();
            QCOMPARE(await(std::move(*running)), std::nullopt);
            QVERIFY(s.model().unlocked());
        }
    }

    void lockDuringTheUnlockPromptOpensNothing_data()
    {
        QTest::addColumn<bool>("passes");
        QTest::newRow("prompt passed") << true;
        QTest::newRow("prompt failed") << false;
    }

    void lockDuringTheUnlockPromptOpensNothing()
    {
        QFETCH(bool, passes);
        Session s;
        s.enableAndLock();
        s.client->hold = true;
        QCoro::Task<std::optional<QString>> unlocking = s.model().unlockWithBiometrics(true);
        QVERIFY(s.model().busy());
        QVERIFY(s.model().biometricAuthenticationInProgress());
        // Locks the session while it waits for the prompt. Whatever the answer is, it comes too
        // late: a key is not used and a failure is not shown.
        s.model().lock(true);
        // One branch is wrapped in an optional because std::nullopt and a BiometricError have no
        // common type for the conditional operator.
        s.client->answer(passes ? std::nullopt : std::optional<BiometricError>(HeldPromptClient::noMatch()));
        QCOMPARE(await(std::move(unlocking)), std::nullopt);
        QVERIFY(!s.model().unlocked());
        QVERIFY(s.model().key().isEmpty());
        QVERIFY(s.model().content().items.isEmpty());
        QVERIFY(!s.model().error());
        // Nothing was opened, so no synchronisation may be scheduled.
        QCOMPARE(s.h.sync->count(QStringLiteral("schedule")), 0);
        s.verifySettled();
    }

    void unlockFailure_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("showError");
        QTest::addColumn<QString>("message"); // empty: nothing reported

        const QString missing = HeldPromptClient::missingKey().message;
        // Even with showError set, a cancelled prompt yields no message; the user ended it on
        // purpose.
        QTest::newRow("cancelled") << QStringLiteral("cancel") << true << QString();
        QTest::newRow("no match, shown") << QStringLiteral("noMatch") << true << HeldPromptClient::noMatch().message;
        QTest::newRow("no match, returned only") << QStringLiteral("noMatch") << false
                                                << HeldPromptClient::noMatch().message;
        QTest::newRow("key gone") << QStringLiteral("gone") << true << missing;
        QTest::newRow("key opens nothing") << QStringLiteral("wrongKey") << true << wrongPasswordMessage;
        // A marker, not a message: the test then checks only that some text is returned, without
        // fixing its wording.
        QTest::newRow("vault file missing") << QStringLiteral("noFile") << true << QStringLiteral("<file>");
    }

    void unlockFailure()
    {
        QFETCH(QString, situation);
        QFETCH(bool, showError);
        QFETCH(QString, message);
        Session s;
        // Comes before the failures are prepared. A nextFailure set earlier would be used up by
        // the prompt for enabling.
        s.enableAndLock();
        if (situation == QLatin1String("cancel")) s.client->nextFailure = HeldPromptClient::cancel();
        if (situation == QLatin1String("noMatch")) s.client->nextFailure = HeldPromptClient::noMatch();
        if (situation == QLatin1String("gone")) s.client->stored.clear();
        // Overwrites the key under the same id. The prompt passes and a key is found, so the
        // failure appears only when the file is opened with it.
        if (situation == QLatin1String("wrongKey")) s.client->stored.insert(s.vaultID, QByteArray(32, '\x01'));
        if (situation == QLatin1String("noFile")) QVERIFY(QFile::remove(s.h.vaultPath()));
        // Whoever reacts to the end of the busy period finds the prompt over and the message in place.
        bool settledWhenBusyEnded = false;
        std::optional<QString> errorWhenBusyEnded = QStringLiteral("<busy never ended>");
        connect(&s.model(), &AppModel::busyChanged, this, [&] {
            // busyChanged also fires when the operation starts; only its end matters here.
            if (s.model().busy()) return;
            settledWhenBusyEnded = !s.model().biometricAuthenticationInProgress();
            errorWhenBusyEnded = s.model().error();
        });

        const std::optional<QString> failure = await(s.model().unlockWithBiometrics(showError));
        // Stays false if busy never ended, or if the prompt still counted as running when it did.
        QVERIFY(settledWhenBusyEnded);
        QCOMPARE(errorWhenBusyEnded, s.model().error());
        if (message.isEmpty()) {
            QCOMPARE(failure, std::nullopt);
        } else {
            QVERIFY(failure);
            QVERIFY(!failure->isEmpty());
            if (message != QLatin1String("<file>")) QCOMPARE(*failure, message);
        }
        // For a cancelled prompt the returned value is empty, so no error is expected there
        // either, although showError is true.
        QCOMPARE(s.model().error(), showError ? failure : std::nullopt);
        QVERIFY(!s.model().unlocked());
        QVERIFY(s.model().key().isEmpty());
        QVERIFY(s.model().biometricEnabled()); // a failure never switches device unlock off
        s.verifySettled();
    }

    void unlockKeepsFilterAndQuery()
    {
        Session s;
        s.enableAndLock();
        // Set while the session is locked; the unlock has to keep it and choose the selection from
        // the filtered list, where only Alpha is left.
        s.model().setQuery(QStringLiteral("Alpha"));
        QCOMPARE(await(s.model().unlockWithBiometrics(true)), std::nullopt);
        QCOMPARE(s.model().query(), QStringLiteral("Alpha"));
        QCOMPARE(s.model().filter(), AppModel::allItemsFilter());
        QCOMPARE(s.model().selectedItem()->name, QStringLiteral("Alpha"));
    }

    // The automatic attempt

    void automaticAttemptPromptsOnceUntilRearmed()
    {
        Session s;
        s.enableAndLock();
        s.model().setBiometricUnlockSceneIsActive(true);
        s.model().setAutomaticBiometricUnlockPending(true);
        // Used up by the first automatic prompt, so the one after rearming passes and opens the
        // vault.
        s.client->nextFailure = HeldPromptClient::cancel();
        await(s.model().attemptAutomaticBiometricUnlock());
        QCOMPARE(s.client->prompts, 2); // enable, then the automatic prompt
        QVERIFY(!s.model().error());
        // The flag is spent although the prompt was cancelled. Otherwise the next attempt would
        // put up the same prompt again right after the user dismissed it.
        QVERIFY(!s.model().automaticBiometricUnlockPending());

        await(s.model().attemptAutomaticBiometricUnlock());
        QCOMPARE(s.client->prompts, 2);

        // The window went inactive and came back.
        s.model().setAutomaticBiometricUnlockPending(true);
        await(s.model().attemptAutomaticBiometricUnlock());
        QCOMPARE(s.client->prompts, 3);
        QVERIFY(s.model().unlocked());
        s.verifySettled();
    }

    void automaticAttemptDoesNothing_data()
    {
        QTest::addColumn<QString>("situation");
        // Tells the two groups apart. A condition checked before the flag is taken leaves the
        // attempt armed for later, while one checked after it uses the attempt up without a
        // prompt.
        QTest::addColumn<bool>("pendingAfterwards");
        // Before the pending flag is taken.
        QTest::newRow("scene not active") << QStringLiteral("inactive") << true;
        QTest::newRow("not pending") << QStringLiteral("notPending") << false;
        QTest::newRow("no vault file") << QStringLiteral("noVault") << true;
        QTest::newRow("unlocked") << QStringLiteral("unlocked") << true;
        QTest::newRow("busy") << QStringLiteral("busy") << true;
        // After it.
        QTest::newRow("device unlock off") << QStringLiteral("off") << false;
        QTest::newRow("an error is shown") << QStringLiteral("error") << false;
        QTest::newRow("biometrics unavailable") << QStringLiteral("unavailable") << false;
    }

    void automaticAttemptDoesNothing()
    {
        QFETCH(QString, situation);
        QFETCH(bool, pendingAfterwards);
        const bool noVault = situation == QLatin1String("noVault");
        // For noVault no vault is opened, so there is no file for the model to find.
        Session s(!noVault);
        if (!noVault) {
            if (situation == QLatin1String("off")) s.model().lock(true);
            else s.enableAndLock();
        }
        if (situation == QLatin1String("unlocked")) QCOMPARE(await(s.model().unlockWithBiometrics(true)), std::nullopt);
        if (situation == QLatin1String("error")) s.model().setError(QStringLiteral("别的错误"));
        if (situation == QLatin1String("unavailable")) s.client->unavailable = QStringLiteral("不可用");
        std::optional<QCoro::Task<std::optional<QString>>> unlocking;
        if (situation == QLatin1String("busy")) {
            s.client->hold = true;
            unlocking.emplace(s.model().unlockWithBiometrics(false));
            QVERIFY(s.model().busy());
        }
        s.model().setBiometricUnlockSceneIsActive(situation != QLatin1String("inactive"));
        // Set at the end of the preparation, because locking clears the flag, and enableAndLock()
        // locks.
        s.model().setAutomaticBiometricUnlockPending(situation != QLatin1String("notPending"));
        // Enabling and the unlocks above have already caused prompts, in a number that depends on
        // the situation; the attempt must add none.
        const int prompts = s.client->prompts;

        await(s.model().attemptAutomaticBiometricUnlock());
        QCOMPARE(s.client->prompts, prompts);
        QCOMPARE(s.model().automaticBiometricUnlockPending(), pendingAfterwards);
        if (situation == QLatin1String("error")) QCOMPARE(s.model().error(), std::optional<QString>(QStringLiteral("别的错误")));
        else QVERIFY(!s.model().error());
        if (unlocking) {
            // Lets the held unlock finish, so that no suspended task is left when the session is
            // destroyed.
            s.client->answer();
            await(std::move(*unlocking));
        }
    }

    void automaticAttemptReportsAFailure()
    {
        Session s;
        s.enableAndLock();
        s.client->nextFailure = HeldPromptClient::noMatch();
        s.model().setBiometricUnlockSceneIsActive(true);
        s.model().setAutomaticBiometricUnlockPending(true);
        await(s.model().attemptAutomaticBiometricUnlock());
        // No caller asked for this unlock, so a real failure has to appear in error(). The
        // cancelled attempt in automaticAttemptPromptsOnceUntilRearmed stays silent.
        QCOMPARE(s.model().error(), std::optional<QString>(HeldPromptClient::noMatch().message));
        s.verifySettled();
    }

    void passwordUnlockAndLockDisarmTheAutomaticAttempt()
    {
        Session s;
        s.enableAndLock();
        s.model().setAutomaticBiometricUnlockPending(true);
        QCOMPARE(await(s.model().unlock(TestKey::password(), true)), std::nullopt);
        QVERIFY(!s.model().automaticBiometricUnlockPending());
        // Armed again while the vault is open, so the lock below has a flag to clear; the password
        // unlock has just cleared the first one.
        s.model().setAutomaticBiometricUnlockPending(true);
        s.model().lock(true);
        QVERIFY(!s.model().automaticBiometricUnlockPending());
    }

    // Icon

    void biometryIconName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::newRow("Face ID") << QStringLiteral("Face ID") << QStringLiteral("faceid");
        QTest::newRow("Optic ID") << QStringLiteral("Optic ID") << QStringLiteral("opticid");
        QTest::newRow("Touch ID") << QStringLiteral("Touch ID") << QStringLiteral("touchid");
        // A name outside the three known ones gets the fingerprint icon.
        QTest::newRow("fingerprint") << QStringLiteral("生物识别") << QStringLiteral("touchid");
    }

    void biometryIconName()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        Session s(false);
        // Changed after the model was built, so the icon must be worked out from the client's
        // current name and not from one remembered at construction.
        s.client->name = name;
        QCOMPARE(s.model().biometryIconName(), icon);
    }
};

QTEST_GUILESS_MAIN(DeviceUnlockTest)
#include "tst_device_unlock.moc"
