#pragma once

#include <QByteArray>
#include <QString>
#include <Qt>
#include <QtGlobal>
#include <optional>

class QKeyEvent;

// The global shortcut of quick access: a virtual key code (ANSI keyboard position), modifier bits and the key as
// the user reads it.
struct QuickAccessShortcut {
    static constexpr quint32 commandMask = 0x100;
    static constexpr quint32 shiftMask = 0x200;
    static constexpr quint32 optionMask = 0x800;
    static constexpr quint32 controlMask = 0x1000;
    static constexpr quint32 modifierMask = commandMask | shiftMask | optionMask | controlMask;
    static constexpr quint32 maxKeyCode = 126;
    static constexpr int maxLabelLength = 20;

    quint32 keyCode = 0;
    quint32 modifiers = 0;
    QString keyLabel;

    // Control-Option-Space.
    static QuickAccessShortcut defaultShortcut();

    bool isValid() const;
    // Modifier names in the fixed order Ctrl, Alt, Shift, Super, then the key label ("Ctrl+Alt+空格").
    QString displayText() const;

    // {"keyCode":…,"modifiers":…,"keyLabel":…}, the form kept in the settings.
    QByteArray toJson() const;
    // Nothing unless all three members are there with their types (validity is not checked here).
    static std::optional<QuickAccessShortcut> fromJson(const QByteArray& json);

    // The shortcut of a key press (Control, Alt, Shift and Super/Meta count as Control, Option, Shift and Command);
    // nothing when the key is unknown or the combination is not a valid shortcut.
    static std::optional<QuickAccessShortcut> fromKeyEvent(const QKeyEvent& event);
    static std::optional<QuickAccessShortcut> fromKey(int qtKey, Qt::KeyboardModifiers modifiers);

    bool operator==(const QuickAccessShortcut& other) const = default;
};
