/*
 * Pins down the value type behind a global shortcut: which key codes, modifier masks and labels
 * make it valid, how it is displayed, how it travels through JSON, and how a Qt key press turns
 * into one. Qt Test runs the private slots in order, and a slot with a partner ending in _data
 * runs once for each row that partner adds. Apart from the JSON, key event and default shortcut
 * cases, shortcuts are built through make(), so a test varies one part and keeps the others
 * acceptable. No state is shared between tests. The last test covers the error type and its
 * user-facing messages.
 */
#include "quickaccess/QuickAccessShortcut.h"
#include "quickaccess/QuickAccessShortcutError.h"

#include <QKeyEvent>
#include <QTest>

namespace {

constexpr quint32 ctrl = QuickAccessShortcut::controlMask;
constexpr quint32 opt = QuickAccessShortcut::optionMask;
constexpr quint32 shift = QuickAccessShortcut::shiftMask;
constexpr quint32 cmd = QuickAccessShortcut::commandMask;

// The default label is one that passes the length rule, so tests of key codes and modifiers can
// leave it out and a failure points at the part they vary.
QuickAccessShortcut make(quint32 keyCode, quint32 modifiers, const QString& label = QStringLiteral("K"))
{
    return {keyCode, modifiers, label};
}

} // namespace

// Lets test data columns carry the struct through QVariant, as jsonRoundTrip needs. The macro
// specialises a Qt template, so it has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(QuickAccessShortcut)

class ShortcutTest : public QObject {
    Q_OBJECT

private slots:
    void defaultIsControlOptionSpace()
    {
        const auto shortcut = QuickAccessShortcut::defaultShortcut();
        QCOMPARE(shortcut.keyCode, 49u);
        // 0x1800 is 0x1000 for Control plus 0x800 for Option. The JSON test below sees the same
        // value as decimal 6144.
        QCOMPARE(shortcut.modifiers, 0x1800u);
        QCOMPARE(shortcut.keyLabel, QStringLiteral("空格"));
        QVERIFY(shortcut.isValid());
        QCOMPARE(shortcut.displayText(), QStringLiteral("Ctrl+Alt+空格"));
    }

    void excludedKeyCodes_data()
    {
        QTest::addColumn<quint32>("keyCode");
        // The same 21 codes appear in keyCodesThatAreAllowed(). A change to the set of excluded
        // keys has to be made in both lists, or one of the two tests fails.
        const quint32 excluded[] = {36, 48, 51, 53, 54, 55,  56,  57,  58,  59, 60,
                                    61, 62, 63, 71, 76, 117, 123, 124, 125, 126};
        for (const quint32 code : excluded)
            QTest::addRow("%u", code) << code;
        // First code above the range that keyCodesThatAreAllowed() walks, so the two tests meet at
        // the boundary between 126 and 127.
        QTest::newRow("127: past the last key") << 127u;
        QTest::newRow("large") << 0xFFFFFFFFu;
    }
    void excludedKeyCodes()
    {
        QFETCH(quint32, keyCode);
        // Both modifier sets are accepted by modifierRule() with an allowed key, and the label is
        // the default one, so a rejection here can come from the key code alone.
        QVERIFY(!make(keyCode, ctrl | opt).isValid());
        QVERIFY(!make(keyCode, cmd).isValid());
    }

    // Every code up to 126 that is not excluded makes a valid shortcut with Control.
    void keyCodesThatAreAllowed()
    {
        const QList<quint32> excluded{36, 48, 51, 53, 54, 55,  56,  57,  58,  59, 60,
                                      61, 62, 63, 71, 76, 117, 123, 124, 125, 126};
        int allowed = 0;
        // Zero is included because it is a real key: the key event test expects code 0 for the
        // letter A. Code 0 must therefore not be treated as "no key".
        for (quint32 code = 0; code <= 126; ++code) {
            if (excluded.contains(code)) continue;
            // This loop has no data rows to name the failing case, so the code is put in the
            // message. The macro returns from the test at the first code that fails.
            QVERIFY2(make(code, ctrl).isValid(), qPrintable(QString::number(code)));
            ++allowed;
        }
        // Guards the list itself. The codes 0 to 126 are 127 values, and 21 different exclusions
        // leave 106. If an entry were repeated by mistake in place of another, 107 codes would be
        // tried and the count would no longer match.
        QCOMPARE(allowed, 127 - 21);
    }

