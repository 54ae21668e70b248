/*
 * Tests the settings section for quick access from both sides: clicks and key presses on its
 * widgets must reach the controller, the registrar and the stored preferences, and changes there
 * must show up in its texts. The Section helper builds a fixture, starts its controller and shows
 * the section on top of it, so each test begins with a running shortcut unless it asks for a
 * disabled one. The tray status is a process-wide singleton outside the fixture, so the test that
 * changes it has to put it back.
 */
#include "QuickAccessFixture.h"

#include "app/TrayStatus.h"
#include "quickaccess/QuickAccessSettings.h"
#include "quickaccess/QuickAccessShortcutRecorder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {
// Both messages are compared as whole strings, so a change of wording in the section has to be
// made here too.
const QString kTaken = QStringLiteral("这个快捷键已被占用或系统不允许使用，请换一组组合键。原设置已保留。");
const QString kInvalid = QStringLiteral("请使用包含 Ctrl 或 Super 的组合键，例如 Ctrl+Alt+空格。");

// The section on its own, as the settings form will host it.
struct Section {
    // Declared before the section, which is built on a reference to this fixture's controller. The
    // section has to go first, and the destructor's reset() says so explicitly.
    QuickAccessFixture f;
    std::unique_ptr<QuickAccessSettings> section;
    explicit Section(bool enabled = true)
    {
        if (!enabled) {
            // The preference is written first and the controller made again after it, so that it
            // comes up with the shortcut switched off. start() follows only then and registers
            // nothing.
            f.preferences->setBool(QuickAccessController::enabledKey(), false);
            f.makeController();
        }
        f.start();
        section = std::make_unique<QuickAccessSettings>(*f.controller);
        section->show();
        QVERIFY(QTest::qWaitForWindowExposed(section.get(), 30000));
    }
    ~Section() { section.reset(); }
    QuickAccessShortcutRecorder* recorder() { return section->recorder(); }
    // Sends one key press to the recorder. It is taken as a new shortcut only after
    // startRecording().
    void record(int key, Qt::KeyboardModifiers modifiers) { QTest::keyClick(recorder(), Qt::Key(key), modifiers); }
    void startRecording()
    {
        QTest::mouseClick(recorder(), Qt::LeftButton);
        QVERIFY(recorder()->isRecording());
    }
    bool errorShown() const { return section->errorLabel()->isVisibleTo(section.get()); }
};
} // namespace

class QuickAccessSettingsSection : public QObject {
    Q_OBJECT

private slots:
    void showsTheControllersState()
    {
        Section s;
        QVERIFY(s.section->enabledToggle()->isChecked());
        QCOMPARE(s.recorder()->text(), QStringLiteral("Ctrl+Alt+空格"));
        QCOMPARE(s.section->returnActionPicker()->currentText(), QStringLiteral("复制密码"));
        QCOMPARE(s.section->returnActionPicker()->count(), 2);
        QVERIFY(!s.errorShown());
        QVERIFY(s.section->findChild<QLabel*>(QStringLiteral("quickAccessCaption")));
    }

