/*
 * Translates Qt keys and virtual key codes into one Key record by scanning a constant table.
 * fromQtKey starts from a key event and fromKeyCode from a known code; both hand the matching row
 * to keyOf, which builds a new Key and gets its label from labelOf. The scans stop at the first
 * match, so no two rows may share a code, and no two rows with the same keypad flag may share a Qt
 * key. A key without a row gives nullopt.
 */
#include "quickaccess/QuickAccessKeyMap.h"

#include <Qt>
#include <array>

namespace {

// One physical key as Qt, X11 and the key codes each see it. The rows are filled by position, so a
// change in the order of the fields must be made in every row.
struct Row {
    // Codes follow the place on the keyboard, not the character: 22 is the 6 and 23 is the 5. They
    // cannot be computed from a digit or letter.
    quint32 keyCode;
    int qtKey;
    // The field also holds a second Qt name for the same key, as Super_L beside Meta on code 55 or
    // Help beside Insert on code 114.
    int shiftedQtKey; // what Qt reports with Shift held on a US layout; 0 when the same
    // Tells apart keys that share a Qt key: Key_1 is code 18 in the main block and code 83 on the
    // keypad. Num Lock is marked false and is still found for a keypad event, by the second pass
    // of fromQtKey.
    bool keypad;
    // Letters carry the lowercase keysym: A has 0x61 here, while Qt::Key_A is 0x41.
    quint32 keysym;
    const char* keysymName;
    // An empty string is not the same as nullptr: it fixes the label as empty, as for Return.
    // Space has nullptr and so gets a label of one blank.
    const char* label; // nullptr: the character of the Qt key
};

// Marks a key that X cannot grab. Its row, code 63, is still found by fromKeyCode, so a caller
// must be ready for a Key whose keysym is 0.
constexpr quint32 noKeysym = 0;

// clang-format off
constexpr std::array rows{
    Row{0, Qt::Key_A, 0, false, 0x61, "a", nullptr},
    Row{1, Qt::Key_S, 0, false, 0x73, "s", nullptr},
    Row{2, Qt::Key_D, 0, false, 0x64, "d", nullptr},
    Row{3, Qt::Key_F, 0, false, 0x66, "f", nullptr},
    Row{4, Qt::Key_H, 0, false, 0x68, "h", nullptr},
    Row{5, Qt::Key_G, 0, false, 0x67, "g", nullptr},
    Row{6, Qt::Key_Z, 0, false, 0x7a, "z", nullptr},
    Row{7, Qt::Key_X, 0, false, 0x78, "x", nullptr},
    Row{8, Qt::Key_C, 0, false, 0x63, "c", nullptr},
    Row{9, Qt::Key_V, 0, false, 0x76, "v", nullptr},
    Row{11, Qt::Key_B, 0, false, 0x62, "b", nullptr},
    Row{12, Qt::Key_Q, 0, false, 0x71, "q", nullptr},
    Row{13, Qt::Key_W, 0, false, 0x77, "w", nullptr},
    Row{14, Qt::Key_E, 0, false, 0x65, "e", nullptr},
    Row{15, Qt::Key_R, 0, false, 0x72, "r", nullptr},
    Row{16, Qt::Key_Y, 0, false, 0x79, "y", nullptr},
    Row{17, Qt::Key_T, 0, false, 0x74, "t", nullptr},
    Row{18, Qt::Key_1, Qt::Key_Exclam, false, 0x31, "1", nullptr},
    Row{19, Qt::Key_2, Qt::Key_At, false, 0x32, "2", nullptr},
    Row{20, Qt::Key_3, Qt::Key_NumberSign, false, 0x33, "3", nullptr},
    Row{21, Qt::Key_4, Qt::Key_Dollar, false, 0x34, "4", nullptr},
    Row{22, Qt::Key_6, Qt::Key_AsciiCircum, false, 0x36, "6", nullptr},
    Row{23, Qt::Key_5, Qt::Key_Percent, false, 0x35, "5", nullptr},
    Row{24, Qt::Key_Equal, Qt::Key_Plus, false, 0x3d, "equal", nullptr},
    Row{25, Qt::Key_9, Qt::Key_ParenLeft, false, 0x39, "9", nullptr},
    Row{26, Qt::Key_7, Qt::Key_Ampersand, false, 0x37, "7", nullptr},
    Row{27, Qt::Key_Minus, Qt::Key_Underscore, false, 0x2d, "minus", nullptr},
    Row{28, Qt::Key_8, Qt::Key_Asterisk, false, 0x38, "8", nullptr},
    Row{29, Qt::Key_0, Qt::Key_ParenRight, false, 0x30, "0", nullptr},
    Row{30, Qt::Key_BracketRight, Qt::Key_BraceRight, false, 0x5d, "bracketright", nullptr},
    Row{31, Qt::Key_O, 0, false, 0x6f, "o", nullptr},
    Row{32, Qt::Key_U, 0, false, 0x75, "u", nullptr},
    Row{33, Qt::Key_BracketLeft, Qt::Key_BraceLeft, false, 0x5b, "bracketleft", nullptr},
    Row{34, Qt::Key_I, 0, false, 0x69, "i", nullptr},
    Row{35, Qt::Key_P, 0, false, 0x70, "p", nullptr},
    Row{36, Qt::Key_Return, 0, false, 0xff0d, "Return", ""},
    Row{37, Qt::Key_L, 0, false, 0x6c, "l", nullptr},
    Row{38, Qt::Key_J, 0, false, 0x6a, "j", nullptr},
    Row{39, Qt::Key_Apostrophe, Qt::Key_QuoteDbl, false, 0x27, "apostrophe", nullptr},
    Row{40, Qt::Key_K, 0, false, 0x6b, "k", nullptr},
    Row{41, Qt::Key_Semicolon, Qt::Key_Colon, false, 0x3b, "semicolon", nullptr},
    Row{42, Qt::Key_Backslash, Qt::Key_Bar, false, 0x5c, "backslash", nullptr},
    Row{43, Qt::Key_Comma, Qt::Key_Less, false, 0x2c, "comma", nullptr},
    Row{44, Qt::Key_Slash, Qt::Key_Question, false, 0x2f, "slash", nullptr},
    Row{45, Qt::Key_N, 0, false, 0x6e, "n", nullptr},
    Row{46, Qt::Key_M, 0, false, 0x6d, "m", nullptr},
    Row{47, Qt::Key_Period, Qt::Key_Greater, false, 0x2e, "period", nullptr},
    Row{48, Qt::Key_Tab, Qt::Key_Backtab, false, 0xff09, "Tab", ""},
    Row{49, Qt::Key_Space, 0, false, 0x20, "space", nullptr},
    Row{50, Qt::Key_QuoteLeft, Qt::Key_AsciiTilde, false, 0x60, "grave", nullptr},
    Row{51, Qt::Key_Backspace, 0, false, 0xff08, "BackSpace", ""},
    Row{53, Qt::Key_Escape, 0, false, 0xff1b, "Escape", ""},
    Row{54, Qt::Key_Super_R, 0, false, 0xffec, "Super_R", ""},
    Row{55, Qt::Key_Meta, Qt::Key_Super_L, false, 0xffeb, "Super_L", ""},
    Row{56, Qt::Key_Shift, 0, false, 0xffe1, "Shift_L", ""},
    Row{57, Qt::Key_CapsLock, 0, false, 0xffe5, "Caps_Lock", ""},
    Row{58, Qt::Key_Alt, 0, false, 0xffe9, "Alt_L", ""},
    Row{59, Qt::Key_Control, 0, false, 0xffe3, "Control_L", ""},
    Row{61, Qt::Key_AltGr, 0, false, 0xfe03, "ISO_Level3_Shift", ""},
    Row{63, Qt::Key_unknown, 0, false, noKeysym, "", ""},
    Row{65, Qt::Key_Period, Qt::Key_Comma, true, 0xffae, "KP_Decimal", "."},
    Row{67, Qt::Key_Asterisk, 0, true, 0xffaa, "KP_Multiply", "*"},
    Row{69, Qt::Key_Plus, 0, true, 0xffab, "KP_Add", "+"},
    Row{71, Qt::Key_NumLock, Qt::Key_Clear, false, 0xff7f, "Num_Lock", ""},
    Row{75, Qt::Key_Slash, 0, true, 0xffaf, "KP_Divide", "/"},
    Row{76, Qt::Key_Enter, 0, true, 0xff8d, "KP_Enter", ""},
    Row{78, Qt::Key_Minus, 0, true, 0xffad, "KP_Subtract", "-"},
    Row{81, Qt::Key_Equal, 0, true, 0xffbd, "KP_Equal", "="},
    Row{82, Qt::Key_0, 0, true, 0xffb0, "KP_0", "0"},
    Row{83, Qt::Key_1, 0, true, 0xffb1, "KP_1", "1"},
    Row{84, Qt::Key_2, 0, true, 0xffb2, "KP_2", "2"},
    Row{85, Qt::Key_3, 0, true, 0xffb3, "KP_3", "3"},
    Row{86, Qt::Key_4, 0, true, 0xffb4, "KP_4", "4"},
    Row{87, Qt::Key_5, 0, true, 0xffb5, "KP_5", "5"},
    Row{88, Qt::Key_6, 0, true, 0xffb6, "KP_6", "6"},
    Row{89, Qt::Key_7, 0, true, 0xffb7, "KP_7", "7"},
    Row{91, Qt::Key_8, 0, true, 0xffb8, "KP_8", "8"},
    Row{92, Qt::Key_9, 0, true, 0xffb9, "KP_9", "9"},
    Row{122, Qt::Key_F1, 0, false, 0xffbe, "F1", "F1"},
    Row{120, Qt::Key_F2, 0, false, 0xffbf, "F2", "F2"},
    Row{99, Qt::Key_F3, 0, false, 0xffc0, "F3", "F3"},
    Row{118, Qt::Key_F4, 0, false, 0xffc1, "F4", "F4"},
    Row{96, Qt::Key_F5, 0, false, 0xffc2, "F5", "F5"},
    Row{97, Qt::Key_F6, 0, false, 0xffc3, "F6", "F6"},
    Row{98, Qt::Key_F7, 0, false, 0xffc4, "F7", "F7"},
    Row{100, Qt::Key_F8, 0, false, 0xffc5, "F8", "F8"},
    Row{101, Qt::Key_F9, 0, false, 0xffc6, "F9", "F9"},
    Row{109, Qt::Key_F10, 0, false, 0xffc7, "F10", "F10"},
    Row{103, Qt::Key_F11, 0, false, 0xffc8, "F11", "F11"},
    Row{111, Qt::Key_F12, 0, false, 0xffc9, "F12", "F12"},
    Row{105, Qt::Key_F13, 0, false, 0xffca, "F13", "F13"},
    Row{107, Qt::Key_F14, 0, false, 0xffcb, "F14", "F14"},
    Row{113, Qt::Key_F15, 0, false, 0xffcc, "F15", "F15"},
    Row{106, Qt::Key_F16, 0, false, 0xffcd, "F16", "F16"},
    Row{64, Qt::Key_F17, 0, false, 0xffce, "F17", "F17"},
    Row{79, Qt::Key_F18, 0, false, 0xffcf, "F18", "F18"},
    Row{80, Qt::Key_F19, 0, false, 0xffd0, "F19", "F19"},
    Row{90, Qt::Key_F20, 0, false, 0xffd1, "F20", "F20"},
    Row{114, Qt::Key_Insert, Qt::Key_Help, false, 0xff63, "Insert", "Insert"},
    Row{115, Qt::Key_Home, 0, false, 0xff50, "Home", "Home"},
    Row{116, Qt::Key_PageUp, 0, false, 0xff55, "Prior", "PgUp"},
    Row{117, Qt::Key_Delete, 0, false, 0xffff, "Delete", ""},
    Row{119, Qt::Key_End, 0, false, 0xff57, "End", "End"},
    Row{121, Qt::Key_PageDown, 0, false, 0xff56, "Next", "PgDn"},
    Row{123, Qt::Key_Left, 0, false, 0xff51, "Left", ""},
    Row{124, Qt::Key_Right, 0, false, 0xff53, "Right", ""},
    Row{125, Qt::Key_Down, 0, false, 0xff54, "Down", ""},
    Row{126, Qt::Key_Up, 0, false, 0xff52, "Up", ""},
};
// clang-format on

QString labelOf(const Row& row, int qtKey)
{
    // A label written in the table wins whatever Qt key was reported: the keypad decimal reads "."
    // also when it arrives as Key_Comma.
    if (row.label) return QString::fromUtf8(row.label);
    // Only printable ASCII becomes a label; Qt's codes for keys such as arrows lie far above and
    // do not fit a QChar. The label follows the Qt key passed in, not the row: code 18 reads "1"
    // for Key_1 but "!" for Key_Exclam.
    if (qtKey >= 0x20 && qtKey < 0x7f) return QString(QChar(qtKey)).toUpper();
    return {};
}

QuickAccessKeyMap::Key keyOf(const Row& row, int qtKey)
{
    return {row.keyCode, row.keysym, QString::fromLatin1(row.keysymName), labelOf(row, qtKey)};
}

} // namespace

