#pragma once

#include <QList>
#include <QMimeData>
#include <QPointer>
#include <QTextEdit>
#include <functional>

// Read-only plain text that wraps (also inside long words), can be selected and copied, grows to the height
// of its text and never scrolls by itself.
class SelectableText : public QTextEdit {
    Q_OBJECT
public:
    explicit SelectableText(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return toPlainText(); }
    void setLineSpacing(qreal extra);
    void setColorSource(std::function<QColor()> source);

    // Clears the clipboard and the selection (X11's primary selection) where they still hold what was copied or
    // selected here.
    void takeBackCopies();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyFormat();
    qreal m_lineSpacing = 0;
    std::function<QColor()> m_color;
    mutable QList<QPointer<QMimeData>> m_handedOut;
};
