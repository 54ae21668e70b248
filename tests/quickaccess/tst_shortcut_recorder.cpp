/*
 * Drives the button that records a new global shortcut and checks what it shows and what it
 * reports to its owner. Most tests build a RecorderWindow, whose handlers write "suspend",
 * "resume", "change" and "invalid" into one log, so the order of reports can be compared as well
 * as their number. Recording starts by click, Space or beginRecording() and reports "suspend". It
 * ends with a valid combination, Escape, loss of focus or destruction, and reports "resume" each
 * time. Tests that depend on focus first wait until the window is active.
 */
#include "quickaccess/QuickAccessShortcutRecorder.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

// Needed for the "expected" column of validCombinationIsHandedOn_data(), and placed at global
// scope because the macro specialises a Qt template.
Q_DECLARE_METATYPE(QuickAccessShortcut)

namespace {

// What Ctrl+Alt+K is expected to produce: Qt's Alt becomes the Option mask.
const QuickAccessShortcut controlOptionK{40, QuickAccessShortcut::controlMask | QuickAccessShortcut::optionMask,
                                         QStringLiteral("K")};

// A window with the recorder and a text field; records what the recorder reports, in order.
struct RecorderWindow {
    // Declared before the window: the recorder reports until the window is gone.
    QStringList log;
    QList<QuickAccessShortcut> changes;
    int menuCommands = 0;
    QWidget window;
    // Created without a parent. Adding it to the layout in the constructor makes the window its
    // parent, so the window deletes it, and the same goes for the text field.
    QuickAccessShortcutRecorder* recorder = new QuickAccessShortcutRecorder;
    QLineEdit* field = new QLineEdit;
    // Takes the address of the window, so it must stay declared after it: members are initialised
    // in the order of declaration.
    QAction* menuCommand = new QAction(&window);

    RecorderWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(recorder);
        layout->addWidget(field);
        // Ctrl+Shift+K is also a valid combination for the recorder. That clash is what
        // windowShortcutsAreRecordedNotPerformed() relies on.
        menuCommand->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
        menuCommand->setShortcutContext(Qt::WindowShortcut);
        window.addAction(menuCommand);
        // This handler and those below capture the address of the struct, so a RecorderWindow has
        // to stay where it was built.
        QObject::connect(menuCommand, &QAction::triggered, [this] { ++menuCommands; });
        configure(QuickAccessShortcut::defaultShortcut());
        recorder->setSuspendHandler([this](bool suspended) { log << (suspended ? "suspend" : "resume"); });
        // Showing and activating are requests to the window system that may complete later, which
        // is why tests call qWaitForWindowActive() before they work with focus.
        window.show();
        window.activateWindow();
    }

    // Plays the part of the owner. Tests call it again to show a different shortcut, at rest or in
    // the middle of a recording.
    void configure(const QuickAccessShortcut& shortcut)
    {
        recorder->configure(
            shortcut,
            [this](const QuickAccessShortcut& s) {
                log << "change";
                changes << s;
            },
            [this] { log << "invalid"; });
    }
};

} // namespace

class ShortcutRecorderTest : public QObject {
    Q_OBJECT

private slots:
    void atRestShowsTheShortcut()
    {
        RecorderWindow w;
        QCOMPARE(w.recorder->text(), QStringLiteral("Ctrl+Alt+空格"));
        QCOMPARE(w.recorder->objectName(), QStringLiteral("quickShortcutRecorder"));
        QCOMPARE(w.recorder->accessibleName(), QStringLiteral("全局快捷键：Ctrl+Alt+空格，点击后录入组合键"));
        QVERIFY(!w.recorder->isRecording());
        // A second call has to refresh both the visible text and the accessible name.
        w.configure(controlOptionK);
        QCOMPARE(w.recorder->text(), QStringLiteral("Ctrl+Alt+K"));
        QCOMPARE(w.recorder->accessibleName(), QStringLiteral("全局快捷键：Ctrl+Alt+K，点击后录入组合键"));
    }

