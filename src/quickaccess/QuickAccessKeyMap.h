#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The one table between the shortcut's virtual key codes (ANSI keyboard positions) and the keys of Qt and X11.
namespace QuickAccessKeyMap {

struct Key {
    quint32 keyCode = 0;
    quint32 keysym = 0; // X keysym grabbed for the key; 0 when X has none
    QString keysymName; // its name, as desktop shortcut settings write it ("space", "a", "F5")
    QString label;      // the key's characters as the user reads them; "" for keys without characters
};

// The key of a Qt key event (Qt::Key plus whether it came from the keypad).
std::optional<Key> fromQtKey(int qtKey, bool keypad);

// The key with this virtual key code.
std::optional<Key> fromKeyCode(quint32 keyCode);

} // namespace QuickAccessKeyMap
