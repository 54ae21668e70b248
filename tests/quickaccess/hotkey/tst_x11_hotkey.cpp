/*
 * Checks global hot keys on X11 from outside the hot key object: xdotool sends real key events
 * through the X server, and a second X client probes which combinations are grabbed. A typical
 * test registers a shortcut with a counting action, calls press() and compares the counter.
 * press() ends in settle(), which waits for a separately registered sentinel shortcut, so the
 * counter can be compared at once, even with zero. The sentinel and its running count are shared
 * by the tests and set up in initTestCase(), which has to succeed before any press.
 */
#include "../HotKeyRegistration.h"
#include "OtherXClient.h"
#include "quickaccess/QuickAccessHotKey.h"
#include "quickaccess/QuickAccessShortcutError.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <optional>

namespace {

constexpr quint32 ctrl = QuickAccessShortcut::controlMask;
constexpr quint32 opt = QuickAccessShortcut::optionMask;
constexpr quint32 shift = QuickAccessShortcut::shiftMask;
constexpr quint32 cmd = QuickAccessShortcut::commandMask;

// Modifier masks as the X server counts them, for the second client's grabs; the masks above
// belong to QuickAccessShortcut and are not interchangeable with these. Control is 4 and Mod1 is
// 8, so xControlAlt is 12. The tests rely on the usual mapping of Alt to Mod1 and Num Lock to
// Mod2.
constexpr quint16 xControlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr quint16 xNumLock = XCB_MOD_MASK_2;
constexpr quint16 xCapsLock = XCB_MOD_MASK_LOCK;
// Keysyms of Latin letters equal their character codes, so this is a lower-case j.
constexpr quint32 keysymJ = 0x6a;
// The X error code for a grab that another client already holds.
constexpr int badAccess = 10;

const QuickAccessShortcut controlOptionSpace = QuickAccessShortcut::defaultShortcut();
const QuickAccessShortcut controlOptionK{40, ctrl | opt, QStringLiteral("K")};
const QuickAccessShortcut controlOptionJ{38, ctrl | opt, QStringLiteral("J")};
// Used only to know that every key event sent before it has been handled.
const QuickAccessShortcut sentinelShortcut{6, ctrl | opt, QStringLiteral("Z")};

bool xdotool(const QStringList& arguments)
{
    // Blocks until xdotool ends. A program that cannot be started gives a negative result, so it
    // counts as a failure too.
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Turns lock keys on for its lifetime, also when a check returns early.
struct LocksOn {
    explicit LocksOn(QStringList keys)
        : locks(std::move(keys))
    {
        // The call stands before "&& ok" so that the remaining keys are still sent after one has
        // failed; ok then stays false.
        for (const QString& lock : locks)
            ok = xdotool({QStringLiteral("key"), lock}) && ok;
    }
    ~LocksOn()
    {
        // A lock key toggles, so pressing it again turns the lock off. This assumes the locks were
        // off at the start.
        for (const QString& lock : locks)
            xdotool({QStringLiteral("key"), lock});
    }
    QStringList locks;
    bool ok = true;
};

} // namespace

// Lets the test tables carry shortcuts as a column type. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(QuickAccessShortcut)

class X11HotKeyTest : public QObject {
    Q_OBJECT

    QuickAccessHotKey* m_sentinel = nullptr;
    // Grows through the whole run and is not reset between tests, so tests compare it with a value
    // taken earlier.
    int m_sentinelCount = 0;

