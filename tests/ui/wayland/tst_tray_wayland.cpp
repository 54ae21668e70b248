// The tray icon in a Wayland session (sway), where a client knows no pointer position. The icon registers with
// the tray host of the test (a StatusNotifierWatcher on the test's private bus), and the click comes through the
// icon's StatusNotifierItem, as from Plasma's panel: a left click brings the vault window forward instead of opening
// the menu as a plain window somewhere on the screen; the menu stays the tray's context menu.
#include "AppFixture.h"
#include "DBusMock.h"

#include "app/OrvessaApplication.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDialog>
#include <QPointer>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

namespace {

// The items the host knows, by service name.
QStringList registeredItems()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return qdbus_cast<QStringList>(reply.arguments().constFirst().value<QDBusVariant>().variant());
}

} // namespace

class TrayWayland : public QObject {
    Q_OBJECT

    DBusMock host{DBusMock::Bus::session, QStringLiteral(ORVESSA_SUPPORT "/status_notifier_watcher_template.py"),
                  QStringLiteral("org.kde.StatusNotifierWatcher")};

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        // Before the first tray icon: Qt looks for a tray host once.
        QVERIFY(host.start());
        QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    }
    void cleanupTestCase() { host.stop(); }

    void aClickOnTheIcon_data()
    {
        QTest::addColumn<QString>("click");
        QTest::addColumn<bool>("windowOpenBefore");
        QTest::addColumn<bool>("opensTheVault");
        QTest::addColumn<bool>("sheetOpen");
        QTest::newRow("left click, no window open") << QStringLiteral("Activate") << false << true << false;
        QTest::newRow("left click, the window behind another") << QStringLiteral("Activate") << true << true << false;
        QTest::newRow("left click, the window with a sheet behind another")
            << QStringLiteral("Activate") << true << true << true;
        QTest::newRow("middle click") << QStringLiteral("SecondaryActivate") << false << false << false;
    }
    void aClickOnTheIcon()
    {
        QFETCH(QString, click);
        QFETCH(bool, windowOpenBefore);
        QFETCH(bool, opensTheVault);
        QFETCH(bool, sheetOpen);
        AppFixture fixture;
        QVERIFY(fixture.createVault(kPassword));
        OrvessaApplication app(std::move(fixture.model));
        QCOMPARE(app.trayIcon()->contextMenu(), app.trayMenu());
        const qsizetype registered = registeredItems().size();
        app.trayIcon()->show();
        QTRY_COMPARE_WITH_TIMEOUT(registeredItems().size(), registered + 1, 20000);
        const QString item = registeredItems().constLast();
        if (windowOpenBefore) {
            QWidget* main = app.windows().open(QStringLiteral("main"));
            QVERIFY(QTest::qWaitForWindowExposed(main, 20000));
        }
        QPointer<QDialog> sheet;
        if (sheetOpen) {
            sheet = new QDialog(app.windows().window(QStringLiteral("main")));
            sheet->setWindowModality(Qt::WindowModal);
            sheet->resize(200, 100);
            sheet->open();
            QVERIFY(QTest::qWaitForWindowExposed(sheet, 20000));
        }
        QWidget other;
        other.setWindowTitle(QStringLiteral("Other"));
        other.resize(300, 200);
        other.show();
        QTRY_VERIFY_WITH_TIMEOUT(other.isActiveWindow(), 20000);

        // The host does not know where the pointer is either: it passes no position.
        QDBusMessage call = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                           QStringLiteral("org.kde.StatusNotifierItem"), click);
        call << 0 << 0;
        QVERIFY(QDBusConnection::sessionBus().send(call));
        if (opensTheVault) {
            QTRY_VERIFY_WITH_TIMEOUT(app.windows().window(QStringLiteral("main")), 20000);
            QWidget* main = app.windows().window(QStringLiteral("main"));
            QVERIFY(QTest::qWaitForWindowExposed(main, 20000));
            if (sheet) {
                // The sheet the window waits on stays with it, on screen.
                QTest::qWait(500);
                QVERIFY(main->isVisible());
                QVERIFY(sheet->isVisible());
                QVERIFY(QTest::qWaitForWindowExposed(sheet, 20000));
                QCOMPARE(QApplication::activeModalWidget(), sheet.data());
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(main->isActiveWindow(), 20000);
            }
        } else {
            QTest::qWait(500);
            QVERIFY(!app.windows().window(QStringLiteral("main")));
            QVERIFY(other.isActiveWindow());
        }
        QVERIFY(!app.trayMenu()->isVisible());
        QVERIFY(!QApplication::activePopupWidget());
        app.windows().closeAll();
    }
};

QTEST_MAIN(TrayWayland)
#include "tst_tray_wayland.moc"
