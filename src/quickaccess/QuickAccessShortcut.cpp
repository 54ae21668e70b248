/*
 * Checks, displays, stores and builds the key combination for quick access. A key press goes
 * through QuickAccessKeyMap to a key code, its Qt modifier flags become the mask bits, and the
 * result comes back only if isValid() accepts it. The JSON route is looser: fromJson() looks at
 * the presence and types of the members, so code that loads a stored shortcut has to call
 * isValid() itself.
 */
#include "quickaccess/QuickAccessShortcut.h"

#include "quickaccess/QuickAccessKeyMap.h"
#include "vault/VaultText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QKeyEvent>
#include <cmath>

namespace {

bool isExcludedKeyCode(quint32 keyCode)
{
    switch (keyCode) {
    case 36:  // Return
    case 48:  // Tab
    case 51:  // Delete (backspace)
    case 53:  // Esc
    case 71:  // keypad Clear
    case 76:  // keypad Enter
    case 117: // forward Delete
        return true;
    default: break;
    }
    if (keyCode >= 54 && keyCode <= 63) return true;   // the modifier keys and Function
    if (keyCode >= 123 && keyCode <= 126) return true; // arrows
    return false;
}

std::optional<quint32> unsignedMember(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // The range is tested before the cast, because converting a double that does not fit quint32
    // is undefined. 49 passes; -1, 49.5 and 4294967296 give nothing.
    if (!(number >= 0 && number <= 4294967295.0) || std::trunc(number) != number) return std::nullopt;
    return static_cast<quint32>(number);
}

} // namespace

QuickAccessShortcut QuickAccessShortcut::defaultShortcut()
{
    return {49, controlMask | optionMask, QStringLiteral("空格")};
}

bool QuickAccessShortcut::isValid() const
{
    if (keyCode > maxKeyCode || isExcludedKeyCode(keyCode)) return false;
    if ((modifiers & ~modifierMask) != 0) return false;
    // Shift and Alt do not suffice: 0x200 | 0x800 shares no bit with 0x1100 and fails, while
    // Ctrl+Alt, 0x1800, keeps 0x1000 and passes.
    if ((modifiers & (controlMask | commandMask)) == 0) return false;
    const int length = VaultText::graphemeCount(keyLabel);
    return length > 0 && length <= maxLabelLength;
}

QString QuickAccessShortcut::displayText() const
{
    QString text;
    if (modifiers & controlMask) text += QStringLiteral("Ctrl+");
    if (modifiers & optionMask) text += QStringLiteral("Alt+");
    if (modifiers & shiftMask) text += QStringLiteral("Shift+");
    if (modifiers & commandMask) text += QStringLiteral("Super+");
    return text + keyLabel;
}

QByteArray QuickAccessShortcut::toJson() const
{
    // QJsonObject sorts its members; the stored form keeps keyCode, modifiers, keyLabel in this order.
    QByteArray label = QJsonDocument(QJsonArray{keyLabel}).toJson(QJsonDocument::Compact);
    // Cuts the array's brackets off, which leaves the label as a JSON string with its quotes and
    // escapes in place.
    label = label.mid(1, label.size() - 2);
    return "{\"keyCode\":" + QByteArray::number(keyCode) + ",\"modifiers\":" + QByteArray::number(modifiers) +
           ",\"keyLabel\":" + label + "}";
}

std::optional<QuickAccessShortcut> QuickAccessShortcut::fromJson(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const auto keyCode = unsignedMember(object, "keyCode");
    const auto modifiers = unsignedMember(object, "modifiers");
    const QJsonValue label = object.value(QLatin1String("keyLabel"));
    if (!keyCode || !modifiers || !label.isString()) return std::nullopt;
    return QuickAccessShortcut{*keyCode, *modifiers, label.toString()};
}

std::optional<QuickAccessShortcut> QuickAccessShortcut::fromKeyEvent(const QKeyEvent& event)
{
    return fromKey(event.key(), event.modifiers());
}

std::optional<QuickAccessShortcut> QuickAccessShortcut::fromKey(int qtKey, Qt::KeyboardModifiers qtModifiers)
{
    // The keypad flag goes along because Qt gives a digit the same key value on the main row and
    // on the keypad.
    const auto key = QuickAccessKeyMap::fromQtKey(qtKey, qtModifiers.testFlag(Qt::KeypadModifier));
    if (!key) return std::nullopt;
    QuickAccessShortcut shortcut;
    shortcut.keyCode = key->keyCode;
    if (qtModifiers.testFlag(Qt::MetaModifier)) shortcut.modifiers |= commandMask;
    if (qtModifiers.testFlag(Qt::ControlModifier)) shortcut.modifiers |= controlMask;
    if (qtModifiers.testFlag(Qt::AltModifier)) shortcut.modifiers |= optionMask;
    if (qtModifiers.testFlag(Qt::ShiftModifier)) shortcut.modifiers |= shiftMask;
    // The same label as in defaultShortcut(): operator== compares labels too, so recording
    // Ctrl+Alt+Space gives a value equal to the default.
    shortcut.keyLabel = key->keyCode == 49 ? QStringLiteral("空格") : key->label;
    if (!shortcut.isValid()) return std::nullopt;
    return shortcut;
}