    void theLongestModifierNamesFitTheRecorder()
    {
        Section s;
        s.startRecording();
        // All four modifiers together with a three-character key make the longest text tried here;
        // it must fit with 12 px of the recorder's width to spare.
        s.record(Qt::Key_F12, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
        QCOMPARE(s.recorder()->text(), QStringLiteral("Ctrl+Alt+Shift+Super+F12"));
        QVERIFY(s.recorder()->fontMetrics().horizontalAdvance(s.recorder()->text()) <= s.recorder()->width() - 12);
    }

    // The caption names only the ways to quick access that exist now, and follows the tray and the shortcut.
    void captionNamesTheWaysThatExist_data()
    {
        QTest::addColumn<bool>("trayShown");
        QTest::addColumn<bool>("shortcutOn");
        QTest::addColumn<QString>("caption");
        // The command is always a way in, so it appears in all four captions; the tray and the
        // shortcut are named only when present. What closing the main window does depends on the
        // tray alone: without one it locks the vault.
        const QString command = QStringLiteral("命令 orvessa --quick-access（可在桌面设置中设为自定义快捷键）");
        const QString tail = QStringLiteral("退出Orvessa后停止。最近取用和搜索仅保留在解锁会话中。");
        QTest::newRow("tray and shortcut") << true << true
                                           << QStringLiteral("Orvessa运行时可通过系统托盘菜单、快捷键 Ctrl+Alt+空格或") +
                                                  command + QStringLiteral("打开快取。关闭主窗口后仍可使用；") + tail;
        QTest::newRow("no tray, shortcut")
            << false << true
            << QStringLiteral("Orvessa运行时可通过快捷键 Ctrl+Alt+空格或") + command +
                   QStringLiteral("打开快取。关闭主窗口会锁定密码库，快取仍可使用；") + tail;
        QTest::newRow("tray, shortcut off") << true << false
                                            << QStringLiteral("Orvessa运行时可通过系统托盘菜单或") + command +
                                                   QStringLiteral("打开快取。关闭主窗口后仍可使用；") + tail;
        QTest::newRow("neither") << false << false
                                 << QStringLiteral("Orvessa运行时可通过") + command +
                                        QStringLiteral("打开快取。关闭主窗口会锁定密码库，快取仍可使用；") + tail;
    }
    void captionNamesTheWaysThatExist()
    {
        QFETCH(bool, trayShown);
        QFETCH(bool, shortcutOn);
        QFETCH(QString, caption);
        // The tray starts out opposite to the row's value, so the first caption is certain to
        // differ from the expected one. A label that did not follow later changes would then be
        // caught.
        TrayStatus::instance().setShown(!trayShown);
        Section s;
        QLabel* label = s.section->captionLabel();
        QVERIFY(label->text() != caption);
        // Both change while the settings are open.
        TrayStatus::instance().setShown(trayShown);
        // The shortcut starts switched on. One click turns it off, and the rows that want it on
        // click again, so they cover the way back as well.
        s.section->enabledToggle()->click();
        if (shortcutOn) s.section->enabledToggle()->click();
        QCOMPARE(s.f.controller->shortcutActive(), shortcutOn);
        QCOMPARE(label->text(), caption);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // Leaves the shared status as not shown for the tests that follow.
        TrayStatus::instance().setShown(false);
    }

    void recordingANewShortcut()
    {
        Section s;
        s.startRecording();
        QCOMPARE(s.recorder()->text(), QuickAccessShortcutRecorder::promptText());
        s.record(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(!s.recorder()->isRecording());
        // The new combination has to arrive in four places: the controller, the system
        // registration, the recorder's text and the preferences.
        QCOMPARE(s.f.controller->shortcut().displayText(), QStringLiteral("Ctrl+Alt+K"));
        QCOMPARE(s.f.registrar->registered->displayText(), QStringLiteral("Ctrl+Alt+K"));
        QCOMPARE(s.recorder()->text(), QStringLiteral("Ctrl+Alt+K"));
        QVERIFY(s.f.preferences->stringValue(QuickAccessController::shortcutKey()).has_value());
    }

    void escCancels()
    {
        Section s;
        s.startRecording();
        // Ctrl is held on purpose: with it the combination would otherwise look valid, yet Escape
        // still cancels. The single registration is the one made by start().
        s.record(Qt::Key_Escape, Qt::ControlModifier);
        QVERIFY(!s.recorder()->isRecording());
        QCOMPARE(s.recorder()->text(), QStringLiteral("Ctrl+Alt+空格"));
        QCOMPARE(s.f.registrar->registrations, 1);
        QVERIFY(!s.errorShown());
    }

    void invalidCombinationReportsAndKeepsRecording()
    {
        Section s;
        s.startRecording();
        // Shift alone is not enough, since Ctrl or Super is required. Recording goes on after the
        // message, so the next key press works without another click, and a valid one clears the
        // error.
        s.record(Qt::Key_A, Qt::ShiftModifier);
        QVERIFY(s.recorder()->isRecording());
        QVERIFY(s.errorShown());
        QCOMPARE(s.section->errorLabel()->text(), kInvalid);
        QCOMPARE(s.f.controller->shortcut(), QuickAccessShortcut::defaultShortcut());
        s.record(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(s.f.controller->shortcut().displayText(), QStringLiteral("Ctrl+Alt+K"));
        QVERIFY(!s.errorShown());
    }

    void restoreDefault()
    {
        Section s;
        s.startRecording();
        s.record(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        // Restoring must also replace the registration for Ctrl+Alt+K, not just the text in the
        // recorder.
        QTest::mouseClick(s.section->restoreDefaultButton(), Qt::LeftButton);
        QCOMPARE(s.recorder()->text(), QStringLiteral("Ctrl+Alt+空格"));
        QCOMPARE(s.f.controller->shortcut(), QuickAccessShortcut::defaultShortcut());
        QCOMPARE(s.f.registrar->registered, QuickAccessShortcut::defaultShortcut());
    }

    void pickerWritesTheReturnAction()
    {
        Section s;
        QComboBox* picker = s.section->returnActionPicker();
        picker->setCurrentIndex(1);
        // QComboBox emits activated() only for a choice made by the user, not for
        // setCurrentIndex(), so the test emits it itself.
        emit picker->activated(1);
        QCOMPARE(s.f.preferences->stringValue(QuickAccessController::returnActionKey()), QStringLiteral("打开详情"));
        QCOMPARE(s.f.controller->returnAction(), QuickAccessReturnAction::openItem);
    }

    void takenCombinationShowsItsMessageAndTheToggleSpringsBack()
    {
        Section s;
        // The shortcut is switched off first, so that the next click has to register it again and
        // runs into the refusal. The toggle then goes back to off, and the stored preference stays
        // false.
        s.section->enabledToggle()->click();
        QVERIFY(!s.f.controller->enabled());
        QVERIFY(!s.section->enabledToggle()->isChecked());
        s.f.registrar->refuse = true;
        s.section->enabledToggle()->click();
        QVERIFY(!s.section->enabledToggle()->isChecked());
        QVERIFY(s.errorShown());
        QCOMPARE(s.section->errorLabel()->text(), kTaken);
        QCOMPARE(s.f.preferences->boolValue(QuickAccessController::enabledKey()), false);
    }

    void recordingWhileDisabledStoresWithoutRegistering()
    {
        Section s(false);
        QVERIFY(!s.section->enabledToggle()->isChecked());
        s.startRecording();
        s.record(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        // The new combination is kept and displayed, but nothing is registered while quick access
        // is off, and recording does not switch it on.
        QCOMPARE(s.f.registrar->registrations, 0);
        QCOMPARE(s.recorder()->text(), QStringLiteral("Ctrl+Alt+K"));
        QVERIFY(!s.section->enabledToggle()->isChecked());
    }
};

QTEST_MAIN(QuickAccessSettingsSection)
#include "tst_quick_access_settings.moc"
