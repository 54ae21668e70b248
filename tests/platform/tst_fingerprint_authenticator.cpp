/*
 * Tests the fingerprint prompt against a mock fprintd on the private bus. A test scripts the
 * reader through setState(), then creates a FingerprintAuthenticator and runs verify(). It checks
 * the result and also the calls the mock logged, since a reader left claimed would be of no use to
 * other programs. Tests that must act during a prompt hold the task themselves and wait for it
 * later.
 */
#include "MockFprintd.h"
#include "platform/FingerprintAuthenticator.h"

#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using Availability = FingerprintAuthenticator::Availability;

class FingerprintAuthenticatorTest : public QObject {
    Q_OBJECT

private:
    // One mock process serves all tests. Its script and its call counts carry over from test to
    // test, so a test that depends on them has to call setState() first.
    MockFprintd m_fprintd;

    // Blocks in a nested event loop until the verification ends, then turns the optional error
    // into an Outcome: no error becomes a value. It cannot be used where the test has to cancel or
    // destroy something midway.
    Outcome<Done> verify(FingerprintAuthenticator& authenticator, const QString& reason = QStringLiteral("测试"))
    {
        return outcomeOf(QCoro::waitFor(authenticator.verify(reason)));
    }

private slots:
    // When this fails, Qt Test runs none of the test functions, so they need not check that the
    // mock is there.
    void initTestCase() { QVERIFY(m_fprintd.start()); }

    void state_data()
    {
        QTest::addColumn<bool>("device");
        QTest::addColumn<QStringList>("fingers");
        QTest::addColumn<Availability>("availability");
        QTest::addColumn<QStringList>("reported");

        // The fingers are given in one order and expected in another: the report is sorted by
        // name, so left-thumb comes before right-index-finger.
        QTest::newRow("enrolled") << true << QStringList{"right-index-finger", "left-thumb"} << Availability::available
                                  << QStringList{"left-thumb", "right-index-finger"};
        QTest::newRow("nothing enrolled") << true << QStringList{} << Availability::notEnrolled << QStringList{};
        // A finger is scripted although there is no reader; it must not be reported.
        QTest::newRow("no reader") << false << QStringList{"right-index-finger"} << Availability::noDevice
                                   << QStringList{};
    }

    void state()
    {
        QFETCH(bool, device);
        QFETCH(QStringList, fingers);
        QFETCH(Availability, availability);
        QFETCH(QStringList, reported);
        QVERIFY(m_fprintd.setState(device, fingers, {"verify-match"}));
        FingerprintAuthenticator authenticator;
        const auto state = authenticator.state();
        QCOMPARE(state.availability, availability);
        QCOMPARE(state.enrolledFingers, reported);
    }

    void stateWithoutService()
    {
        // Nothing owns this name on the bus, so the missing service is tested while the mock keeps
        // running.
        FingerprintAuthenticator authenticator(QDBusConnection::systemBus(), QStringLiteral("net.example.NoFprint"));
        QCOMPARE(authenticator.state().availability, Availability::noService);
        const auto outcome = verify(authenticator);
        QVERIFY(outcome.error);
        // state() tells a missing service from a missing reader, but verify() reports notAvailable
        // for both.
        QCOMPARE(outcome.error->code, int(FingerprintAuthenticator::notAvailable));
    }

    void verifyOutcome_data()
    {
        // An entry of outcomes is what one attempt yields, and a plus sign joins statuses that
        // follow each other within it. So verify-retry-scan+verify-match needs one VerifyStart,
        // while verify-no-match followed by verify-match as two entries needs two.
        QTest::addColumn<bool>("device");
        QTest::addColumn<QStringList>("fingers");
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<int>("code"); // 0: success
        QTest::addColumn<int>("starts");

        const QStringList finger{"right-index-finger"};
        QTest::newRow("match") << true << finger << QStringList{"verify-match"} << 0 << 1;
        QTest::newRow("match after a retry scan") << true << finger << QStringList{"verify-retry-scan+verify-match"}
                                                  << 0 << 1;
        QTest::newRow("second attempt matches") << true << finger << QStringList{"verify-no-match", "verify-match"}
                                                << 0 << 2;
        // The single entry stands for all three attempts. After the third failed match the
        // authenticator gives up, so there is no fourth start.
        QTest::newRow("no match three times")
            << true << finger << QStringList{"verify-no-match"} << int(FingerprintAuthenticator::authenticationFailed)
            << 3;
        // Only a plain mismatch is tried again; a lost reader or an unknown error ends the
        // verification after one start.
        QTest::newRow("reader disconnected") << true << finger << QStringList{"verify-disconnected"}
                                             << int(FingerprintAuthenticator::notAvailable) << 1;
        QTest::newRow("unknown error") << true << finger << QStringList{"verify-unknown-error"}
                                       << int(FingerprintAuthenticator::authenticationFailed) << 1;
        // The scripted match must not be reached: without an enrolled finger the reader is never
        // started.
        QTest::newRow("nothing enrolled") << true << QStringList{} << QStringList{"verify-match"}
                                          << int(FingerprintAuthenticator::notEnrolled) << 0;
        QTest::newRow("no reader") << false << finger << QStringList{"verify-match"}
                                   << int(FingerprintAuthenticator::notAvailable) << 0;
    }