    // Sends the sentinel's combination and waits until it arrives: the key events sent before it are handled.
    bool settle()
    {
        const int expected = m_sentinelCount + 1;
        if (!xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+z")})) return false;
        // With a count of 4 the wait ends at 5 or more, and the comparison after it accepts
        // exactly 5: a sentinel that fired twice for one press is an error.
        return QTest::qWaitFor([&] { return m_sentinelCount >= expected; }, 5000) && m_sentinelCount == expected;
    }

    // Switches the keyboard layout and waits until the grabs of k and z sit on the keys' new keycodes.
    static bool setLayout(const QString& variant)
    {
        QStringList arguments{QStringLiteral("us")};
        if (!variant.isEmpty()) arguments << QStringLiteral("-variant") << variant;
        if (QProcess::execute(QStringLiteral("setxkbmap"), arguments) != 0) return false;
        OtherXClient other;
        // Polls from a second client. BadAccess means the key is already grabbed; any other answer
        // means the grab has not arrived there yet, so the probe is released at once to leave the
        // key free for it. Events are handled between polls, which lets the hot keys react to the
        // new layout. Control+Alt with both k and z must be registered by the caller, otherwise
        // the wait runs its full five seconds and returns false.
        return QTest::qWaitFor(
            [&] {
                for (const quint32 keysym : {0x6bu, 0x7au}) {
                    if (other.grab(keysym, xControlAlt) != badAccess) {
                        other.ungrab(keysym, xControlAlt);
                        return false;
                    }
                }
                return true;
            },
            5000);
    }

    // Each successful press raises the sentinel's count by one.
    bool press(const QString& combination) { return xdotool({QStringLiteral("key"), combination}) && settle(); }

    int m_sentinelBase = 0;
    // Tells cleanup() that a test may have left another layout behind.
    bool m_layoutChanged = false;

private slots:
    // Runs before each row of a data-driven test as well, so the base is the count at the start of
    // that row.
    void init() { m_sentinelBase = m_sentinelCount; }

    // A failed check must not leave keys down for the next test.
    void cleanup()
    {
        if (m_layoutChanged) setLayout(QString());
        m_layoutChanged = false;
        // A check that fails returns from the test at once. In firesWhenReleased() that can happen
        // with Control, Alt and Space held, which would turn the next test's keys into other
        // combinations.
        xdotool({QStringLiteral("keyup"), QStringLiteral("space"), QStringLiteral("k"), QStringLiteral("j"),
                 QStringLiteral("z"), QStringLiteral("1"), QStringLiteral("F5"), QStringLiteral("ctrl"),
                 QStringLiteral("alt"), QStringLiteral("shift"), QStringLiteral("super")});
    }

    void initTestCase()
    {
        // Nothing below makes sense on another platform plugin. A failure here keeps the test
        // functions from running.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_sentinel = new QuickAccessHotKey(this);
        QCOMPARE(m_sentinel->backend(), QuickAccessHotKey::Backend::x11);
        m_sentinel->registerShortcut(sentinelShortcut, [this] { ++m_sentinelCount; });
    }

    void firesOnceOnRelease_data()
    {
        QTest::addColumn<QuickAccessShortcut>("shortcut");
        QTest::addColumn<QString>("combination");
        QTest::addColumn<QStringList>("locks");
        QTest::newRow("control option space")
            << controlOptionSpace << QStringLiteral("ctrl+alt+space") << QStringList();
        QTest::newRow("with num lock") << controlOptionSpace << QStringLiteral("ctrl+alt+space")
                                       << QStringList{QStringLiteral("Num_Lock")};
        QTest::newRow("with caps lock") << controlOptionSpace << QStringLiteral("ctrl+alt+space")
                                        << QStringList{QStringLiteral("Caps_Lock")};
        // X treats each lock state as a different modifier combination, so both locks together
        // need checking apart from either one alone.
        QTest::newRow("with num and caps lock") << controlOptionSpace << QStringLiteral("ctrl+alt+space")
                                                << QStringList{QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock")};
        // The command modifier corresponds to the Super key here.
        QTest::newRow("control shift command k") << QuickAccessShortcut{40, ctrl | shift | cmd, QStringLiteral("K")}
                                                 << QStringLiteral("ctrl+shift+super+k") << QStringList();
        QTest::newRow("command 1 with num lock")
            << QuickAccessShortcut{18, cmd, QStringLiteral("1")} << QStringLiteral("super+1")
            << QStringList{QStringLiteral("Num_Lock")};
        QTest::newRow("control f5") << QuickAccessShortcut{96, ctrl, QStringLiteral("F5")} << QStringLiteral("ctrl+F5")
                                    << QStringList();
    }
    void firesOnceOnRelease()
    {
        QFETCH(QuickAccessShortcut, shortcut);
        QFETCH(QString, combination);
        QFETCH(QStringList, locks);
        QuickAccessHotKey hotKey;
        int fired = 0;
        hotKey.registerShortcut(shortcut, [&] { ++fired; });
        // The locks go on after the registration: a shortcut registered with the locks off has to
        // work when they are turned on later.
        const LocksOn locksOn(locks);
        QVERIFY(locksOn.ok);
        QVERIFY(press(combination));
        QCOMPARE(fired, 1);
        // The second press shows that the first release left the hot key ready: the count goes to
        // 2, neither staying at 1 nor skipping ahead.
        QVERIFY(press(combination));
        QCOMPARE(fired, 2);
        hotKey.unregister();
    }

    void firesWhenReleased()
    {
        QuickAccessHotKey hotKey;
        int fired = 0;
        hotKey.registerShortcut(controlOptionSpace, [&] { ++fired; });
        // Leaves all three keys down, unlike "key", which presses and releases.
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+space")}));
        // Control and Alt are still down, so z completes the sentinel's combination.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("z")}));
        // settle() is no use here, because its own ctrl+alt+z would also release the held
        // modifiers. Once the count is one above the base, the earlier press of Space has been
        // handled, so the zero below is a real result and not just an early look.
        QTRY_COMPARE(m_sentinelCount, 1 + m_sentinelBase);
        QCOMPARE(fired, 0);
        // Space goes up first, while the modifiers are still down, and settle() sends its own
        // modifiers only after these are released.
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("space")}));
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt")}));
        QVERIFY(settle());
        QCOMPARE(fired, 1);
        hotKey.unregister();
    }

