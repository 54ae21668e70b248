/*
 * Turns shortcuts into passive key grabs on every root window of the X server and reports a
 * shortcut once its key is let go. A shortcut expands to a list of combinations (root, keycode,
 * modifier bits); a grab takes the whole list or nothing, and the event filter compares incoming
 * key presses with the same lists. m_grabs holds what the server has granted and m_shortcuts what
 * is wanted, so an id can stand in the second map without being in the first. When the keyboard
 * mapping changes, the grabs are dropped and built again from m_shortcuts on a later turn of the
 * event loop.
 */
#include "quickaccess/X11HotKeyBackend.h"

#include "quickaccess/QuickAccessKeyMap.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>
#include <xcb/xcb_keysyms.h>

namespace {

// A keysym, not a keycode: which key carries it depends on the current mapping, so it is looked up
// each time.
constexpr quint32 numLockKeysym = 0xff7f;
constexpr quint16 lockMask = XCB_MOD_MASK_LOCK;
// Used when no key carries the Num Lock keysym, when the server gives no modifier mapping, or when
// the key is bound to no modifier.
constexpr quint16 fallbackNumLockMask = XCB_MOD_MASK_2;
// Shift, Lock, Control and Mod1 to Mod5: what a passive grab compares.
constexpr quint16 keyboardModifierBits = 0xff;
// Event codes of the core protocol, compared after the top bit of response_type is cleared.
constexpr quint8 keyPress = 2;
constexpr quint8 keyRelease = 3;

// Several keys may carry one keysym, so the result is a list. It is empty when the symbol table
// cannot be allocated or no key has the keysym; callers treat both alike.
std::vector<xcb_keycode_t> keycodesFor(xcb_connection_t* connection, quint32 keysym)
{
    std::vector<xcb_keycode_t> keycodes;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    if (!symbols) return keycodes;
    if (xcb_keycode_t* found = xcb_key_symbols_get_keycode(symbols, keysym)) {
        for (xcb_keycode_t* k = found; *k != XCB_NO_SYMBOL; ++k) {
            if (std::find(keycodes.begin(), keycodes.end(), *k) == keycodes.end()) keycodes.push_back(*k);
        }
        // The library allocates this array with malloc for the caller; freeing the symbol table
        // does not free it.
        std::free(found);
    }
    xcb_key_symbols_free(symbols);
    return keycodes;
}

// XKB's new-keyboard and map notifications (the second byte of an XKB event is its kind).
bool isXkbMapChange(const xcb_generic_event_t* event)
{
    const quint8 kind = reinterpret_cast<const quint8*>(event)[1];
    return kind == 0 || kind == 1;
}

} // namespace

std::unique_ptr<X11HotKeyBackend> X11HotKeyBackend::create()
{
    // qGuiApp is null without a GUI application, and the native interface is null under another
    // platform plugin; both end in a null backend.
    auto* application = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!application || !application->connection()) return nullptr;
    return std::make_unique<X11HotKeyBackend>(application->connection());
}

X11HotKeyBackend::X11HotKeyBackend(xcb_connection_t* connection)
    : m_connection(connection)
{
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it))
        m_roots.push_back(it.data->root);
    // The request takes the name's length without the closing zero: sizeof gives 10, so 9 is sent.
    const char xkb[] = "XKEYBOARD";
    xcb_query_extension_reply_t* extension =
        xcb_query_extension_reply(connection, xcb_query_extension(connection, sizeof(xkb) - 1, xkb), nullptr);
    // Stays 0 when the extension is absent, which the event filter reads as "no XKB events to
    // expect".
    if (extension && extension->present) m_xkbEventBase = extension->first_event;
    std::free(extension);
    if (QCoreApplication::instance()) QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotKeyBackend::~X11HotKeyBackend()
{
    // The connection belongs to the application and goes with it.
    if (!QCoreApplication::instance()) return;
    // The filter goes first, so that no event reaches the maps while they are emptied.
    QCoreApplication::instance()->removeNativeEventFilter(this);
    // A copy, because release erases from m_shortcuts while the loop runs.
    const auto shortcuts = m_shortcuts;
    for (const auto& [id, shortcut] : shortcuts)
        release(id);
}