namespace QuickAccessKeyMap {

// Scans the rows with the event's own keypad flag first, then the main block. From the keypad,
// Key_7 gives code 89 at once, while Key_Home has no keypad row and gives 115 on the second pass.
// The fallback goes one way: without the keypad flag both passes look at the same rows, so
// Key_Enter then gives nullopt.
std::optional<Key> fromQtKey(int qtKey, bool keypad)
{
    // 0 fills shiftedQtKey in rows without a second key, so looking it up in the main block would
    // match the first such row and return A. Key_unknown would match code 63.
    if (qtKey == 0 || qtKey == Qt::Key_unknown) return std::nullopt;
    for (const bool fromKeypad : {keypad, false}) {
        for (const Row& row : rows) {
            if (row.keypad == fromKeypad && (row.qtKey == qtKey || row.shiftedQtKey == qtKey)) return keyOf(row, qtKey);
        }
        // A keypad key without Num Lock (Home, End, ...) is the key of the same name.
    }
    return std::nullopt;
}

// 0 is a real code, the A key, so it must not be used to mean "no key"; codes without a row, such
// as 10 or 52, give nullopt. The label comes from the row's unshifted key, so 24 reads "=" and not
// "+".
std::optional<Key> fromKeyCode(quint32 keyCode)
{
    for (const Row& row : rows) {
        if (row.keyCode == keyCode) return keyOf(row, row.qtKey);
    }
    return std::nullopt;
}

} // namespace QuickAccessKeyMap
