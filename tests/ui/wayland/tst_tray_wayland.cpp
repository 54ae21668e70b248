// The tray icon's click in a Wayland session (sway), where a client knows no pointer position: a left click
// brings the vault window forward instead of opening the menu as a plain window somewhere on the screen; the
// menu stays the tray's context menu.
#include "AppFixture.h"

#include "app/OrvessaApplication.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

class TrayWayland : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland")); }

    void aLeftClickBringsTheVaultWindowForward_data()
    {
        QTest::addColumn<bool>("windowOpenBefore");
        QTest::newRow("no window open") << false;
        QTest::newRow("the window open behind another") << true;
    }
    void aLeftClickBringsTheVaultWindowForward()
    {
        QFETCH(bool, windowOpenBefore);
        AppFixture fixture;
        QVERIFY(fixture.createVault(kPassword));
        OrvessaApplication app(std::move(fixture.model));
        QCOMPARE(app.trayIcon()->contextMenu(), app.trayMenu());
        if (windowOpenBefore) {
            QWidget* main = app.windows().open(QStringLiteral("main"));
            QVERIFY(QTest::qWaitForWindowExposed(main, 20000));
        }
        QWidget other;
        other.setWindowTitle(QStringLiteral("Other"));
        other.resize(300, 200);
        other.show();
        QVERIFY(QTest::qWaitForWindowActive(&other, 20000));

        emit app.trayIcon()->activated(QSystemTrayIcon::Trigger);
        QWidget* main = app.windows().window(QStringLiteral("main"));
        QVERIFY(main);
        QVERIFY(QTest::qWaitForWindowExposed(main, 20000));
        QTRY_VERIFY_WITH_TIMEOUT(main->isActiveWindow(), 20000);
        QVERIFY(!app.trayMenu()->isVisible());
        QVERIFY(!QApplication::activePopupWidget());
        app.windows().closeAll();
    }

    void otherClicksOpenNothing_data()
    {
        QTest::addColumn<int>("reason");
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick);
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick);
    }
    void otherClicksOpenNothing()
    {
        QFETCH(int, reason);
        AppFixture fixture;
        QVERIFY(fixture.createVault(kPassword));
        OrvessaApplication app(std::move(fixture.model));
        emit app.trayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
        QTest::qWait(300);
        QVERIFY(!app.windows().window(QStringLiteral("main")));
        QVERIFY(!app.trayMenu()->isVisible());
    }
};

QTEST_MAIN(TrayWayland)
#include "tst_tray_wayland.moc"
