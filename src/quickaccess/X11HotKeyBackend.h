#pragma once

#include "quickaccess/QuickAccessHotKeyBackend.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

// Global hot keys on an X server: passive key grabs on the root windows, also with the Num Lock and Caps Lock
// variants; the action fires when the key is released.
class X11HotKeyBackend final : public QuickAccessHotKeyBackend, public QAbstractNativeEventFilter {
public:
    // On the application's own X connection; nothing when the application does not run on X.
    static std::unique_ptr<X11HotKeyBackend> create();

    explicit X11HotKeyBackend(xcb_connection_t* connection);
    ~X11HotKeyBackend() override;
    X11HotKeyBackend(const X11HotKeyBackend&) = delete;
    X11HotKeyBackend& operator=(const X11HotKeyBackend&) = delete;

    qint32 grab(const QuickAccessShortcut& shortcut, quint32 id) override;
    void release(quint32 id) override;
    qint32 regain(const QuickAccessShortcut& shortcut, quint32 id) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // X modifier bits of the shortcut's modifier masks.
    static quint16 xModifiers(quint32 modifiers);

private:
    struct Combination {
        xcb_window_t root;
        xcb_keycode_t keycode;
        quint16 modifiers;
        bool operator==(const Combination&) const = default;
    };

    bool heldByOther(const Combination& combination, quint32 id) const;
    void ungrab(const std::vector<Combination>& combinations, quint32 id);
    quint16 numLockMask() const;
    std::vector<Combination> combinationsFor(const QuickAccessShortcut& shortcut) const;
    // After a change of the keyboard mapping the keys may sit on other keycodes: grab them anew.
    void regrab();

    xcb_connection_t* m_connection;
    std::vector<xcb_window_t> m_roots;
    std::map<quint32, std::vector<Combination>> m_grabs;
    std::map<quint32, QuickAccessShortcut> m_shortcuts;
    quint8 m_xkbEventBase = 0;
    bool m_regrabPending = false;
    QObject m_timerContext;
    std::optional<quint32> m_pressedID;
    xcb_keycode_t m_pressedKeycode = 0;
};
