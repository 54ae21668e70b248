// The copy feedback in a Wayland session (sway), where a window of ours would take the keyboard: the desktop's
// notification service shows it, transient, for the feedback's time, a second copy replacing the first; no
// window of the application shows.
#include "../../quickaccess/QuickAccessFixture.h"
#include "NotificationServer.h"

#include <QApplication>
#include <QDBusArgument>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Qt also lists top-level widgets that are hidden, hence the test for visibility. It covers this
// process's widgets and needs no answer from the compositor.
bool anyWindowShown()
{
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) return true;
    return false;
}

// The other durations keep their defaults.
QuickAccessDurations feedbackFor(std::chrono::milliseconds feedback)
{
    QuickAccessDurations durations;
    durations.feedback = feedback;
    return durations;
}

// The quick-access panel on a vault with one login, its copy feedback shown by the desktop's notification service
// for the time given.
struct NotifyingPanel : QuickAccessFixture {
    const VaultItem item =
        makeItem(QStringLiteral("GitHub"), ItemKind::login, QStringLiteral("octo"), QStringLiteral("s3cret"));

    // The item is initialised before this body runs, so it can go straight into the content that
    // opens. The same durations go to the base fixture and to the controller made here.
    explicit NotifyingPanel(std::chrono::milliseconds feedback)
        : QuickAccessFixture(feedbackFor(feedback))
    {
        notification = std::make_shared<DesktopNotification>();
        makeController(feedbackFor(feedback));
        start();
        open(contentWith({item}));
    }
};

} // namespace

// One notification server serves all tests and its list of calls keeps growing, so a test notes
// the list's size first and looks at what comes from that index on.
class CopyFeedbackWayland : public QObject {
    Q_OBJECT

    std::unique_ptr<NotificationServer> server;

    // Adds each comparison as 0 or 1: for Notify, CloseNotification, Notify the result is 2.
    qsizetype notifiesSince(qsizetype from) const
    {
        qsizetype n = 0;
        for (const NotificationServer::Call& call : server->calls().mid(from))
            n += call.member == QLatin1String("Notify");
        return n;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        server = std::make_unique<NotificationServer>();
        QVERIFY(server->started());
    }
    void cleanupTestCase() { server.reset(); }

    void aCopyShowsATransientNotificationForItsTime_data()
    {
        // The 30 seconds in the texts are the time until the clipboard is cleared, not the
        // notification's own time, which the test sets to 1300 ms.
        QTest::addColumn<bool>("password");
        QTest::addColumn<QString>("text");
        QTest::newRow("password") << true << QStringLiteral("已复制密码 · 30 秒后清除");
        QTest::newRow("account") << false << QStringLiteral("已复制账号 · 30 秒后清除");
    }
    void aCopyShowsATransientNotificationForItsTime()
    {
        QFETCH(bool, password);
        QFETCH(QString, text);
        const qsizetype before = server->calls().size();
        NotifyingPanel f(1300ms);
        const VaultItem& item = f.item;
        f.controller->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.controller->panel(), 20000));

        f.controller->copy(item.id, password);
        QCOMPARE(f.clipboardText(), password ? QStringLiteral("s3cret") : QStringLiteral("octo"));
        QVERIFY(!f.controller->feedbackPanel());
        // Checked before events are processed again, so the panel has to be hidden by the time
        // copy() returns.
        QVERIFY(!anyWindowShown());
        // The call travels over D-Bus and is seen here once the event loop has run.
        QTRY_VERIFY_WITH_TIMEOUT(server->calls().size() > before, 10000);
        const NotificationServer::Call notify = server->calls().at(before);
        QCOMPARE(notify.member, QStringLiteral("Notify"));
        // The arguments of Notify by position: 0 is the application's name, 1 the id to replace, 3
        // the summary, 6 the hints and 7 the time to expire in milliseconds.
        QCOMPARE(notify.arguments.at(0).toString(), QStringLiteral("Orvessa"));
        QCOMPARE(notify.arguments.at(3).toString(), text);
        // A map arrives from D-Bus still marshalled, so it is unpacked with qdbus_cast instead of
        // being read as a plain variant.
        const QVariantMap hints = qdbus_cast<QVariantMap>(notify.arguments.at(6));
        QCOMPARE(hints.value(QStringLiteral("transient")), QVariant(true));
        QCOMPARE(notify.arguments.at(7).toInt(), 1300);

        // Gone after its time: closed by its id, and still no window of ours.
        QTRY_VERIFY_WITH_TIMEOUT(!server->calls(QStringLiteral("CloseNotification")).isEmpty() &&
                                     server->calls().size() > before + 1,
                                 10000);
        // The close must come directly after the Notify; a second Notify in between would fail the
        // next check.
        const NotificationServer::Call close = server->calls().at(before + 1);
        QCOMPARE(close.member, QStringLiteral("CloseNotification"));
        // Zero is no valid notification id, so a close that carries it would not have used the
        // service's answer.
        QVERIFY(close.arguments.at(0).toUInt() != 0);
        QVERIFY(!anyWindowShown());
    }

    void aLaterCopyReplacesTheLastNotificationAndALockClosesIt()
    {
        const qsizetype before = server->calls().size();
        NotifyingPanel f(10min); // nothing closes by itself here
        const VaultItem& item = f.item;
        QList<uint> ids;
        // The password goes first and the account second, which lets the text of the last Notify
        // tell the two copies apart.
        for (bool password : {true, false}) {
            f.controller->show(); // opening the panel takes the last feedback away
            QVERIFY(QTest::qWaitForWindowExposed(f.controller->panel(), 20000));
            f.controller->copy(item.id, password);
            // Answered: the id is the service's.
            QTRY_COMPARE_WITH_TIMEOUT(notifiesSince(before), ids.size() + 1, 10000);
            // The server counts a Notify when it arrives, but the id comes back with the reply.
            // Reading it without this wait could put 0 into the list.
            QTRY_VERIFY_WITH_TIMEOUT(f.notification->id() != 0, 10000);
            ids.append(f.notification->id());
        }
        // If the service gives the first notification id 5, the calls are Notify replacing 0,
        // CloseNotification of 5 from the second show(), and Notify replacing 5. The old id is
        // still passed on although that notification was closed.
        const QList<NotificationServer::Call> calls = server->calls().mid(before);
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls.at(0).member, QStringLiteral("Notify"));
        // Replacing 0 asks the service for a new notification.
        QCOMPARE(calls.at(0).arguments.at(1).toUInt(), 0u);
        QCOMPARE(calls.at(1).member, QStringLiteral("CloseNotification"));
        QCOMPARE(calls.at(1).arguments.at(0).toUInt(), ids.at(0));
        QCOMPARE(calls.at(2).member, QStringLiteral("Notify"));
        QCOMPARE(calls.at(2).arguments.at(1).toUInt(), ids.at(0)); // in place of the last one
        QCOMPARE(calls.at(2).arguments.at(3).toString(), QStringLiteral("已复制账号 · 30 秒后清除"));

        f.model->lock(true);
        // The three calls above and one close make four. With a feedback time of ten minutes, that
        // close comes from the lock and not from the timer.
        QTRY_COMPARE_WITH_TIMEOUT(server->calls().size(), before + 4, 10000);
        QCOMPARE(server->calls().at(before + 3).member, QStringLiteral("CloseNotification"));
        QCOMPARE(server->calls().at(before + 3).arguments.at(0).toUInt(), ids.at(1));
        QVERIFY(!anyWindowShown());
    }
};

QTEST_MAIN(CopyFeedbackWayland)
#include "tst_copy_feedback_wayland.moc"