    void clickStartsRecording()
    {
        RecorderWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window, 30000));
        // Puts the focus elsewhere first, so that the later focus check proves the click brought
        // it to the recorder.
        w.field->setFocus();
        QTest::mouseClick(w.recorder, Qt::LeftButton);
        QVERIFY(w.recorder->isRecording());
        QCOMPARE(w.recorder->text(), QStringLiteral("按下新组合键… Esc 取消"));
        QVERIFY(w.recorder->hasFocus());
        // A second click keeps recording and suspends only once.
        QTest::mouseClick(w.recorder, Qt::LeftButton);
        QVERIFY(w.recorder->isRecording());
        QCOMPARE(w.recorder->text(), QuickAccessShortcutRecorder::promptText());
        QCOMPARE(w.log, QStringList{"suspend"});
    }

    // While recording the button holds the keyboard (on X an active grab, so that a combination another client
    // holds still comes here); every way recording ends lets it go.
    void recordingHoldsTheKeyboard_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("esc") << QStringLiteral("esc");
        QTest::newRow("valid combination") << QStringLiteral("valid");
        QTest::newRow("focus moves away") << QStringLiteral("focus");
        QTest::newRow("button destroyed") << QStringLiteral("destroyed");
    }
    void recordingHoldsTheKeyboard()
    {
        QFETCH(QString, end);
        RecorderWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        // Makes sure that no grab is left from before, otherwise the checks below would prove
        // nothing.
        QVERIFY(!QWidget::keyboardGrabber());
        QTest::mouseClick(w.recorder, Qt::LeftButton);
        QCOMPARE(QWidget::keyboardGrabber(), w.recorder);
        // Shift+A is not acceptable, so recording goes on and the grab must survive it.
        QTest::keyClick(w.recorder, Qt::Key_A, Qt::ShiftModifier);
        QCOMPARE(QWidget::keyboardGrabber(), w.recorder);
        if (end == QLatin1String("esc")) QTest::keyClick(w.recorder, Qt::Key_Escape);
        if (end == QLatin1String("valid"))
            QTest::keyClick(w.recorder, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        if (end == QLatin1String("focus")) QTest::mouseClick(w.field, Qt::LeftButton);
        // Deleting the button removes it from its parent, so the window won't delete it a second
        // time. The pointer dangles from here on and is not used again in this test.
        if (end == QLatin1String("destroyed")) delete w.recorder;
        QVERIFY(!QWidget::keyboardGrabber());
        // A valid combination logs "resume" and then "change", so "change" comes last. The other
        // three endings report nothing after "resume".
        QCOMPARE(w.log.last(), end == QLatin1String("valid") ? QStringLiteral("change") : QStringLiteral("resume"));
    }

    void validCombinationIsHandedOn_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QuickAccessShortcut>("expected");
        QTest::newRow("ctrl alt k") << int(Qt::Key_K) << (Qt::ControlModifier | Qt::AltModifier) << controlOptionK;
        // Entering the combination already in force is still reported as a change. The recorder
        // does not filter it out, so the owner has to cope with receiving the same shortcut.
        QTest::newRow("the shortcut in force")
            << int(Qt::Key_Space) << (Qt::ControlModifier | Qt::AltModifier) << QuickAccessShortcut::defaultShortcut();
        QTest::newRow("meta f5") << int(Qt::Key_F5) << Qt::KeyboardModifiers(Qt::MetaModifier)
                                 << QuickAccessShortcut{96, QuickAccessShortcut::commandMask, QStringLiteral("F5")};
    }
    void validCombinationIsHandedOn()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QuickAccessShortcut, expected);
        RecorderWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window, 30000));
        w.recorder->beginRecording();
        QTest::keyClick(w.recorder, Qt::Key(key), modifiers);
        QCOMPARE(w.changes, QList<QuickAccessShortcut>{expected});
        // The global shortcut is back before the owner registers the new one.
        QCOMPARE(w.log, (QStringList{"suspend", "resume", "change"}));
        QVERIFY(!w.recorder->isRecording());
        // Still the shortcut in force until the owner shows the new one.
        QCOMPARE(w.recorder->text(), QStringLiteral("Ctrl+Alt+空格"));
        // The recorder does not adopt the new shortcut by itself. Its text changes once the owner
        // confirms by configuring it.
        w.configure(expected);
        QCOMPARE(w.recorder->text(), expected.displayText());
    }

    void invalidCombinationKeepsRecording()
    {
        RecorderWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window, 30000));
        w.recorder->beginRecording();
        QTest::keyClick(w.recorder, Qt::Key_A, Qt::ShiftModifier);
        QCOMPARE(w.log, (QStringList{"suspend", "invalid"}));
        QVERIFY(w.recorder->isRecording());
        QCOMPARE(w.recorder->text(), QuickAccessShortcutRecorder::promptText());
        // Tab does not move the focus away while recording: it is a combination too.
        QTest::keyClick(w.recorder, Qt::Key_Tab, Qt::ControlModifier);
        // The second "invalid" is for Ctrl+Tab: Control would be enough as a modifier, but Tab is
        // not an allowed key.
        QCOMPARE(w.log, (QStringList{"suspend", "invalid", "invalid"}));
        QVERIFY(w.recorder->hasFocus());
        QTest::keyClick(w.recorder, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(w.changes, QList<QuickAccessShortcut>{controlOptionK});
        // Two refusals cause no extra "suspend" or "resume". The pair encloses the whole
        // recording, however many attempts it takes.
        QCOMPARE(w.log, (QStringList{"suspend", "invalid", "invalid", "resume", "change"}));
    }

    void modifierAloneIsNotJudged()
    {
        RecorderWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window, 30000));
        w.recorder->beginRecording();
        // Presses without releases, as when a user is still building up a combination. Reporting
        // "invalid" here would show an error before the actual key is pressed.
        QTest::keyPress(w.recorder, Qt::Key_Control, Qt::ControlModifier);
        QTest::keyPress(w.recorder, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(w.log, QStringList{"suspend"});
        QVERIFY(w.recorder->isRecording());
    }

    // Escape cancels whatever modifiers are held with it, so no combination with Escape can be
    // recorded.
    void escapeCancels_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("alone") << Qt::KeyboardModifiers();
        QTest::newRow("with control") << Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::newRow("with control option shift command")
            << (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    }
    void escapeCancels()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        RecorderWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window, 30000));
        w.recorder->beginRecording();
        QTest::keyClick(w.recorder, Qt::Key_Escape, modifiers);
        QVERIFY(!w.recorder->isRecording());
        QCOMPARE(w.recorder->text(), QStringLiteral("Ctrl+Alt+空格"));
        // The log has no "invalid": Escape is handled before the combination is judged.
        QCOMPARE(w.log, (QStringList{"suspend", "resume"}));
        QVERIFY(w.changes.isEmpty());
        QVERIFY(w.recorder->hasFocus());
    }

    void windowShortcutsAreRecordedNotPerformed()
    {
        RecorderWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window, 30000));
        w.recorder->beginRecording();
        QTest::keyClick(w.recorder, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w.menuCommands, 0);
        // The keys that would have triggered the menu command arrive as an ordinary change.
        QCOMPARE(w.changes,
                 (QList<QuickAccessShortcut>{
                     {40, QuickAccessShortcut::controlMask | QuickAccessShortcut::shiftMask, QStringLiteral("K")}}));
        // At rest the window's shortcut works again.
        QTest::keyClick(w.recorder, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w.menuCommands, 1);
    }

    void losingFocusEndsRecording()
    {
        RecorderWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window, 30000));
        w.recorder->beginRecording();
        // Losing focus works like a cancel: the old text returns and neither "change" nor
        // "invalid" is logged.
        w.field->setFocus();
        QVERIFY(!w.recorder->isRecording());
        QCOMPARE(w.recorder->text(), QStringLiteral("Ctrl+Alt+空格"));
        QCOMPARE(w.log, (QStringList{"suspend", "resume"}));
        // A combination that would have been valid now goes to the text field and must not reach
        // the recorder.
        QTest::keyClick(w.field, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(w.changes.isEmpty());
    }

    void redrawWhileRecordingKeepsThePrompt()
    {
        RecorderWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window, 30000));
        w.recorder->beginRecording();
        w.configure(controlOptionK);
        QCOMPARE(w.recorder->text(), QuickAccessShortcutRecorder::promptText());
        // The new shortcut is stored at once, while the button goes on showing the prompt.
        // Cancelling then reveals Ctrl+Alt+K, not the shortcut that was in force when recording
        // began.
        QCOMPARE(w.recorder->shortcutText(), QStringLiteral("Ctrl+Alt+K"));
        QTest::keyClick(w.recorder, Qt::Key_Escape);
        QCOMPARE(w.recorder->text(), QStringLiteral("Ctrl+Alt+K"));
    }

    void spaceAtRestStartsRecording()
    {
        RecorderWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window, 30000));
        w.recorder->setFocus();
        // The click includes the release of Space. The key that starts recording must not be taken
        // as the first attempt, nor end the recording.
        QTest::keyClick(w.recorder, Qt::Key_Space);
        QVERIFY(w.recorder->isRecording());
    }

    void destroyedWhileRecordingResumes()
    {
        // Declared outside the block because the handler still writes to it while the window is
        // being destroyed.
        QStringList log;
        {
            QWidget window;
            // The window is the parent, so leaving the block deletes the recorder in
            // mid-recording. Without the final "resume" the global shortcut would stay suspended.
            auto* recorder = new QuickAccessShortcutRecorder(&window);
            recorder->setSuspendHandler([&log](bool suspended) { log << (suspended ? "suspend" : "resume"); });
            window.show();
            recorder->beginRecording();
        }
        QCOMPARE(log, (QStringList{"suspend", "resume"}));
    }
};

QTEST_MAIN(ShortcutRecorderTest)
#include "tst_shortcut_recorder.moc"
