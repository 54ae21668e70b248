/*
 * Checks how a copied secret reaches the desktop clipboard and leaves it again, from the clipboard
 * wrapper through the data object that serves the text to the model that clears it. Results are
 * mostly read back through Qt's own clipboard, as another program would see them. That clipboard
 * is shared by the whole process, so it is emptied before each test. Several checks depend on
 * timers or on change notices, and wait with the event loop running.
 */
#include "SessionFixture.h"

#include "platform/SecretMimeData.h"
#include "platform/SystemClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace std::chrono_literals;

// The desktop clipboard under the offscreen platform.
class SystemClipboardTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QGuiApplication::clipboard()->clear(); }

    void aCopyIsPlainTextMarkedSecret() {
        SystemClipboard clipboard;
        // Only the difference counts: a copy must raise the number by exactly one, so that a
        // later, higher number means somebody else changed the clipboard.
        const qint64 before = clipboard.changeCount();
        clipboard.setSecretText(QStringLiteral("s3cret 密码"), std::chrono::minutes(1));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("s3cret 密码"));
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        // The KDE convention that asks clipboard managers not to keep the text in their history.
        QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
        QCOMPARE(clipboard.changeCount(), before + 1);
    }

    void everyOtherChangeRaisesTheCount() {
        SystemClipboard clipboard;
        clipboard.setSecretText(QStringLiteral("ours"), std::chrono::minutes(1));
        const qint64 ours = clipboard.changeCount();
        QGuiApplication::clipboard()->setText(QStringLiteral("someone else"));
        // Retries while events are processed, since notice of a change may arrive after setText()
        // returns.
        QTRY_VERIFY(clipboard.changeCount() > ours);
        const qint64 theirs = clipboard.changeCount();
        clipboard.clear();
        QTRY_VERIFY(clipboard.changeCount() > theirs);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    // What each request for the text gets, in order: the secret, or nothing once withheld or expired.
    void theDataAnswersUntilItEnds_data() {
        QTest::addColumn<bool>("firstReadIsTheDesktops");
        QTest::addColumn<bool>("expireByTime");
        QTest::newRow("ends by time") << false << true;
        QTest::newRow("ends by expire()") << false << false;
        QTest::newRow("the desktop's own first read gets nothing") << true << true;
    }
    void theDataAnswersUntilItEnds() {
        QFETCH(bool, firstReadIsTheDesktops);
        QFETCH(bool, expireByTime);
        const QString secret = QStringLiteral("pa55 密码");
        // The reads up to the expired() check must finish within the 800 ms. Ten minutes keeps the
        // timer out of the row that ends with expire().
        SecretMimeData data(secret, expireByTime ? 800ms : 10min, firstReadIsTheDesktops);
        // Asking for the formats or the hint must not use up the withheld read: in the third row
        // the first request for the text still gets nothing after these.
        QVERIFY(data.hasText());
        QVERIFY(data.formats().contains(QStringLiteral("text/plain;charset=utf-8")));
        QCOMPARE(data.data(SystemClipboard::passwordManagerHintFormat()), QByteArray("secret"));
        // Only one request is withheld; the same format asked for again below gives the secret.
        if (firstReadIsTheDesktops) QCOMPARE(data.data(QStringLiteral("text/plain;charset=utf-8")), QByteArray());
        QCOMPARE(data.text(), secret);
        QCOMPARE(data.data(QStringLiteral("text/plain;charset=utf-8")), secret.toUtf8());
        QCOMPARE(data.data(QStringLiteral("text/plain")), secret.toUtf8());
        QVERIFY(!data.expired());
        if (expireByTime)
            QTRY_VERIFY_WITH_TIMEOUT(data.expired(), 5000);
        else
            data.expire();
        QCOMPARE(data.text(), QString());
        QCOMPARE(data.data(QStringLiteral("text/plain;charset=utf-8")), QByteArray());
        QVERIFY(!data.hasText());
        // The hint outlives the secret, so what is left on the clipboard is still marked but
        // offers no text.
        QCOMPARE(data.formats(), QStringList{SystemClipboard::passwordManagerHintFormat()});
    }

    void theModelClearsItsCopyAfterItsTimeAndOnLock() {
        auto clipboard = std::make_shared<SystemClipboard>();
        SessionHarness h;
        AppModelOptions o = h.options(AppModelDurations{3s, 200ms});
        // Replaced before the model is built from these options, so the model works on the real
        // clipboard.
        o.clipboard = clipboard;
        h.model = std::make_unique<AppModel>(o);
        h.openWith(AppModel::startingContent());

        h.model->copy(QStringLiteral("first"), QStringLiteral("密码"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("first"));
        // The limit of 2 s is shorter than the 3 s duration, so the 200 ms one has to be what
        // clears the copy.
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QString(), 2000);

        h.model->copy(QStringLiteral("second"), QStringLiteral("密码"));
        QGuiApplication::clipboard()->setText(QStringLiteral("someone else"));
        // Twice the 200 ms, so the time for "second" has passed; the model must leave text that it
        // didn't put there.
        QTest::qWait(400);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("someone else"));

        h.model->copy(QStringLiteral("third"), QStringLiteral("密码"));
        h.model->lock(true);
        // Checked without waiting, so lock() has to clear the copy before it returns.
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        h.model.reset();
    }
};

// QClipboard needs a QGuiApplication, which the guiless main doesn't create.
QTEST_MAIN(SystemClipboardTest)
#include "tst_system_clipboard.moc"
