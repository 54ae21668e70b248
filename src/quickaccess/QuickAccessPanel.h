#pragma once

#include <QPointer>
#include <QWidget>

// The floating quick-access window: frameless, above other windows, without a task-bar entry. It draws only a
// soft shadow; its content view draws the rounded card. Dragging the background moves it.
class QuickAccessPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 620;
    static constexpr int cardHeight = 500;
    static constexpr int shadowMargin = 18;

    explicit QuickAccessPanel(QWidget* parent = nullptr);
    ~QuickAccessPanel() override;

    // Replaces the content view (the previous one is deleted); nothing leaves the panel empty.
    void setContentView(QWidget* view);
    QWidget* contentView() const { return m_content; }
    // The card's rectangle on the screen.
    QRect cardGeometry() const;
    // Shows the panel in front and gives it the keyboard.
    void present();
    // Whether the desktop composites windows (else the panel is cut to its rounded card).
    static bool desktopComposites();

signals:
    // The panel lost the keyboard to another window.
    void resignedKey();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> m_content;
    bool m_translucent;
    std::optional<QPoint> m_dragOffset;
};
