#include "KeyringTool.h"
#include "MockFprintd.h"
#include "platform/SystemBiometricClient.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// The client against the real gnome-keyring and the fprintd stand-in, both on the private session bus.
class SystemBiometricClientTest : public QObject {
    Q_OBJECT

private:
    MockFprintd m_fprintd;
    const QStringList m_finger{QStringLiteral("right-index-finger")};
    // Written in lower case, so that the upper-case account string in the lookups shows the
    // conversion.
    const QUuid m_vault = QUuid(QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"));
    const QUuid m_otherVault = QUuid(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    // Opens the same service as the client, so a test can inspect or clear the items without a
    // fingerprint prompt.
    const SecretStore m_store{SystemBiometricClient::defaultService};

    static QByteArray key(char seed) { return QByteArray(32, seed); }

    // Runs the coroutine to its end and turns its result into an Outcome. waitFor() spins an event
    // loop meanwhile, so D-Bus replies and timers set before the call are still handled.
    Outcome<Done> enable(SystemBiometricClient& client, const QByteArray& key, const QUuid& vault)
    {
        return outcomeOf(QCoro::waitFor(client.enable(key, vault)));
    }
    Outcome<QByteArray> load(SystemBiometricClient& client, const QUuid& vault)
    {
        return outcomeOf(QCoro::waitFor(client.loadKey(vault)));
    }

private slots:
    void initTestCase() { QVERIFY(m_fprintd.start()); }

    void init()
    {
        QCOMPARE(m_store.remove(std::nullopt), SecretStore::success);
        // One enrolled finger and a matching verification are the default; a test that needs
        // anything else calls setState() again.
        QVERIFY(m_fprintd.setState(true, m_finger, {"verify-match"}));
    }

    void biometryName() { QCOMPARE(SystemBiometricClient().biometryName(), QStringLiteral("生物识别")); }

    void unavailableReason_data()
    {
        QTest::addColumn<bool>("device");
        QTest::addColumn<QStringList>("fingers");
        QTest::addColumn<QString>("reason");
        QTest::newRow("enrolled") << true << QStringList{"left-thumb"} << QString();
        QTest::newRow("nothing enrolled") << true << QStringList{} << QStringLiteral("请先在系统设置中录入指纹。");
        QTest::newRow("no reader") << false << QStringList{"left-thumb"}
                                   << QStringLiteral("此设备当前不能使用指纹，可继续使用主密码。");
    }

    void unavailableReason()
    {
        QFETCH(bool, device);
        QFETCH(QStringList, fingers);
        QFETCH(QString, reason);
        QVERIFY(m_fprintd.setState(device, fingers, {"verify-match"}));
        const auto found = SystemBiometricClient().unavailableReason();
        QCOMPARE(found.value_or(QString()), reason);
        // QString compares null equal to empty, so the line above would also accept a reason that
        // is present but empty. Checking has_value() against the null marker of the "enrolled" row
        // rules that out.
        QCOMPARE(found.has_value(), !reason.isNull());
    }

    void unavailableWithoutFprintd()
    {
        FingerprintAuthenticator missing(QDBusConnection::systemBus(), QStringLiteral("net.example.NoFprint"));
        SystemBiometricClient client(SystemBiometricClient::defaultService, &missing);
        QCOMPARE(client.unavailableReason().value_or(QString()),
                 QStringLiteral("此设备当前不能使用指纹，可继续使用主密码。"));
    }

    void enableThenLoad()
    {
        SystemBiometricClient client;
        QSignalSpy prompts(client.authenticator(), &FingerprintAuthenticator::promptStarted);
        QVERIFY(enable(client, key('k'), m_vault).value);
        // The item: this service, the vault id in upper case as the account.
        QCOMPARE(m_store.lookup(QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")).secret, key('k'));

        const auto loaded = load(client, m_vault);
        QVERIFY(loaded.value);
        QCOMPARE(*loaded.value, key('k'));
        QCOMPARE(prompts.size(), 2);
        QCOMPARE(prompts.at(0).at(0).toString(), QStringLiteral("启用Orvessa生物识别解锁"));
        QCOMPARE(prompts.at(1).at(0).toString(), QStringLiteral("解锁Orvessa密码库"));
        // One verification each for enable and load: storing the key asks for a finger just as
        // reading it does.
        QCOMPARE(m_fprintd.calls("VerifyStart"), 2);
    }

    void enableTwiceKeepsOneItem()
    {
        SystemBiometricClient client;
        QVERIFY(enable(client, key('1'), m_vault).value);
        QVERIFY(enable(client, key('2'), m_vault).value);
        QCOMPARE(*load(client, m_vault).value, key('2'));
        QCOMPARE(keyringItemCount(SystemBiometricClient::defaultService), 1);
    }

    void enableWithoutEnrolledFingerFailsBeforeAnyPrompt()
    {
        QVERIFY(m_fprintd.setState(true, {}, {"verify-match"}));
        SystemBiometricClient client;
        const auto outcome = enable(client, key('k'), m_vault);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->domain, QStringLiteral("OrvessaBiometrics"));
        QCOMPARE(outcome.error->code, 1);
        QCOMPARE(outcome.error->message, QStringLiteral("请先在系统设置中录入指纹。"));
        // No Claim means the reader was never taken, so the failure came from the enrolment check
        // and not from a prompt.
        QCOMPARE(m_fprintd.calls("Claim"), 0);
        QCOMPARE(m_store.lookup(QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")).status,
                 SecretStore::itemNotFound);
    }

    void failedPromptStoresNothing_data()
    {
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("cancellation");
        QTest::newRow("no match") << QStringList{"verify-no-match"} << false << false;
        QTest::newRow("user cancel") << QStringList{""} << true << true;
    }

    void failedPromptStoresNothing()
    {
        QFETCH(QStringList, outcomes);
        QFETCH(bool, cancel);
        QFETCH(bool, cancellation);
        SystemBiometricClient client;
        // Key 'o' goes in first, so the failed second enable has something it could wrongly
        // overwrite or delete.
        QVERIFY(enable(client, key('o'), m_vault).value);
        QVERIFY(m_fprintd.setState(true, m_finger, outcomes));
        // The cancel has to be scheduled before enable(), which blocks here until it finishes; the
        // timer fires in the event loop that waitFor() runs.
        if (cancel)
            QTimer::singleShot(300, client.authenticator(), &FingerprintAuthenticator::cancel);
        const auto outcome = enable(client, key('n'), m_vault);
        QVERIFY(outcome.error);
        QCOMPARE(client.isCancellation(*outcome.error), cancellation);
        QCOMPARE(outcome.error->domain, FingerprintAuthenticator::errorDomain);
        // The earlier key is left as it was.
        QCOMPARE(m_store.lookup(QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")).secret.size(), 32);
        // Back to a matching verification with the same finger list, so the key can still be found
        // and load() can show that it is 'o' and not 'n'.
        QVERIFY(m_fprintd.setState(true, m_finger, {"verify-match"}));
        QCOMPARE(*load(client, m_vault).value, key('o'));
    }

    void loadWithoutItem()
    {
        SystemBiometricClient client;
        const auto outcome = load(client, m_vault);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->domain, QStringLiteral("OrvessaBiometrics"));
        QCOMPARE(outcome.error->code, int(SecretStore::itemNotFound));
        QCOMPARE(outcome.error->message,
                 QStringLiteral("设备解锁凭据已失效或认证未完成。请使用主密码解锁，并在设置中重新开启生物识别。"));
        QVERIFY(!client.isCancellation(*outcome.error));
    }

    void loadAfterEnrolledFingersChanged()
    {
        SystemBiometricClient client;
        QVERIFY(enable(client, key('k'), m_vault).value);
        // Adding left-thumb changes the enrolled set. A matching verification must still not
        // release a key that was saved under the old set.
        QVERIFY(m_fprintd.setState(true, {"left-thumb", "right-index-finger"}, {"verify-match"}));
        const auto outcome = load(client, m_vault);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->domain, QStringLiteral("OrvessaBiometrics"));
        QCOMPARE(outcome.error->code, int(SecretStore::itemNotFound));
        // The stale key is gone for good, also for the old set of fingers.
        QVERIFY(m_fprintd.setState(true, m_finger, {"verify-match"}));
        QCOMPARE(load(client, m_vault).error->code, int(SecretStore::itemNotFound));
    }

    void loadWithFailedPrompt()
    {
        SystemBiometricClient client;
        QVERIFY(enable(client, key('k'), m_vault).value);
        QVERIFY(m_fprintd.setState(true, m_finger, {"verify-no-match"}));
        const auto outcome = load(client, m_vault);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->domain, FingerprintAuthenticator::errorDomain);
        QCOMPARE(outcome.error->code, int(FingerprintAuthenticator::authenticationFailed));
        QVERIFY(!client.isCancellation(*outcome.error));
    }

    void loadWithoutEnrolledFinger()
    {
        SystemBiometricClient client;
        QVERIFY(enable(client, key('k'), m_vault).value);
        QVERIFY(m_fprintd.setState(true, {}, {"verify-match"}));
        const auto outcome = load(client, m_vault);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->code, 1);
        QCOMPARE(outcome.error->message, QStringLiteral("请先在系统设置中录入指纹。"));
        // The enable above already ran a verification, so 0 also depends on setState() restarting
        // the call counts. The load itself must stop at the enrolment check.
        QCOMPARE(m_fprintd.calls("VerifyStart"), 0);
    }

    void removeKeyOfOneVault()
    {
        SystemBiometricClient client;
        QVERIFY(enable(client, key('a'), m_vault).value);
        QVERIFY(enable(client, key('b'), m_otherVault).value);
        // No waitForStore() follows: a load on the same client has to see the removal even though
        // that runs in the background.
        client.removeKey(m_vault);
        QCOMPARE(load(client, m_vault).error->code, int(SecretStore::itemNotFound));
        QCOMPARE(*load(client, m_otherVault).value, key('b'));
    }

    void removeKeyOfEveryVault()
    {
        // A different service in the same keyring, to show that removing every vault stops at the
        // client's own service. init() does not clear it, so the test does so itself at the end.
        const SecretStore otherService(QStringLiteral("cn.corvane.orvessa.test.other"));
        QCOMPARE(otherService.store(QStringLiteral("X"), key('x'), QStringLiteral("x")), SecretStore::success);
        SystemBiometricClient client;
        QVERIFY(enable(client, key('a'), m_vault).value);
        QVERIFY(enable(client, key('b'), m_otherVault).value);
        QCOMPARE(keyringItemCount(SystemBiometricClient::defaultService), 2);
        client.removeKey(std::nullopt);
        // keyringItemCount() and m_store look at the keyring without going through the client, so
        // the background removal must be finished first.
        client.waitForStore();
        QCOMPARE(keyringItemCount(SystemBiometricClient::defaultService), 0);
        QCOMPARE(m_store.lookup(QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")).status,
                 SecretStore::itemNotFound);
        QCOMPARE(m_store.lookup(QStringLiteral("11111111-2222-3333-4444-555555555555")).status,
                 SecretStore::itemNotFound);
        QCOMPARE(otherService.lookup(QStringLiteral("X")).secret, key('x'));
        QCOMPARE(otherService.remove(std::nullopt), SecretStore::success);
    }

    void removeThenEnableKeepsTheNewKey()
    {
        // The removal runs in the background; an enable right after it must not lose its key to it.
        SystemBiometricClient client;
        QVERIFY(enable(client, key('a'), m_vault).value);
        client.removeKey(std::nullopt);
        // If the removal took effect after this store it would delete 'b' as well, because it
        // names no vault. The two must therefore act in call order.
        QVERIFY(enable(client, key('b'), m_vault).value);
        QCOMPARE(*load(client, m_vault).value, key('b'));
    }

    // Domain and code decide together: -2 counts as a cancellation under the fingerprint domain,
    // but not under OrvessaBiometrics.
    void isCancellation_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("cancellation");
        const QString fingerprint = FingerprintAuthenticator::errorDomain;
        QTest::newRow("user cancel") << fingerprint << -2 << true;
        QTest::newRow("system cancel (time-out)") << fingerprint << -4 << true;
        QTest::newRow("application cancel") << fingerprint << -9 << true;
        QTest::newRow("failed match") << fingerprint << -1 << false;
        QTest::newRow("not enrolled") << fingerprint << -7 << false;
        QTest::newRow("client error with a cancel code") << QStringLiteral("OrvessaBiometrics") << -2 << false;
        QTest::newRow("client error") << QStringLiteral("OrvessaBiometrics") << 1 << false;
    }

    void isCancellation()
    {
        QFETCH(QString, domain);
        QFETCH(int, code);
        QFETCH(bool, cancellation);
        QCOMPARE(SystemBiometricClient().isCancellation(BiometricError{domain, code, QStringLiteral("x")}),
                 cancellation);
    }
};

QTEST_GUILESS_MAIN(SystemBiometricClientTest)
#include "tst_system_biometric_client.moc"
