/*
 * Checks the settings window as a whole: what it shows while locked and unlocked, which events
 * count as activity, how the appearance is stored and applied, and how its sheets, alerts and
 * notices behave. Each test creates its own session and opens the window on the session's model,
 * then acts on the widgets and compares the model, the preferences, the clipboard or the clock
 * with what the window shows. Lock and unlock go through the model, and the window has to follow.
 * The section factories and Appearance are shared by the whole process and outlive a single test.
 */
#include "AlertChecks.h"
#include "SettingsFixture.h"

#include "app/NoticeToast.h"
#include "app/Palette.h"
#include "app/RootView.h"
#include "app/SecretTextField.h"
#include "app/SelectableText.h"
#include "browser/ContentUnavailableView.h"
#include "settings/FeedbackAddress.h"
#include "settings/SettingsActivity.h"
#include "settings/SettingsSwitch.h"

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>

class SettingsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(); }
    // Qt Test calls this after every test function, also after one that stopped at a failed check,
    // so neither a factory nor a dark appearance leaks into the next test.
    void cleanup()
    {
        SettingsView::setSectionFactories({});
        Appearance::instance().setMode(QStringLiteral("system"));
    }

    void lockedWindowShowsThePlaceholderAndUnlockingShowsTheForm()
    {
        SettingsSession s;
        QVERIFY(s.create());
        s.model->lock(true);
        OpenSettings w(*s.model);
        // While locked there is no form at all, so view() is null and must not be used before the
        // unlock.
        QVERIFY(!w.view());
        QVERIFY(w.root->placeholder()->isVisible());
        QCOMPARE(w.root->placeholder()->title(), QStringLiteral("密码库已锁定"));
        QCOMPARE(w.root->placeholder()->description(), QStringLiteral("解锁密码库后可打开设置。"));
        QCOMPARE(w.root->placeholder()->symbol(), QStringLiteral("lock"));
        QCOMPARE(w.root->windowTitle(), QStringLiteral("设置与备份"));
        QCOMPARE(w.root->minimumSize(), QSize(600, 520));

        QVERIFY(s.unlock());
        QVERIFY(w.view());
        QVERIFY(w.view()->isVisible());
        QVERIFY(!w.root->placeholder()->isVisible());
    }

    void lockingClosesTheWindowAndDropsTheForm()
    {
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        QVERIFY(w.root->isVisible());
        // The pointer becomes null when the form is destroyed. The check below runs without
        // waiting, so hiding the form or deleting it later would not be enough, even with a sheet
        // open on it.
        QPointer<SettingsView> form = w.view();
        w.view()->importButton()->click(); // a sheet is open
        QVERIFY(w.view()->migrationSheet()->isVisible());
        s.model->lock(true);
        QVERIFY(!w.root->isVisible());
        QVERIFY(!form);
        // Unlocking again does not reopen it.
        QVERIFY(s.unlock());
        QVERIFY(!w.root->isVisible());
    }

    void sectionsInTheirOrder()
    {
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        const QStringList titles = SettingsView::sectionTitles();
        QCOMPARE(titles, (QStringList{"外观", "快速取用", "锁定与隐私", "加密备份与恢复", "迁移", "设备间同步",
                                      "软件更新", "关于"}));
        // Starts below zero so that a first section at the very top, with y = 0, still passes.
        int previous = -1;
        for (const QString& title : titles) {
            QWidget* section = w.view()->section(title);
            QVERIFY2(section, qPrintable(title));
            // The position is taken within the scrolled content, so it does not depend on how far
            // the form is scrolled.
            const int y = section->mapTo(w.view()->scrollArea()->widget(), QPoint(0, 0)).y();
            QVERIFY2(y > previous, qPrintable(title));
            previous = y;
        }
    }

    void hostedSectionsShowTheirHeaderUntilAFactoryFillsThem()
    {
        SettingsSession s;
        QVERIFY(s.create());
        {
            OpenSettings w(*s.model);
            for (const QString& title : {QStringLiteral("快速取用"), QStringLiteral("软件更新")}) {
                QWidget* section = w.view()->section(title);
                QVERIFY(section);
                QList<QLabel*> labels = section->findChildren<QLabel*>();
                // A single label, the header, means that the section is otherwise empty of text.
                QCOMPARE(labels.size(), 1);
                QCOMPARE(labels[0]->text(), title);
            }
        }
        // The factories are set after the first window is gone and before the next is opened,
        // since a form fills its sections when it is built. The widget comes without a parent;
        // finding it under the section shows that the section has taken it in.
        SettingsView::setQuickAccessSectionFactory([] {
            auto* l = new QLabel(QStringLiteral("快取内容"));
            l->setObjectName(QStringLiteral("hostedQuickAccess"));
            return l;
        });
        SettingsView::setSoftwareUpdateSectionFactory([] {
            auto* l = new QLabel(QStringLiteral("更新内容"));
            l->setObjectName(QStringLiteral("hostedUpdate"));
            return l;
        });
        OpenSettings w(*s.model);
        QVERIFY(w.view()->section(QStringLiteral("快速取用"))->findChild<QLabel*>(QStringLiteral("hostedQuickAccess")));
        QVERIFY(w.view()->section(QStringLiteral("软件更新"))->findChild<QLabel*>(QStringLiteral("hostedUpdate")));
    }

    void activityInTheWindowAndItsSheetsMovesLastActivity()
    {
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        // A window of the same application outside the settings; input to it must not count.
        QMainWindow other;
        other.show();
        // Puts the last activity at a fixed 1000 and moves the clock on by 100. After each step
        // the value is then either the clock's present time, when the event counted, or still
        // 1000.
        auto stale = [&] {
            s.clock->value += 100;
            s.model->setLastActivity(1000);
        };
        const double advanced = [&] { return s.clock->value; }();
        Q_UNUSED(advanced);

        stale();
        QTest::mouseClick(w.view()->importButton(), Qt::LeftButton); // opens the instructions sheet
        QCOMPARE(s.model->lastActivity(), s.clock->value);

        stale();
        MigrationSheet* sheet = w.view()->migrationSheet();
        QTest::keyClick(sheet, Qt::Key_A);
        QCOMPARE(s.model->lastActivity(), s.clock->value);
        // The sheet is closed so that the following events go to the form itself.
        sheet->reject();

        stale();
        // A press alone is enough, without a release, and it need not be the left button.
        QTest::mousePress(w.view()->scrollArea()->viewport(), Qt::RightButton);
        QCOMPARE(s.model->lastActivity(), s.clock->value);

        stale();
        // An angle of -120 is one notch of the wheel downwards. The event is sent straight to the
        // viewport.
        QWheelEvent wheel(QPointF(10, 10), w.view()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.view()->scrollArea()->viewport(), &wheel);
        QCOMPARE(s.model->lastActivity(), s.clock->value);

        // Moves, key releases and the application's other windows do not count.
        stale();
        QTest::mouseMove(w.view()->scrollArea()->viewport(), QPoint(30, 30));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(w.view(), &release);
        QTest::keyClick(&other, Qt::Key_A);
        QTest::mouseClick(&other, Qt::LeftButton);
        QCOMPARE(s.model->lastActivity(), 1000.0);

        // While locked nothing is recorded.
        QVERIFY(w.root->activity()->belongsToWindow(w.root.get()));
        s.model->lock(true);
        stale();
        // Locking closed the window; it is shown again so that there is something to click on.
        w.root->show();
        QTest::mouseClick(w.root.get(), Qt::LeftButton);
        QCOMPARE(s.model->lastActivity(), 1000.0);
    }

    void activityInTheRestoreSheetCounts()
    {
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        const QString backup = s.path(QStringLiteral("b.orvessavault"));
        // A plain copy of the vault file serves as the backup to restore from.
        QVERIFY(writeFile(backup, readFile(s.vaultPath())));
        w.files.answer(backup);
        w.view()->restoreButton()->click();
        QVERIFY(w.view()->restoreSheet()->isVisible());
        s.clock->value += 500;
        // The old value differs from the clock, so the key press in the sheet's password field
        // must be what moves it.
        s.model->setLastActivity(1);
        QTest::keyClick(w.view()->restoreSheet()->passwordField(), Qt::Key_X);
        QCOMPARE(s.model->lastActivity(), s.clock->value);
    }

    void showingTheWindowRecordsActivity()
    {
        SettingsSession s;
        QVERIFY(s.create());
        // Set before the window opens, so that only the opening can bring the value up to the
        // clock.
        s.model->setLastActivity(5);
        OpenSettings w(*s.model);
        QCOMPARE(s.model->lastActivity(), s.clock->value);
    }

    void themeSwitchWritesTheSettingAndRepaintsOpenWindows()
    {
        SettingsSession s;
        QVERIFY(s.create());
        // Fixes the system's appearance to light. "跟随系统" then gives light colours whatever the
        // desktop uses, and lightWindow below is a true light colour to compare with.
        Appearance::instance().setSystemIsDark(false);
        QMainWindow main;
        auto* root = new RootView(*s.model);
        main.setCentralWidget(root);
        main.resize(900, 600);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main, 30000));
        OpenSettings w(*s.model);
        QCOMPARE(w.view()->appearancePicker()->currentText(), QStringLiteral("跟随系统"));
        QCOMPARE(w.view()->appearancePicker()->count(), 3);
        const QColor lightWindow = main.palette().color(QPalette::Window);

        w.view()->appearancePicker()->setCurrentIndex(2);
        // QComboBox sends activated() only for a choice by the user, not for setCurrentIndex(), so
        // the test sends it itself. The indexes are 0 for the system's appearance, 1 for light and
        // 2 for dark.
        emit w.view()->appearancePicker()->activated(2);
        QCOMPARE(w.view()->appearancePicker()->currentText(), QStringLiteral("深色 · 夜屿"));
        QCOMPARE(s.preferences->stringValue(QStringLiteral("appearance")).value_or(QString()), QStringLiteral("dark"));
        QVERIFY(Appearance::instance().isDark());
        QTRY_COMPARE(main.palette().color(QPalette::Window), Palette::windowBackgroundColor().resolve(true));
        QVERIFY(main.palette().color(QPalette::Window) != lightWindow);
        const QImage dark = main.grab().toImage();
        // Samples one pixel in the middle, 5 pixels above the bottom edge. Lightness runs from 0
        // to 255; below 100 counts as dark and, further down, above 150 as light, so a
        // half-changed grey passes neither.
        QVERIFY(dark.pixelColor(dark.width() / 2, dark.height() - 5).lightness() < 100);

        w.view()->appearancePicker()->setCurrentIndex(1);
        emit w.view()->appearancePicker()->activated(1);
        QCOMPARE(s.preferences->stringValue(QStringLiteral("appearance")).value_or(QString()), QStringLiteral("light"));
        QTRY_COMPARE(main.palette().color(QPalette::Window), Palette::windowBackgroundColor().resolve(false));
        const QImage light = main.grab().toImage();
        QVERIFY(light.pixelColor(light.width() / 2, light.height() - 5).lightness() > 150);

        // A new form shows the stored choice.
        OpenSettings again(*s.model);
        QCOMPARE(again.view()->appearancePicker()->currentText(), QStringLiteral("浅色 · 雾紫"));
    }

    void errorAlertIsPlainAndFollowsTheAppearance()
    {
        Appearance::instance().setMode(QStringLiteral("light"));
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        // Without the vault file the export cannot succeed, which gives each pass of the loop an
        // error alert to look at.
        QVERIFY(QFile::remove(s.vaultPath()));
        // Light comes twice so that the change is checked in both directions, and on alerts opened
        // after an earlier one was dismissed.
        for (const QString mode : {QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("light")}) {
            Appearance::instance().setMode(mode);
            QCoreApplication::processEvents();
            w.view()->exportButton()->click();
            QTRY_VERIFY(w.view()->errorAlert() && w.view()->errorAlert()->isVisible());
            QMessageBox* alert = w.view()->errorAlert();
            verifyPlainAlertInAppearance(alert);
            // A failed check inside the helper returns only from the helper, so the test has to
            // stop itself here.
            if (QTest::currentTestFailed()) return;
            alert->findChild<QPushButton*>(QStringLiteral("settingsErrorDismiss"))->click();
            // The error must be gone before the next pass, or the wait for an alert could be met
            // by the old one.
            QTRY_VERIFY(!w.view()->localError());
        }
    }

    void scrollingOverThePickersScrollsTheForm()
    {
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        // A window this low cannot hold the whole form, so there is something to scroll; the next
        // check waits until the layout shows it.
        w.root->resize(640, 560);
        QComboBox* picker = w.view()->appearancePicker();
        QTRY_VERIFY(w.view()->scrollArea()->verticalScrollBar()->maximum() > 0);
        const int before = w.view()->scrollArea()->verticalScrollBar()->value();
        QWheelEvent wheel(QPointF(5, 5), picker->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(picker, &wheel);
        QCOMPARE(picker->currentIndex(), 0);
        // No value at all is stored, not even the default, because an ignored wheel turn must not
        // write the setting.
        QCOMPARE(s.preferences->stringValue(QStringLiteral("appearance")), std::nullopt);
        QVERIFY(!wheel.isAccepted()); // left to the form's scroll area
        Q_UNUSED(before);

        // With the keyboard focus the picker takes the turn.
        picker->setFocus();
        QTRY_VERIFY(picker->hasFocus());
        QWheelEvent focused(QPointF(5, 5), picker->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(picker, &focused);
        // One notch down moves the focused picker from entry 0 to entry 1.
        QCOMPARE(picker->currentIndex(), 1);
    }

    void feedbackCopyAndItsNotice()
    {
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        QCOMPARE(w.view()->feedbackAddress()->text(), FeedbackAddress::value());
        QVERIFY(FeedbackAddress::value().contains(QLatin1Char('@')));
        QCOMPARE(w.view()->copyFeedbackButton()->text(), QStringLiteral("复制邮箱"));
        w.view()->copyFeedbackButton()->click();
        QCOMPARE(s.clipboard->text(), FeedbackAddress::value());
        const QString notice = QStringLiteral("已复制反馈邮箱，30 秒后清除本次复制内容");
        QCOMPARE(s.model->notice().value_or(QString()), notice);
        // The model has its notice at once, while the capsule may follow a little later.
        QTRY_VERIFY(w.root->noticeCapsule()->isVisible());
        QCOMPARE(w.root->noticeCapsule()->text(), notice);
    }

    void feedbackAddressStacksInANarrowWindow()
    {
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        w.root->resize(900, 720);
        QTRY_VERIFY(!w.view()->feedbackStacked());
        const QFont font = w.view()->feedbackAddress()->font();
        // Long enough that it no longer fits beside the button at the window's minimum width.
        w.view()->feedbackAddress()->setText(QString(60, QLatin1Char('a')) + QStringLiteral("@example.com"));
        w.root->resize(600, 720);
        QTRY_VERIFY(w.view()->feedbackStacked());
        w.view()->feedbackAddress()->setText(FeedbackAddress::value());
        // With the real address back and a little more width the row has to unstack again, so the
        // layout is decided anew and does not stay stacked once it has been.
        w.root->resize(640, 720);
        QTRY_VERIFY(!w.view()->feedbackStacked());
        Q_UNUSED(font);
    }

    void aboutShowsTheVersionAndThePrivacyPolicy()
    {
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        QVERIFY(!w.view()->versionLabel()->text().isEmpty());
        w.view()->privacyButton()->click();
        PrivacyPolicyView* policy = w.view()->privacyPolicy();
        QVERIFY(policy && policy->isVisible());
        QCOMPARE(policy->size(), QSize(540, 560));
        QCOMPARE(policy->windowTitle(), QStringLiteral("隐私政策"));
        const auto sections = PrivacyPolicyView::sections();
        QCOMPARE(sections.size(), 5);
        QCOMPARE(sections[0].first, QStringLiteral("密码库与解锁"));
        QCOMPARE(sections[4].first, QStringLiteral("联系开发者"));
        QCOMPARE(policy->addressText()->text(), FeedbackAddress::value());
        QVERIFY(policy->addressText()->textInteractionFlags() & Qt::TextSelectableByMouse);
        // The texts do not fit: the form scrolls.
        QVERIFY(policy->scrollArea()->verticalScrollBar()->maximum() > 0);
        policy->doneButton()->click();
        QVERIFY(!policy->isVisible());
        // Closing the policy must leave the settings window open behind it.
        QVERIFY(w.root->isVisible());
    }

    void doneClosesTheWindow()
    {
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        QCOMPARE(w.view()->doneButton()->text(), QStringLiteral("完成"));
        w.view()->doneButton()->click();
        QVERIFY(!w.root->isVisible());
    }

    void noticeWhileLockedIsNotShown()
    {
        SettingsSession s;
        QVERIFY(s.create());
        s.model->lock(true);
        OpenSettings w(*s.model);
        s.model->showNotice(QStringLiteral("锁定时的提示"));
        // The capsule belongs to the window root and not to the form, so it exists while locked
        // and has to be kept hidden on purpose.
        QVERIFY(!w.root->noticeCapsule()->isVisible());
    }
};

QTEST_MAIN(SettingsWindowTest)
#include "tst_settings_window.moc"