    // The combination also works while a window of this application has the keyboard, and does not type into it.
    void firesOverOwnWindow()
    {
        QLineEdit field;
        field.show();
        field.activateWindow();
        field.setFocus();
        // Typing reaches the field only when the window is active, which depends on the window
        // system and can take a while.
        QVERIFY(QTest::qWaitForWindowActive(&field, 30000));
        QuickAccessHotKey hotKey;
        int fired = 0;
        hotKey.registerShortcut(controlOptionK, [&] { ++fired; });
        QVERIFY(press(QStringLiteral("ctrl+alt+k")));
        QCOMPARE(fired, 1);
        QVERIFY(field.text().isEmpty());
        // The field still gets ordinary typing.
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("k")}));
        // Plain typing is not followed by the sentinel, so the text has to be polled for.
        QTRY_COMPARE(field.text(), QStringLiteral("k"));
        hotKey.unregister();
    }

    // Another keyboard layout moves the key: the grab follows it.
    void followsKeyboardLayoutChanges()
    {
        QuickAccessHotKey hotKey;
        int fired = 0;
        hotKey.registerShortcut(controlOptionK, [&] { ++fired; });
        // Set before the switch, because setLayout() can return false after the layout has already
        // changed.
        m_layoutChanged = true;
        QVERIFY(setLayout(QStringLiteral("dvorak")));
        // Both results are stored before either is checked, so a failed press still gets the
        // layout restored. In Dvorak, k sits on the key that types v in the plain layout; xdotool
        // looks the key up in the current layout, so only a grab that moved there fires.
        const bool pressed = press(QStringLiteral("ctrl+alt+k"));
        const bool restored = setLayout(QString());
        QVERIFY(pressed);
        QVERIFY(restored);
        // Reached only when the layout is back; otherwise cleanup() tries once more.
        m_layoutChanged = false;
        QCOMPARE(fired, 1);
        QVERIFY(press(QStringLiteral("ctrl+alt+k")));
        QCOMPARE(fired, 2);
        hotKey.unregister();
    }

    void otherCombinationsDoNotFire()
    {
        QuickAccessHotKey hotKey;
        int fired = 0;
        hotKey.registerShortcut(controlOptionK, [&] { ++fired; });
        QVERIFY(press(QStringLiteral("ctrl+k")));
        QVERIFY(press(QStringLiteral("alt+k")));
        QVERIFY(press(QStringLiteral("ctrl+alt+shift+k")));
        QVERIFY(press(QStringLiteral("ctrl+alt+l")));
        QCOMPARE(fired, 0);
        // The matching press proves that the hot key was live all along, so the zero above comes
        // from the other combinations not matching.
        QVERIFY(press(QStringLiteral("ctrl+alt+k")));
        QCOMPARE(fired, 1);
        hotKey.unregister();
    }

    void changeReplacesTheOldCombination()
    {
        QuickAccessHotKey hotKey;
        int first = 0;
        int second = 0;
        hotKey.registerShortcut(controlOptionSpace, [&] { ++first; });
        const quint32 firstID = hotKey.currentID();
        hotKey.registerShortcut(controlOptionK, [&] { ++second; });
        // A successful registration takes the next ID; a refused one leaves it alone, as the tests
        // of refusals check.
        QCOMPARE(hotKey.currentID(), firstID + 1);
        QVERIFY(press(QStringLiteral("ctrl+alt+space")));
        QVERIFY(press(QStringLiteral("ctrl+alt+k")));
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);
        // The old combination is free for other applications again.
        OtherXClient other;
        QVERIFY(other.connected());
        // 0x20 is the keysym of Space, and 0 means the grab succeeded.
        QCOMPARE(other.grab(0x20, xControlAlt), 0);
        other.ungrab(0x20, xControlAlt);
        hotKey.unregister();
    }

    void sameShortcutAgainKeepsFiring()
    {
        QuickAccessHotKey hotKey;
        int first = 0;
        int second = 0;
        hotKey.registerShortcut(controlOptionK, [&] { ++first; });
        // Old and new registration share the same grab here, so dropping the old one must not take
        // the key away from the new one. Only the action changes.
        hotKey.registerShortcut(controlOptionK, [&] { ++second; });
        QVERIFY(press(QStringLiteral("ctrl+alt+k")));
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);
        hotKey.unregister();
    }

    void takenCombinationIsUnavailable_data()
    {
        // The extra lock modifier under which the other client holds the combination. Holding one
        // lock state is enough to make the whole registration fail.
        QTest::addColumn<quint16>("heldVariant");
        QTest::newRow("plain") << quint16(0);
        QTest::newRow("only with num lock") << xNumLock;
        QTest::newRow("only with caps lock") << xCapsLock;
    }
    void takenCombinationIsUnavailable()
    {
        QFETCH(quint16, heldVariant);
        OtherXClient other;
        QVERIFY(other.connected());
        // Control and Alt make 12; with Num Lock (16) the other client holds 28, with Caps Lock
        // (2) it holds 14.
        QCOMPARE(other.grab(keysymJ, xControlAlt | heldVariant), 0);

        QuickAccessHotKey hotKey;
        int first = 0;
        int second = 0;
        // A registration already in force, so that the refusal below has something to preserve.
        hotKey.registerShortcut(controlOptionSpace, [&] { ++first; });
        const quint32 id = hotKey.currentID();
        const auto error = registrationError(hotKey, controlOptionJ, [&] { ++second; });
        QVERIFY(error);
        QCOMPARE(error->errorCase(), QuickAccessShortcutError::unavailable);
        QCOMPARE(error->status(), badAccess);
        QCOMPARE(error->message(),
                 QStringLiteral("这个快捷键已被占用或系统不允许使用，请换一组组合键。原设置已保留。"));
        QCOMPARE(hotKey.currentID(), id);

        QVERIFY(press(QStringLiteral("ctrl+alt+space")));
        QCOMPARE(first, 1);
        QCOMPARE(second, 0);

        // Nothing of the failed attempt stays grabbed: a third client can take every variant.
        OtherXClient third;
        // With Num Lock held, the third client takes 12, 14 and 30 and skips 28, which the other
        // client still has. The cast on the last value is needed because "|" yields an int, and
        // the list must have a single type.
        for (const quint16 variant : {quint16(0), xNumLock, xCapsLock, quint16(xNumLock | xCapsLock)}) {
            if (variant == heldVariant) continue;
            QCOMPARE(third.grab(keysymJ, xControlAlt | variant), 0);
        }
        hotKey.unregister();
    }

    void invalidShortcutIsRefusedFirst()
    {
        QuickAccessHotKey hotKey;
        int fired = 0;
        hotKey.registerShortcut(controlOptionK, [&] { ++fired; });
        const quint32 id = hotKey.currentID();
        // The refusal must come without touching the shortcut in force: the ID stays and the old
        // combination still fires.
        const auto error = registrationError(hotKey, {0, shift, QStringLiteral("A")}, [] {});
        QVERIFY(error);
        QCOMPARE(error->errorCase(), QuickAccessShortcutError::invalid);
        QCOMPARE(hotKey.currentID(), id);
        QVERIFY(press(QStringLiteral("ctrl+alt+k")));
        QCOMPARE(fired, 1);
        hotKey.unregister();
    }

    void unregisterReleasesTheCombination()
    {
        QuickAccessHotKey hotKey;
        int fired = 0;
        hotKey.registerShortcut(controlOptionJ, [&] { ++fired; });
        const quint32 id = hotKey.currentID();
        hotKey.unregister();
        QVERIFY(!hotKey.isRegistered());
        QVERIFY(press(QStringLiteral("ctrl+alt+j")));
        QCOMPARE(fired, 0);
        {
            OtherXClient other;
            QCOMPARE(other.grab(keysymJ, xControlAlt), 0);
            // Has to happen before the hot key registers again, or that registration would be
            // refused as unavailable.
            other.ungrab(keysymJ, xControlAlt);
        }
        hotKey.registerShortcut(controlOptionJ, [&] { ++fired; });
        // Unregistering neither resets the ID nor uses one up: the next registration gets the
        // following number.
        QCOMPARE(hotKey.currentID(), id + 1);
        QVERIFY(press(QStringLiteral("ctrl+alt+j")));
        QCOMPARE(fired, 1);
        hotKey.unregister();
    }

    void suspensionLetsOthersSeeTheCombination()
    {
        QuickAccessHotKey hotKey;
        int fired = 0;
        hotKey.registerShortcut(controlOptionJ, [&] { ++fired; });
        // Suspending gives up the grab but keeps the shortcut and its action, so ending it below
        // makes them work again without a new registration.
        hotKey.setSuspended(true);
        {
            OtherXClient other;
            QCOMPARE(other.grab(keysymJ, xControlAlt), 0);
            // Frees the key before the suspension ends and the hot key needs it back.
            other.ungrab(keysymJ, xControlAlt);
        }
        QVERIFY(press(QStringLiteral("ctrl+alt+j")));
        QCOMPARE(fired, 0);
        hotKey.setSuspended(false);
        QVERIFY(press(QStringLiteral("ctrl+alt+j")));
        QCOMPARE(fired, 1);
        hotKey.unregister();
    }

    void actionMayChangeTheRegistration()
    {
        QuickAccessHotKey hotKey;
        int fired = 0;
        hotKey.registerShortcut(controlOptionJ, [&] {
            ++fired;
            // Removes the registration while its own action is still running. The second press
            // then has to leave the count at 1, and its sentinel shows that key events are still
            // handled afterwards.
            hotKey.unregister();
        });
        QVERIFY(press(QStringLiteral("ctrl+alt+j")));
        QVERIFY(press(QStringLiteral("ctrl+alt+j")));
        QCOMPARE(fired, 1);
    }
};

QTEST_MAIN(X11HotKeyTest)
#include "tst_x11_hotkey.moc"
