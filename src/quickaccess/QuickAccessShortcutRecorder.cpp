#include "quickaccess/QuickAccessShortcutRecorder.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace {

// A modifier on its own is a combination still being pressed, not one to judge.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock: return true;
    default: return false;
    }
}

} // namespace

QuickAccessShortcutRecorder::QuickAccessShortcutRecorder(QWidget* parent)
    : QPushButton(parent)
{
    setObjectName(QStringLiteral("quickShortcutRecorder"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &QuickAccessShortcutRecorder::beginRecording);
    setCurrentShortcut(QuickAccessShortcut::defaultShortcut());
}

QuickAccessShortcutRecorder::~QuickAccessShortcutRecorder()
{
    // The global shortcut must not stay released after the button is gone.
    if (m_recording && m_suspend) m_suspend(false);
}

QString QuickAccessShortcutRecorder::promptText()
{
    return QStringLiteral("按下新组合键… Esc 取消");
}

void QuickAccessShortcutRecorder::configure(const QuickAccessShortcut& shortcut,
                                            std::function<void(const QuickAccessShortcut&)> onChange,
                                            std::function<void()> onInvalid)
{
    m_onChange = std::move(onChange);
    m_onInvalid = std::move(onInvalid);
    setCurrentShortcut(shortcut);
}

void QuickAccessShortcutRecorder::setCurrentShortcut(const QuickAccessShortcut& shortcut)
{
    m_shortcutText = shortcut.displayText();
    showResting();
}

void QuickAccessShortcutRecorder::setShownText(const std::optional<QString>& text)
{
    m_shownText = text;
    showResting();
}

void QuickAccessShortcutRecorder::showResting()
{
    if (!m_recording) setText(restingText());
    setAccessibleName(QStringLiteral("全局快捷键：") + restingText() + QStringLiteral("，点击后录入组合键"));
}

void QuickAccessShortcutRecorder::beginRecording()
{
    if (!m_recording) {
        m_recording = true;
        if (m_suspend) m_suspend(true);
        // An active grab of the keyboard: a combination another client holds comes here too, so that its refusal
        // can be shown instead of the key doing something elsewhere.
        if (isVisible()) grabKeyboard();
    }
    setText(promptText());
    setFocus(Qt::OtherFocusReason);
}

void QuickAccessShortcutRecorder::endRecording()
{
    if (!m_recording) return;
    m_recording = false;
    setText(restingText());
    if (keyboardGrabber() == this) releaseKeyboard();
    if (m_suspend) m_suspend(false);
}

bool QuickAccessShortcutRecorder::event(QEvent* event)
{
    if (m_recording && hasFocus()) {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Combinations of menus and window shortcuts are recorded, not performed.
            event->accept();
            return true;
        case QEvent::KeyPress:
            // Before QWidget takes Tab and Backtab for moving the focus.
            handle(static_cast<QKeyEvent*>(event));
            return true;
        case QEvent::KeyRelease: return true;
        default: break;
        }
    }
    return QPushButton::event(event);
}

void QuickAccessShortcutRecorder::keyPressEvent(QKeyEvent* event)
{
    if (m_recording) {
        handle(event);
        return;
    }
    QPushButton::keyPressEvent(event);
}

void QuickAccessShortcutRecorder::focusOutEvent(QFocusEvent* event)
{
    endRecording();
    QPushButton::focusOutEvent(event);
}

void QuickAccessShortcutRecorder::handle(QKeyEvent* event)
{
    event->accept();
    if (!m_recording || isModifierKey(event->key())) return;
    if (event->key() == Qt::Key_Escape) {
        endRecording();
        return;
    }
    const auto shortcut = QuickAccessShortcut::fromKeyEvent(*event);
    if (!shortcut) {
        if (m_onInvalid) m_onInvalid();
        return;
    }
    endRecording();
    // The action may rebuild or delete this button: it runs from a copy, last.
    const auto onChange = m_onChange;
    if (onChange) onChange(*shortcut);
}
