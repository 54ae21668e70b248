#pragma once

#include <QWidget>
#include <optional>

class QPainter;

// The notice capsule at the bottom of a window: a green check and the text on a floating capsule. It never
// takes clicks; what lies beneath it stays usable.
class NoticeToast : public QWidget {
    Q_OBJECT
public:
    explicit NoticeToast(QWidget* parent);

    // Shows the text, or hides the capsule for nothing.
    void setNotice(const std::optional<QString>& text);
    QString text() const { return m_text; }
    // Keeps the capsule 20 points above the bottom edge of the parent, centred.
    void reposition();

    // The check mark and the text, as the settings window's notices show them too.
    static void paintLabel(QPainter& painter, const QRectF& rect, const QString& text);
    static QSize labelSize(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_text;
};
