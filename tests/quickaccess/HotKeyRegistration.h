#pragma once

#include "quickaccess/QuickAccessHotKey.h"
#include "quickaccess/QuickAccessShortcutError.h"

#include <functional>
#include <optional>

// The error a registration throws, or nothing when the shortcut was taken.
inline std::optional<QuickAccessShortcutError>
registrationError(QuickAccessHotKey& hotKey, const QuickAccessShortcut& shortcut, std::function<void()> action)
{
    try {
        hotKey.registerShortcut(shortcut, std::move(action));
    } catch (const QuickAccessShortcutError& error) {
        return error;
    }
    return std::nullopt;
}
