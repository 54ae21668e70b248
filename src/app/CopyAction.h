#pragma once

#include <QAbstractButton>
#include <QTimer>
#include <optional>

class AppModel;

// A borderless copy button: copies its value through the session (which stamps the activity time and posts
// the notice), then shows a check mark, and "已复制" when it has a title, for 1.8 seconds.
class CopyAction : public QAbstractButton {
    Q_OBJECT
public:
    CopyAction(AppModel& model, const QString& value, const QString& label, const std::optional<QString>& title,
               const QString& symbol, const QString& identifier, bool subdued, QWidget* parent = nullptr);

    void setValue(const QString& value);
    QString value() const { return m_value; }
    // The name of the value in the tool tip, the accessible name and the notice.
    void setLabel(const QString& label);
    bool copied() const { return m_copied; }
    // Ends a confirmation early, as for another item.
    void clearCopied();
    bool hovered() const { return m_hovered; }
    QColor foreground() const;
    static constexpr int resetMilliseconds = 1800;
    void setResetInterval(int milliseconds) { m_reset.setInterval(milliseconds); }

    QSize sizeHint() const override;

    // The icon-only look, for lists that paint their rows instead of holding a button per row.
    static QColor foregroundFor(bool subdued, bool hovered, bool copied);
    static void paintIcon(QPainter& painter, const QRectF& rect, const QString& symbol, bool subdued, bool hovered,
                          bool copied);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void performCopy();
    void setCopied(bool copied);

    AppModel& m_model;
    QString m_value;
    QString m_label;
    std::optional<QString> m_title;
    QString m_symbol;
    bool m_subdued;
    bool m_copied = false;
    bool m_hovered = false;
    QTimer m_reset;
};
