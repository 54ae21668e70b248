#pragma once

#include <QWidget>

// The small confirmation after a copy from the panel: "已复制" + label + " · 30 秒后清除" in a capsule that stays
// above other windows and never takes the keyboard or the mouse. On Wayland the same text goes to the desktop's
// notifications instead.
class QuickAccessFeedback : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 218;
    static constexpr int height = 38;

    explicit QuickAccessFeedback(const QString& label, QWidget* parent = nullptr);
    // Whether this session can show the capsule at the panel's top edge without it taking the keyboard. Under
    // X11 it is an override-redirect window. A plain Wayland top-level cannot be placed by its client and is
    // given the keyboard by the compositor, which would swallow the paste that follows a copy: no capsule there,
    // a desktop notification instead.
    static bool showsWithoutFocus();
    // "已复制" + label + " · 30 秒后清除".
    static QString textFor(const QString& label);
    QString text() const { return m_text; }
    void present();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    bool m_translucent;
};