    // Two conditions have to hold together: Control or Command is present, and no bit lies outside
    // the four masks. Option and Shift may be added but do not suffice, either alone or combined.
    void modifierRule_data()
    {
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<bool>("valid");
        QTest::newRow("control") << ctrl << true;
        QTest::newRow("command") << cmd << true;
        QTest::newRow("control and command") << (ctrl | cmd) << true;
        QTest::newRow("all four") << (ctrl | opt | shift | cmd) << true;
        QTest::newRow("control shift") << (ctrl | shift) << true;
        QTest::newRow("none") << 0u << false;
        QTest::newRow("shift only") << shift << false;
        QTest::newRow("option only") << opt << false;
        QTest::newRow("option shift") << (opt | shift) << false;
        // From here on each row has a sufficient modifier plus one foreign bit. Control with 0x400
        // gives 0x1400: the Control bit is set, yet the value is refused, so validity can't be
        // decided by testing for Control or Command alone.
        QTest::newRow("control with caps lock bit") << (ctrl | 0x400u) << false;
        QTest::newRow("control with right shift bit") << (ctrl | 0x2000u) << false;
        QTest::newRow("control with right option bit") << (ctrl | 0x4000u) << false;
        QTest::newRow("control with right control bit") << (ctrl | 0x8000u) << false;
        QTest::newRow("command with low bit") << (cmd | 0x1u) << false;
        QTest::newRow("control with high bit") << (ctrl | 0x80000000u) << false;
    }
    void modifierRule()
    {
        QFETCH(quint32, modifiers);
        QFETCH(bool, valid);
        // Key code 40 is not among the excluded codes, which leaves the modifiers to decide the
        // result.
        QCOMPARE(make(40, modifiers).isValid(), valid);
    }

