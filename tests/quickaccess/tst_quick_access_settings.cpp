#include "QuickAccessFixture.h"

#include "quickaccess/MacQuickAccessSettings.h"
#include "quickaccess/QuickAccessShortcutRecorder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {
const QString kTaken = QStringLiteral("这个快捷键已被占用或系统不允许使用，请换一组组合键。原设置已保留。");
const QString kInvalid = QStringLiteral("请使用包含 Control 或 Command 的组合键，例如 ⌃⌥空格。");

// The section on its own, as the settings form will host it.
struct Section {
    QuickAccessFixture f;
    std::unique_ptr<MacQuickAccessSettings> section;
    explicit Section(bool enabled = true)
    {
        if (!enabled) {
            f.preferences->setBool(MacQuickAccessController::enabledKey(), false);
            f.makeController();
        }
        f.start();
        section = std::make_unique<MacQuickAccessSettings>(*f.controller);
        section->show();
        QVERIFY(QTest::qWaitForWindowExposed(section.get(), 30000));
    }
    ~Section() { section.reset(); }
    QuickAccessShortcutRecorder* recorder() { return section->recorder(); }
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
        QCOMPARE(s.recorder()->text(), QStringLiteral("⌃⌥空格"));
        QCOMPARE(s.section->returnActionPicker()->currentText(), QStringLiteral("复制密码"));
        QCOMPARE(s.section->returnActionPicker()->count(), 2);
        QVERIFY(!s.errorShown());
        QVERIFY(s.section->findChild<QLabel*>(QStringLiteral("quickAccessCaption")));
    }

    void recordingANewShortcut()
    {
        Section s;
        s.startRecording();
        QCOMPARE(s.recorder()->text(), QuickAccessShortcutRecorder::promptText());
        s.record(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(!s.recorder()->isRecording());
        QCOMPARE(s.f.controller->shortcut().displayText(), QStringLiteral("⌃⌥K"));
        QCOMPARE(s.f.registrar->registered->displayText(), QStringLiteral("⌃⌥K"));
        QCOMPARE(s.recorder()->text(), QStringLiteral("⌃⌥K"));
        QVERIFY(s.f.preferences->stringValue(MacQuickAccessController::shortcutKey()).has_value());
    }

    void escCancels()
    {
        Section s;
        s.startRecording();
        s.record(Qt::Key_Escape, Qt::ControlModifier);
        QVERIFY(!s.recorder()->isRecording());
        QCOMPARE(s.recorder()->text(), QStringLiteral("⌃⌥空格"));
        QCOMPARE(s.f.registrar->registrations, 1);
        QVERIFY(!s.errorShown());
    }

    void invalidCombinationReportsAndKeepsRecording()
    {
        Section s;
        s.startRecording();
        s.record(Qt::Key_A, Qt::ShiftModifier);
        QVERIFY(s.recorder()->isRecording());
        QVERIFY(s.errorShown());
        QCOMPARE(s.section->errorLabel()->text(), kInvalid);
        QCOMPARE(s.f.controller->shortcut(), QuickAccessShortcut::defaultShortcut());
        s.record(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(s.f.controller->shortcut().displayText(), QStringLiteral("⌃⌥K"));
        QVERIFY(!s.errorShown());
    }

    void restoreDefault()
    {
        Section s;
        s.startRecording();
        s.record(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QTest::mouseClick(s.section->restoreDefaultButton(), Qt::LeftButton);
        QCOMPARE(s.recorder()->text(), QStringLiteral("⌃⌥空格"));
        QCOMPARE(s.f.controller->shortcut(), QuickAccessShortcut::defaultShortcut());
        QCOMPARE(s.f.registrar->registered, QuickAccessShortcut::defaultShortcut());
    }

    void pickerWritesTheReturnAction()
    {
        Section s;
        QComboBox* picker = s.section->returnActionPicker();
        picker->setCurrentIndex(1);
        emit picker->activated(1);
        QCOMPARE(s.f.preferences->stringValue(MacQuickAccessController::returnActionKey()), QStringLiteral("打开详情"));
        QCOMPARE(s.f.controller->returnAction(), QuickAccessReturnAction::openItem);
    }

    void takenCombinationShowsItsMessageAndTheToggleSpringsBack()
    {
        Section s;
        s.section->enabledToggle()->click();
        QVERIFY(!s.f.controller->enabled());
        QVERIFY(!s.section->enabledToggle()->isChecked());
        s.f.registrar->refuse = true;
        s.section->enabledToggle()->click();
        QVERIFY(!s.section->enabledToggle()->isChecked());
        QVERIFY(s.errorShown());
        QCOMPARE(s.section->errorLabel()->text(), kTaken);
        QCOMPARE(s.f.preferences->boolValue(MacQuickAccessController::enabledKey()), false);
    }

    void recordingWhileDisabledStoresWithoutRegistering()
    {
        Section s(false);
        QVERIFY(!s.section->enabledToggle()->isChecked());
        s.startRecording();
        s.record(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(s.f.registrar->registrations, 0);
        QCOMPARE(s.recorder()->text(), QStringLiteral("⌃⌥K"));
        QVERIFY(!s.section->enabledToggle()->isChecked());
    }
};

QTEST_MAIN(QuickAccessSettingsSection)
#include "tst_quick_access_settings.moc"