// Bits outside the four masks are dropped. Control with Shift, for example, gives 4 | 1 = 5.
quint16 X11HotKeyBackend::xModifiers(quint32 modifiers)
{
    quint16 x = 0;
    if (modifiers & QuickAccessShortcut::controlMask) x |= XCB_MOD_MASK_CONTROL;
    if (modifiers & QuickAccessShortcut::optionMask) x |= XCB_MOD_MASK_1;
    if (modifiers & QuickAccessShortcut::shiftMask) x |= XCB_MOD_MASK_SHIFT;
    if (modifiers & QuickAccessShortcut::commandMask) x |= XCB_MOD_MASK_4;
    return x;
}

// Finds the modifier bit Num Lock is bound to. The reply is eight rows, one per modifier, of
// keycodes_per_modifier entries each: with 4 per row, a match at index 17 lies in row 4, which
// gives the mask 1 << 4 = 16 (Mod2).
quint16 X11HotKeyBackend::numLockMask() const
{
    const std::vector<xcb_keycode_t> numLock = keycodesFor(m_connection, numLockKeysym);
    if (numLock.empty()) return fallbackNumLockMask;
    xcb_generic_error_t* error = nullptr;
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), &error);
    std::free(error);
    if (!reply) return fallbackNumLockMask;
    quint16 mask = 0;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    // The break below leaves only the inner loop; the test of mask ends the outer one.
    for (int modifier = 0; modifier < 8 && !mask; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t keycode = keycodes[modifier * perModifier + i];
            // A zero entry is an unused slot of the row, not a key.
            if (keycode && std::find(numLock.begin(), numLock.end(), keycode) != numLock.end()) {
                mask = quint16(1u << modifier);
                break;
            }
        }
    }
    std::free(reply);
    return mask ? mask : fallbackNumLockMask;
}

// The server keeps one grab per combination for this client, however many ids asked for it. Giving
// it back for one id would take it from the others, so ungrab asks here first.
bool X11HotKeyBackend::heldByOther(const Combination& combination, quint32 id) const
{
    for (const auto& [other, combinations] : m_grabs) {
        if (other != id && std::find(combinations.begin(), combinations.end(), combination) != combinations.end())
            return true;
    }
    return false;
}

void X11HotKeyBackend::ungrab(const std::vector<Combination>& combinations, quint32 id)
{
    for (const Combination& c : combinations) {
        if (!heldByOther(c, id)) xcb_ungrab_key(m_connection, c.keycode, c.root, c.modifiers);
    }
    // The ungrab requests wait in the output buffer until it is flushed.
    xcb_flush(m_connection);
}

// Empty when the key is unknown, has no keysym or sits on no keycode of the current mapping.
std::vector<X11HotKeyBackend::Combination> X11HotKeyBackend::combinationsFor(const QuickAccessShortcut& shortcut) const
{
    std::vector<Combination> combinations;
    const auto key = QuickAccessKeyMap::fromKeyCode(shortcut.keyCode);
    if (!key || key->keysym == 0) return combinations;
    const quint16 base = xModifiers(shortcut.modifiers);
    const quint16 numLock = numLockMask();
    // A passive grab matches the modifier state exactly, so each state of the two locks needs its
    // own entry. With Control (4) and Num Lock on Mod2 (16), the modifiers are 4, 20, 6 and 22.
    const quint16 variants[] = {0, numLock, lockMask, quint16(numLock | lockMask)};
    for (const xcb_window_t root : m_roots) {
        for (const xcb_keycode_t keycode : keycodesFor(m_connection, key->keysym)) {
            for (const quint16 variant : variants) {
                const Combination combination{root, keycode, quint16(base | variant)};
                if (std::find(combinations.begin(), combinations.end(), combination) == combinations.end())
                    combinations.push_back(combination);
            }
        }
    }
    return combinations;
}

// Returns 0 or the X error code of the first refused combination. The maps are written only after
// every combination was granted, so a failed attempt leaves earlier registrations as they were.
qint32 X11HotKeyBackend::grab(const QuickAccessShortcut& shortcut, quint32 id)
{
    const std::vector<Combination> combinations = combinationsFor(shortcut);
    if (combinations.empty()) return XCB_MATCH;
    std::vector<Combination> taken;
    for (const Combination& combination : combinations) {
        // Not owner events: the key comes to the root window also while one of our windows has the focus.
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(m_connection, 0, combination.root, combination.modifiers, combination.keycode,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // Waits for the server's answer to this one request; a combination held by another client
        // comes back as an access error.
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            const qint32 code = error->error_code;
            std::free(error);
            // What this attempt took goes back, unless an earlier registration holds it too.
            ungrab(taken, id);
            return code;
        }
        taken.push_back(combination);
    }
    m_grabs[id] = std::move(taken);
    m_shortcuts[id] = shortcut;
    return 0;
}

