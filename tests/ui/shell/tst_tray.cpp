// The tray icon on a real X server: a tray host that starts after the application gets the icon docked, drawn
// in the colour the host asks for, or on the brand's square where the host says nothing about its colours.
#include "TrayHost.h"
#include "XAtom.h"
#include "app/TrayIcon.h"
#include "app/TrayPresence.h"
#include "app/TrayStatus.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// The colour of the most opaque pixel of the icon's image.
QColor strongestPixel(const QIcon& icon)
{
    const QImage image = icon.pixmap(QSize(22, 22)).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > best.alpha()) best = c;
        }
    return best;
}

} // namespace

class Tray : public QObject {
    Q_OBJECT

private slots:
    void aHostThatStartsLaterGetsTheIconInItsColour_data()
    {
        QTest::addColumn<bool>("publishesColours");
        QTest::newRow("dark text on a light panel") << true;
        QTest::newRow("a panel that says nothing") << false;
    }
    void aHostThatStartsLaterGetsTheIconInItsColour()
    {
        QFETCH(bool, publishesColours);
        QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), 10000); // no host left from before
        QMenu menu;
        QSystemTrayIcon icon;
        icon.setContextMenu(&menu);
        TrayPresence presence(&icon);
        QTest::qWait(100);
        QVERIFY(!icon.isVisible());
        QVERIFY(!TrayStatus::instance().shown());

        const QColor ink(0x20, 0x22, 0x28);
        TrayHost host(publishesColours ? std::optional<QColor>(ink) : std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(icon.isVisible(), 3 * TrayPresence::checkInterval + 2000);
        QTRY_VERIFY_WITH_TIMEOUT(host.dockRequested(), 10000);
        QVERIFY(TrayStatus::instance().shown());
        const QColor drawn = strongestPixel(icon.icon());
        if (publishesColours) {
            QCOMPARE(TrayPresence::panelForeground(), std::optional<QColor>(ink));
            QCOMPARE(drawn.rgb(), ink.rgb());
        } else {
            QCOMPARE(TrayPresence::panelForeground(), std::nullopt);
            QCOMPARE(drawn.rgb(), QColor::fromRgbF(0.40f, 0.33f, 0.76f).rgb()); // the brand's square
        }
    }

    void aHostThatLeavesTakesTheIconWithIt()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        QMenu menu;
        QSystemTrayIcon icon;
        icon.setContextMenu(&menu);
        TrayPresence presence(&icon);
        auto host = std::make_unique<TrayHost>(std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(TrayStatus::instance().shown(), 3 * TrayPresence::checkInterval + 2000);
        QSignalSpy changes(&TrayStatus::instance(), &TrayStatus::shownChanged);
        host.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!TrayStatus::instance().shown(), 3 * TrayPresence::checkInterval + 2000);
        QVERIFY(!icon.isVisible());
        QCOMPARE(changes.count(), 1);
    }
};

QTEST_MAIN(Tray)
#include "tst_tray.moc"