    void verifyOutcome()
    {
        QFETCH(bool, device);
        QFETCH(QStringList, fingers);
        QFETCH(QStringList, outcomes);
        QFETCH(int, code);
        QFETCH(int, starts);
        QVERIFY(m_fprintd.setState(device, fingers, outcomes));
        FingerprintAuthenticator authenticator;
        // The spies are connected before verify() runs, as the prompt may be announced before the
        // call returns.
        QSignalSpy started(&authenticator, &FingerprintAuthenticator::promptStarted);
        QSignalSpy finished(&authenticator, &FingerprintAuthenticator::promptFinished);

        const auto outcome = verify(authenticator, QStringLiteral("解锁Orvessa密码库"));
        if (code == 0) {
            QVERIFY2(outcome.value, outcome.error ? qPrintable(outcome.error->message) : "failed");
        } else {
            QVERIFY(outcome.error);
            QCOMPARE(outcome.error->domain, FingerprintAuthenticator::errorDomain);
            QCOMPARE(outcome.error->code, code);
            QVERIFY(!outcome.error->message.isEmpty());
        }
        // Every start needs its stop, on success and on failure alike: three mismatches must give
        // 3 and 3.
        QCOMPARE(m_fprintd.calls("VerifyStart"), starts);
        QCOMPARE(m_fprintd.calls("VerifyStop"), starts);
        // Compared with each other and not with a fixed number, because a row that fails early may
        // never claim the reader.
        QCOMPARE(m_fprintd.calls("Release"), m_fprintd.calls("Claim"));
        QVERIFY(!m_fprintd.claimed());
        // The prompt is announced once for the whole verification, not once per attempt, and also
        // in rows where the reader is never started.
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.at(0).at(0).toString(), QStringLiteral("解锁Orvessa密码库"));
        QCOMPARE(finished.size(), 1);
        QVERIFY(!authenticator.verifying());
    }

    void retryScanIsShownAsProgress()
    {
        // Both statuses belong to one attempt, so the short swipe is only a message to the user
        // and the match still succeeds.
        QVERIFY(m_fprintd.setState(true, {"right-thumb"}, {"verify-swipe-too-short+verify-match"}));
        FingerprintAuthenticator authenticator;
        QSignalSpy messages(&authenticator, &FingerprintAuthenticator::promptMessage);
        QVERIFY(verify(authenticator).value);
        QStringList texts;
        for (const auto& message : messages) texts << message.at(0).toString();
        // Looks for the text among all messages, since the prompt may show others as well.
        QVERIFY(texts.contains(QStringLiteral("滑动太短，请再试一次。")));
    }

    void userCancelReleasesTheReader()
    {
        QVERIFY(m_fprintd.setState(true, {"right-index-finger"}, {""}));
        FingerprintAuthenticator authenticator;
        // The task is kept and not awaited yet, because the test has to call cancel() while the
        // verification is still under way.
        auto task = authenticator.verify(QStringLiteral("测试"));
        // The reader waits for a finger; the user cancels.
        QTRY_COMPARE(m_fprintd.calls("VerifyStart"), 1);
        QVERIFY(authenticator.verifying());
        authenticator.cancel();
        const auto outcome = outcomeOf(QCoro::waitFor(std::move(task)));
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->code, int(FingerprintAuthenticator::userCancel));
        // Cancelling has to undo both steps in the reader, stopping the scan and giving up the
        // claim.
        QCOMPARE(m_fprintd.calls("VerifyStop"), 1);
        QCOMPARE(m_fprintd.calls("Release"), 1);
        QVERIFY(!m_fprintd.claimed());
    }

    void cancelBeforeTheReaderIsClaimed()
    {
        // The reader would match at once, so a cancel that came too late would show as a success.
        QVERIFY(m_fprintd.setState(true, {"right-index-finger"}, {"verify-match"}));
        FingerprintAuthenticator authenticator;
        // The user cancels as soon as the prompt shows, before fprintd has answered anything.
        connect(&authenticator, &FingerprintAuthenticator::promptStarted, &authenticator,
                &FingerprintAuthenticator::cancel);
        const auto outcome = verify(authenticator);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->code, int(FingerprintAuthenticator::userCancel));
        QCOMPARE(m_fprintd.calls("Claim"), 0);
        QCOMPARE(m_fprintd.calls("VerifyStart"), 0);
        QVERIFY(!m_fprintd.claimed());
    }

    void destroyedWhileVerifyingIsAnApplicationCancel()
    {
        QVERIFY(m_fprintd.setState(true, {"right-index-finger"}, {""}));
        // Held by pointer so that the test can destroy it in the middle of a verification.
        auto authenticator = std::make_unique<FingerprintAuthenticator>();
        auto task = authenticator->verify(QStringLiteral("测试"));
        QTRY_COMPARE(m_fprintd.calls("VerifyStart"), 1);
        authenticator.reset();
        // The task outlives its authenticator, so it must still finish with a result and may not
        // touch the destroyed object.
        const auto outcome = outcomeOf(QCoro::waitFor(std::move(task)));
        QVERIFY(outcome.error);
        // The code differs from userCancel, so a caller can tell that the program and not the user
        // ended the prompt.
        QCOMPARE(outcome.error->code, int(FingerprintAuthenticator::appCancel));
        QCOMPARE(m_fprintd.calls("Release"), 1);
        QVERIFY(!m_fprintd.claimed());
    }

    void timeoutIsASystemCancel()
    {
        QVERIFY(m_fprintd.setState(true, {"right-index-finger"}, {""}));
        FingerprintAuthenticator authenticator;
        // Set before verify(), and short enough to keep the test quick. The blocking helper works
        // here because its event loop lets the timer fire.
        authenticator.setTimeout(std::chrono::milliseconds(400));
        const auto outcome = verify(authenticator);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->code, int(FingerprintAuthenticator::systemCancel));
        QCOMPARE(m_fprintd.calls("Release"), 1);
        QVERIFY(!m_fprintd.claimed());
    }

    void readerInUseByAnotherProgram()
    {
        QVERIFY(m_fprintd.setState(true, {"right-index-finger"}, {"verify-match"}));
        // Another client holds the reader.
        auto claim = QDBusMessage::createMethodCall("net.reactivated.Fprint", "/net/reactivated/Fprint/Device/0",
                                                    "net.reactivated.Fprint.Device", "Claim");
        claim << QString();
        // The claim has to succeed, or the refusal expected below would not be caused by a busy
        // reader.
        QCOMPARE(QDBusConnection::systemBus().call(claim).type(), QDBusMessage::ReplyMessage);
        FingerprintAuthenticator authenticator;
        const auto outcome = verify(authenticator);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->code, int(FingerprintAuthenticator::notAvailable));
        QCOMPARE(outcome.error->message, QStringLiteral("指纹设备正被其他程序使用，请稍后再试。"));
        QCOMPARE(m_fprintd.calls("VerifyStart"), 0);
        // The authenticator never got the reader, so it must not release the claim that someone
        // else holds.
        QCOMPARE(m_fprintd.calls("Release"), 0);
    }

    void secondVerificationWhileOneRuns()
    {
        QVERIFY(m_fprintd.setState(true, {"right-index-finger"}, {""}));
        FingerprintAuthenticator authenticator;
        auto first = authenticator.verify(QStringLiteral("一"));
        // Asked of the same object while the first prompt is open; it is turned down and not
        // queued, or this wait would not end before the cancel below.
        const auto second = verify(authenticator);
        QVERIFY(second.error);
        QCOMPARE(second.error->code, int(FingerprintAuthenticator::notAvailable));
        authenticator.cancel();
        const auto outcome = outcomeOf(QCoro::waitFor(std::move(first)));
        // The first verification ends by the user's cancel, so the refused second one has not
        // ended or replaced it.
        QCOMPARE(outcome.error->code, int(FingerprintAuthenticator::userCancel));
    }
};

QTEST_GUILESS_MAIN(FingerprintAuthenticatorTest)
#include "tst_fingerprint_authenticator.moc"
