#pragma once

#include "quickaccess/QuickAccessShortcut.h"

#include <QPushButton>
#include <functional>
#include <optional>

// The push button that records the global shortcut of quick access. At rest it shows the shortcut in force; a click
// makes it wait for the next key combination: a valid one goes to onChange, an invalid one to onInvalid while it
// keeps waiting, and Esc cancels. It neither stores nor registers anything: the owner does, and shows the new
// shortcut through configure(). While it waits it holds the keyboard, and the global grab is suspended through the
// suspend handler, so the combination in force reaches the button too.
class QuickAccessShortcutRecorder : public QPushButton {
    Q_OBJECT

public:
    explicit QuickAccessShortcutRecorder(QWidget* parent = nullptr);
    ~QuickAccessShortcutRecorder() override;

    static QString promptText();

    // The shortcut to show at rest and the current actions; the prompt stays while recording.
    void configure(const QuickAccessShortcut& shortcut, std::function<void(const QuickAccessShortcut&)> onChange,
                   std::function<void()> onInvalid);
    void setCurrentShortcut(const QuickAccessShortcut& shortcut);
    // Shown at rest instead of the shortcut's text (the key a desktop assigned itself); nothing shows the shortcut.
    void setShownText(const std::optional<QString>& text);
    // Called with true when recording starts and with false when it ends.
    void setSuspendHandler(std::function<void(bool suspended)> handler) { m_suspend = std::move(handler); }

    bool isRecording() const { return m_recording; }
    QString shortcutText() const { return m_shortcutText; }
    // The text at rest.
    QString restingText() const { return m_shownText.value_or(m_shortcutText); }

    void beginRecording();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void handle(QKeyEvent* event);
    void endRecording();
    void showResting();

    QString m_shortcutText;
    std::optional<QString> m_shownText;
    bool m_recording = false;
    std::function<void(const QuickAccessShortcut&)> m_onChange;
    std::function<void()> m_onInvalid;
    std::function<void(bool)> m_suspend;
};