qint32 X11HotKeyBackend::regain(const QuickAccessShortcut& shortcut, quint32 id)
{
    const qint32 status = grab(shortcut, id);
    // Remembered without its grabs: the next change of the keyboard mapping tries it again.
    if (status != 0) m_shortcuts[id] = shortcut;
    return status;
}

void X11HotKeyBackend::regrab()
{
    m_regrabPending = false;
    std::vector<quint32> held;
    // The server grabs still sit on the old keycodes, so they are dropped from the stored lists,
    // before the new keycodes are looked up.
    for (const auto& [id, combinations] : m_grabs) {
        held.push_back(id);
        for (const Combination& c : combinations)
            xcb_ungrab_key(m_connection, c.keycode, c.root, c.modifiers);
    }
    m_grabs.clear();
    // The release of a key pressed before the change may come with a keycode that no longer means
    // the same shortcut.
    m_pressedID.reset();
    // A registration whose combination is taken stays remembered: the next change of the mapping tries it again.
    std::vector<std::pair<quint32, qint32>> lost;
    // Ids that had no grabs before and have them now; lost holds the reverse. An id whose state
    // did not change is reported in neither.
    std::vector<quint32> restored;
    const auto shortcuts = m_shortcuts;
    for (const auto& [id, shortcut] : shortcuts) {
        const bool wasHeld = std::find(held.begin(), held.end(), id) != held.end();
        if (const qint32 status = grab(shortcut, id); status != 0) {
            qWarning("The global shortcut %s is taken on the new keyboard layout", qPrintable(shortcut.displayText()));
            if (wasHeld) lost.emplace_back(id, status);
        } else if (!wasHeld) {
            restored.push_back(id);
        }
    }
    xcb_flush(m_connection);
    // The handlers may change the registrations.
    for (const auto& [id, status] : lost) {
        if (onLost) onLost(id, status);
    }
    for (const quint32 id : restored) {
        if (onRestored) onRestored(id);
    }
}

void X11HotKeyBackend::release(quint32 id)
{
    // Forgotten even when it holds no grabs, so that regrab does not bring the id back.
    m_shortcuts.erase(id);
    const auto it = m_grabs.find(id);
    if (it == m_grabs.end()) return;
    const std::vector<Combination> combinations = std::move(it->second);
    m_grabs.erase(it);
    ungrab(combinations, id);
    // A key still held down must not fire an id that has been released.
    if (m_pressedID == id) m_pressedID.reset();
}

bool X11HotKeyBackend::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !message) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client.
    const quint8 type = event->response_type & ~0x80;
    if (type == XCB_MAPPING_NOTIFY || (m_xkbEventBase && type == m_xkbEventBase && isXkbMapChange(event))) {
        // Several notifications come for one change; the application handles them too.
        if (!m_regrabPending && !m_shortcuts.empty()) {
            m_regrabPending = true;
            // Runs after the notifications already queued. The context object is a member, so a
            // pending call is dropped when the backend is destroyed.
            QTimer::singleShot(0, &m_timerContext, [this] { regrab(); });
        }
        return false;
    }
    if (type != keyPress && type != keyRelease) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    // Grabbed keys are reported on a root window; typing in the application's own windows names
    // those windows and passes through.
    if (std::find(m_roots.begin(), m_roots.end(), key->event) == m_roots.end()) return false;

    if (type == keyPress) {
        // Pointer button bits are cut off: the state 0x104 (Control with the first button held)
        // compares as 0x04.
        const Combination pressed{key->event, key->detail, quint16(key->state & keyboardModifierBits)};
        for (const auto& [id, combinations] : m_grabs) {
            if (std::find(combinations.begin(), combinations.end(), pressed) != combinations.end()) {
                // Held keys repeat their press; the release that ends them comes once.
                m_pressedID = id;
                m_pressedKeycode = key->detail;
                return true;
            }
        }
        return false;
    }

    // Only the keycode is compared, since the user may let go of the modifiers before the key.
    if (!m_pressedID || key->detail != m_pressedKeycode) return false;
    const quint32 id = *m_pressedID;
    // Cleared before the handler runs, which may change the registrations itself.
    m_pressedID.reset();
    if (onFired) onFired(id);
    return true;
}
