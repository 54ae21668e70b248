// Renders the About window, the software-update block and the updater's windows in light and dark under a
// real X server into <build>/screenshots/*.png, for people to look at.
#include "ScreenshotKit.h"
#include "app/CardModifier.h"
#include "app/Palette.h"
#include "app/Typography.h"
#include "platform/InfoDictionary.h"
#include "platform/UpdaterController.h"
#include "settings/AboutView.h"
#include "settings/SoftwareUpdateController.h"
#include "settings/UpdateSettings.h"
#include "settings/UpdateWindows.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>

namespace {

// grab() renders the widget itself, so the picture has no window frame and nothing from other
// windows.
bool save(QWidget* widget, const QString& name)
{
    return ScreenshotKit::saveVaried(widget->grab().toImage(), name);
}

// An updater that starts without error, gives fixed answers and does nothing when asked to check.
// The pictures therefore need no network and look the same on each run; a found update is reported
// to the controller by hand instead.
class StillUpdater : public UpdaterController {
public:
    bool startUpdater(QString*) override { return true; }
    bool canCheckForUpdates() const override { return true; }
    bool automaticallyChecksForUpdates() const override { return true; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    std::optional<QDateTime> lastUpdateCheckDate() const override
    {
        // A constant moment in local time reads as 9:30 in whatever time zone the test runs.
        return QDateTime(QDate(2026, 12, 16), QTime(9, 30), Qt::LocalTime);
    }
    void checkForUpdates() override {}
};

// A complete set of update settings for the working case. The key is filler of the right shape: 32
// equal bytes, which make 44 characters in Base64. The failing case below uses an empty dictionary
// instead.
InfoDictionary info()
{
    return InfoDictionary(QVariantMap{
        {QStringLiteral("OrvessaUpdateFeed"), QStringLiteral("https://updates.example.cn/appcast.xml")},
        {QStringLiteral("OrvessaUpdatePublicKey"), QString::fromLatin1(QByteArray(32, 'k').toBase64())},
        {QStringLiteral("OrvessaUpdateRequireSignedFeed"), true},
        {QStringLiteral("OrvessaUpdateVerifyBeforeExtraction"), true},
        {QStringLiteral("OrvessaUpdateFailureExpiration"), 0},
    });
}

} // namespace

class UpdateScreenshots : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(ScreenshotKit::prepareApplication()); }

    void screens_data() { ScreenshotKit::addModeRows(); }

    void screens()
    {
        QFETCH(QString, mode);
        Appearance::instance().setMode(mode);

        // Declared outside the blocks because two of them use it, and so that it outlives the
        // views that hold on to it.
        SoftwareUpdateController running([](UpdaterDelegate*) { return std::make_unique<StillUpdater>(); }, info());
        running.start();
        {
            AboutView about(running);
            about.setWindowTitle(QStringLiteral("关于Orvessa"));
            about.show();
            QVERIFY(QTest::qWaitForWindowExposed(&about, 30000));
            QVERIFY(ScreenshotKit::settle());
            QCOMPARE(about.size(), QSize(480, 330));
            // Nothing of the block is cut off at the bottom.
            const QPushButton* check = about.findChild<QPushButton*>(QStringLiteral("checkForUpdates"));
            // Maps the bottom edge of the button into window coordinates. A button at y 290 that
            // is 30 high ends at 320 and fits into 330; at y 310 it would end at 340 and fail.
            QVERIFY(check->mapTo(&about, QPoint(0, check->height())).y() <= about.height());
            QVERIFY(save(&about, "about-" + mode));
        }
        {
            // The factory returns no updater and the dictionary is empty, so the About window has
            // to be drawn without a working updater.
            SoftwareUpdateController failed([](UpdaterDelegate*) { return std::unique_ptr<UpdaterController>(); },
                                       InfoDictionary());
            failed.start();
            AboutView about(failed);
            about.show();
            QVERIFY(QTest::qWaitForWindowExposed(&about, 30000));
            QVERIFY(ScreenshotKit::settle());
            QVERIFY(save(&about, "about-unavailable-" + mode));
        }
        {
            // The block as the settings form shows it: a card in a wider window.
            QWidget page;
            auto* layout = new QVBoxLayout(&page);
            layout->setContentsMargins(24, 24, 24, 24);
            auto* heading = new QLabel(QStringLiteral("软件更新"));
            heading->setFont(Typography::small());
            layout->addWidget(heading);
            auto* card = new QWidget;
            auto* cardLayout = new QVBoxLayout(card);
            cardLayout->setContentsMargins(16, 12, 16, 12);
            cardLayout->addWidget(new UpdateSettings(running));
            CardModifier::apply(card);
            layout->addWidget(card);
            layout->addStretch(1);
            page.resize(600, 260);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page, 30000));
            UpdateItem item;
            item.displayVersion = QStringLiteral("1.2.0");
            // Calls the controller the way an updater would report a find. The found version stays
            // in this shared controller, which is why the plain About picture is taken earlier.
            running.updateFound(*running.controller(), item);
            QVERIFY(ScreenshotKit::settle());
            QVERIFY(save(&page, "update-block-" + mode));
        }
        {
            UpdateWindows windows(QStringLiteral("1.0.0"));
            UpdateItem item;
            item.displayVersion = QStringLiteral("1.2.0");
            item.notes =
                QStringLiteral("· 快速取用面板更快打开\n· 修复同步时偶尔提示冲突的问题\n· 改进深色外观下的对比度");
            // This call also brings the window up, so there is no separate show(). The reply
            // callback is empty because no button is pressed here.
            windows.showUpdateFound(item, [](bool) {});
            QVERIFY(QTest::qWaitForWindowExposed(&windows, 30000));
            QVERIFY(ScreenshotKit::settle());
            QVERIFY(save(&windows, "update-found-" + mode));
            // 3 MiB of 8 MiB is 37.5 percent, which puts the bar clearly between empty and full.
            windows.showDownloadProgress(3 * 1024 * 1024, 8 * 1024 * 1024, [] {});
            QVERIFY(ScreenshotKit::settle());
            QVERIFY(save(&windows, "update-download-" + mode));
            // The busy bar of these two keeps moving: the pictures are taken once the layout is done.
            windows.showPreparing([] {});
            QTest::qWait(200);
            QVERIFY(save(&windows, "update-preparing-" + mode));
            windows.showInstalling();
            // A fixed pause again instead of settle(), because the moving bar gives no still state
            // to wait for.
            QTest::qWait(200);
            QVERIFY(save(&windows, "update-installing-" + mode));
            // Ends the sequence through the window's own call before the object is destroyed at
            // the end of the block.
            windows.dismiss();
        }
    }
};

QTEST_MAIN(UpdateScreenshots)
#include "tst_update_screenshots.moc"