    // A label needs 1 to 20 characters as the reader sees them. The rows come in pairs around the
    // upper limit, 20 passing and 21 failing, for plain letters, combining marks and joined emoji.
    void labelLength_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("one") << QStringLiteral("K") << true;
        QTest::newRow("20 letters") << QString(20, QLatin1Char('x')) << true;
        QTest::newRow("21 letters") << QString(21, QLatin1Char('x')) << false;
        // Combining marks and emoji sequences count as one character each.
        QTest::newRow("20 graphemes of 40 code units") << QStringLiteral("e\u0301").repeated(20) << true;
        // Each "e" with its accent is two UTF-16 units, so this row is 42 units long and the one
        // before it 40. Comparing QString::size() with 20 would reject both.
        QTest::newRow("21 graphemes with combining marks") << QStringLiteral("e\u0301").repeated(21) << false;
        QTest::newRow("20 family emoji") << QStringLiteral("👨‍👩‍👧").repeated(20) << true;
        QTest::newRow("21 family emoji") << QStringLiteral("👨‍👩‍👧").repeated(21) << false;
    }
    void labelLength()
    {
        QFETCH(QString, label);
        QFETCH(bool, valid);
        QCOMPARE(make(40, ctrl | opt, label).isValid(), valid);
    }

    // displayText() does not ask whether the shortcut is valid: Shift alone or no modifier at all
    // still gives a text.
    void displayTextOrder_data()
    {
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        // The masks are combined in a different order from the expected text on purpose. A bit
        // mask keeps no order, so the sequence Ctrl, Alt, Shift, Super has to come from
        // displayText().
        QTest::newRow("control shift command") << (cmd | shift | ctrl) << QStringLiteral("K") << QStringLiteral("Ctrl+Shift+Super+K");
        QTest::newRow("all four") << (ctrl | opt | shift | cmd) << QStringLiteral("A") << QStringLiteral("Ctrl+Alt+Shift+Super+A");
        QTest::newRow("command option") << (cmd | opt) << QStringLiteral("F5") << QStringLiteral("Alt+Super+F5");
        QTest::newRow("shift only") << shift << QStringLiteral("1") << QStringLiteral("Shift+1");
        QTest::newRow("no modifier") << 0u << QStringLiteral("空格") << QStringLiteral("空格");
        // Bits outside the four modifiers have no glyph.
        QTest::newRow("other bits") << (ctrl | 0x400u) << QStringLiteral("K") << QStringLiteral("Ctrl+K");
    }
    void displayTextOrder()
    {
        QFETCH(quint32, modifiers);
        QFETCH(QString, label);
        QFETCH(QString, text);
        QCOMPARE(make(40, modifiers, label).displayText(), text);
    }

    void jsonRoundTrip_data()
    {
        QTest::addColumn<QuickAccessShortcut>("shortcut");
        QTest::newRow("default") << QuickAccessShortcut::defaultShortcut();
        QTest::newRow("command shift k") << make(40, cmd | shift, QStringLiteral("K"));
        QTest::newRow("quote and backslash in label") << make(39, ctrl, QStringLiteral("\"\\"));
        // Encoding and decoding do not validate. Key code 200, all modifier bits and a missing
        // label come back unchanged, so a caller that needs a usable shortcut has to call
        // isValid() after fromJson().
        QTest::newRow("invalid values are kept") << make(200, 0xFFFFFFFFu, QString());
    }
    void jsonRoundTrip()
    {
        QFETCH(QuickAccessShortcut, shortcut);
        const QByteArray json = shortcut.toJson();
        const auto decoded = QuickAccessShortcut::fromJson(json);
        QVERIFY(decoded);
        QCOMPARE(*decoded, shortcut);
    }

    void jsonMembersInOrder()
    {
        // Compares exact bytes: keyCode, modifiers, keyLabel, no spaces, and the label as plain
        // UTF-8 rather than escapes. QJsonObject keeps its keys sorted, which would put keyLabel
        // before modifiers, so writing through it would break this order.
        QCOMPARE(QuickAccessShortcut::defaultShortcut().toJson(),
                 QByteArray("{\"keyCode\":49,\"modifiers\":6144,\"keyLabel\":\"空格\"}"));
    }

    // The rows that decode all describe key 40 with modifiers 4096 and label K, because
    // jsonDecoding() compares every success with that one shortcut. A new accepted row must use
    // the same values.
    void jsonDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("members in another order")
            << QByteArray(R"({"keyLabel":"K","modifiers":4096,"keyCode":40})") << true;
        QTest::newRow("extra member") << QByteArray(R"({"keyCode":40,"modifiers":4096,"keyLabel":"K","x":1})") << true;
        // JSON does not separate integers from floating-point numbers, so 40.0 counts as 40. The
        // row with 40.5 further down shows that a fraction is refused, not rounded.
        QTest::newRow("integral float") << QByteArray(R"({"keyCode":40.0,"modifiers":4096,"keyLabel":"K"})") << true;
        QTest::newRow("without keyLabel") << QByteArray(R"({"keyCode":40,"modifiers":4096})") << false;
        QTest::newRow("without keyCode") << QByteArray(R"({"modifiers":4096,"keyLabel":"K"})") << false;
        QTest::newRow("without modifiers") << QByteArray(R"({"keyCode":40,"keyLabel":"K"})") << false;
        QTest::newRow("keyCode as string")
            << QByteArray(R"({"keyCode":"40","modifiers":4096,"keyLabel":"K"})") << false;
        QTest::newRow("modifiers as bool") << QByteArray(R"({"keyCode":40,"modifiers":true,"keyLabel":"K"})") << false;
        QTest::newRow("keyLabel as number") << QByteArray(R"({"keyCode":40,"modifiers":4096,"keyLabel":7})") << false;
        QTest::newRow("keyLabel null") << QByteArray(R"({"keyCode":40,"modifiers":4096,"keyLabel":null})") << false;
        // Must fail rather than wrap: -1 converted to quint32 would become 4294967295.
        QTest::newRow("negative keyCode") << QByteArray(R"({"keyCode":-1,"modifiers":4096,"keyLabel":"K"})") << false;
        QTest::newRow("fractional keyCode")
            << QByteArray(R"({"keyCode":40.5,"modifiers":4096,"keyLabel":"K"})") << false;
        // 4294967296 is one more than a quint32 can hold and would be cut to 0. The largest value
        // that fits, 0xFFFFFFFF, is covered by the round trip test.
        QTest::newRow("modifiers beyond 32 bits")
            << QByteArray(R"({"keyCode":40,"modifiers":4294967296,"keyLabel":"K"})") << false;
        QTest::newRow("array") << QByteArray(R"([40,4096,"K"])") << false;
        QTest::newRow("not JSON") << QByteArray("keyCode=40") << false;
        QTest::newRow("truncated") << QByteArray(R"({"keyCode":40,"modifiers":4096,"keyLabel":"K")") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void jsonDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        const auto decoded = QuickAccessShortcut::fromJson(json);
        QCOMPARE(decoded.has_value(), decodes);
        // Reading the optional is allowed here because the comparison above has already returned
        // from the test if has_value() differed from decodes.
        if (decodes) QCOMPARE(*decoded, make(40, ctrl, QStringLiteral("K")));
    }

    // Rows that expect no shortcut still fill the last three columns, since a row needs a value
    // for each column. Those zeros and empty labels are not compared.
    void fromKeyEvent_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("qtModifiers");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<QString>("label");
        // A streamed value must have exactly the type of its column. Two flags joined with |
        // already give Qt::KeyboardModifiers, while a single flag is a plain enum value, hence the
        // explicit conversions in the rows below.
        const auto ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
        QTest::newRow("ctrl alt space") << int(Qt::Key_Space) << ctrlAlt << true << 49u << (ctrl | opt)
                                        << QStringLiteral("空格");
        QTest::newRow("ctrl alt a") << int(Qt::Key_A) << ctrlAlt << true << 0u << (ctrl | opt) << QStringLiteral("A");
        QTest::newRow("meta shift k") << int(Qt::Key_K) << (Qt::MetaModifier | Qt::ShiftModifier) << true << 40u
                                      << (cmd | shift) << QStringLiteral("K");
        QTest::newRow("ctrl 1") << int(Qt::Key_1) << Qt::KeyboardModifiers(Qt::ControlModifier) << true << 18u << ctrl
                                << QStringLiteral("1");
        // With Shift held the key arrives as Key_Exclam, not Key_1. It must still map to code 18,
        // the same as "ctrl 1", while the label follows the character.
        QTest::newRow("ctrl shift 1 keeps the shifted character")
            << int(Qt::Key_Exclam) << (Qt::ControlModifier | Qt::ShiftModifier) << true << 18u << (ctrl | shift)
            << QStringLiteral("!");
        QTest::newRow("ctrl minus") << int(Qt::Key_Minus) << Qt::KeyboardModifiers(Qt::ControlModifier) << true << 27u
                                    << ctrl << QStringLiteral("-");
        // The keypad flag helps to choose the key code: minus is 27 on the main block and 78 here.
        // It does not show up in the modifiers, which stay at Control.
        QTest::newRow("keypad minus") << int(Qt::Key_Minus) << (Qt::ControlModifier | Qt::KeypadModifier) << true << 78u
                                      << ctrl << QStringLiteral("-");
        QTest::newRow("keypad 5") << int(Qt::Key_5) << (Qt::ControlModifier | Qt::KeypadModifier) << true << 87u << ctrl
                                  << QStringLiteral("5");
        QTest::newRow("ctrl f5") << int(Qt::Key_F5) << Qt::KeyboardModifiers(Qt::ControlModifier) << true << 96u << ctrl
                                 << QStringLiteral("F5");
        QTest::newRow("ctrl home") << int(Qt::Key_Home) << Qt::KeyboardModifiers(Qt::ControlModifier) << true << 115u
                                   << ctrl << QStringLiteral("Home");
        QTest::newRow("keypad flag is ignored as a modifier")
            << int(Qt::Key_Home) << (Qt::ControlModifier | Qt::KeypadModifier) << true << 115u << ctrl
            << QStringLiteral("Home");
        QTest::newRow("shift a") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::ShiftModifier) << false << 0u << 0u
                                 << QString();
        QTest::newRow("alt a") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::AltModifier) << false << 0u << 0u
                               << QString();
        // From here on the modifiers would be sufficient, so the key itself is the reason for
        // refusal: first keys that may not be used, then modifier keys pressed on their own, then
        // keys with no known code.
        QTest::newRow("ctrl tab") << int(Qt::Key_Tab) << Qt::KeyboardModifiers(Qt::ControlModifier) << false << 0u << 0u
                                  << QString();
        QTest::newRow("ctrl shift backtab")
            << int(Qt::Key_Backtab) << (Qt::ControlModifier | Qt::ShiftModifier) << false << 0u << 0u << QString();
        QTest::newRow("ctrl escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers(Qt::ControlModifier) << false << 0u
                                     << 0u << QString();
        QTest::newRow("ctrl return") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << false << 0u
                                     << 0u << QString();
        QTest::newRow("ctrl keypad enter")
            << int(Qt::Key_Enter) << (Qt::ControlModifier | Qt::KeypadModifier) << false << 0u << 0u << QString();
        QTest::newRow("ctrl backspace") << int(Qt::Key_Backspace) << Qt::KeyboardModifiers(Qt::ControlModifier) << false
                                        << 0u << 0u << QString();
        QTest::newRow("ctrl delete") << int(Qt::Key_Delete) << Qt::KeyboardModifiers(Qt::ControlModifier) << false << 0u
                                     << 0u << QString();
        QTest::newRow("meta left") << int(Qt::Key_Left) << Qt::KeyboardModifiers(Qt::MetaModifier) << false << 0u << 0u
                                   << QString();
        QTest::newRow("meta up") << int(Qt::Key_Up) << Qt::KeyboardModifiers(Qt::MetaModifier) << false << 0u << 0u
                                 << QString();
        QTest::newRow("the control key itself")
            << int(Qt::Key_Control) << Qt::KeyboardModifiers(Qt::ControlModifier) << false << 0u << 0u << QString();
        QTest::newRow("ctrl alt: alt key pressed") << int(Qt::Key_Alt) << ctrlAlt << false << 0u << 0u << QString();
        QTest::newRow("unknown key") << int(Qt::Key_unknown) << Qt::KeyboardModifiers(Qt::ControlModifier) << false
                                     << 0u << 0u << QString();
        QTest::newRow("key outside the table")
            << int(Qt::Key_MediaPlay) << Qt::KeyboardModifiers(Qt::ControlModifier) << false << 0u << 0u << QString();
    }
    void fromKeyEvent()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, qtModifiers);
        QFETCH(bool, valid);
        // The event carries no text and no native scan code, so code and label have to be derived
        // from the Qt key and the modifiers.
        QKeyEvent event(QEvent::KeyPress, key, qtModifiers);
        const auto shortcut = QuickAccessShortcut::fromKeyEvent(event);
        QCOMPARE(shortcut.has_value(), valid);
        // Stops before the shortcut is dereferenced, as there is none in these rows.
        if (!valid) return;
        QFETCH(quint32, keyCode);
        QFETCH(quint32, modifiers);
        QFETCH(QString, label);
        QCOMPARE(shortcut->keyCode, keyCode);
        QCOMPARE(shortcut->modifiers, modifiers);
        QCOMPARE(shortcut->keyLabel, label);
        // Ties the two rules together: whatever fromKeyEvent() returns must also satisfy
        // isValid().
        QVERIFY(shortcut->isValid());
    }

    void errorMessages()
    {
        const auto unavailable = QuickAccessShortcutError::unavailableError(10);
        QCOMPARE(unavailable.errorCase(), QuickAccessShortcutError::unavailable);
        // The status passed to the factory is kept for the caller but does not appear in the
        // message.
        QCOMPARE(unavailable.status(), 10);
        QCOMPARE(unavailable.message(),
                 QStringLiteral("这个快捷键已被占用或系统不允许使用，请换一组组合键。原设置已保留。"));
        // what() returns bytes, and the message is not ASCII, so it has to be read back as UTF-8.
        QCOMPARE(QString::fromUtf8(unavailable.what()), unavailable.message());
        const auto invalid = QuickAccessShortcutError::invalidError();
        QCOMPARE(invalid.errorCase(), QuickAccessShortcutError::invalid);
        QCOMPARE(invalid.message(), QStringLiteral("请使用包含 Ctrl 或 Super 的组合键，例如 Ctrl+Alt+空格。"));
    }
};

// Generates main() with the application object. The .moc include after it is needed because a
// class with Q_OBJECT is defined in a source file instead of a header.
QTEST_MAIN(ShortcutTest)
#include "tst_shortcut.moc"
