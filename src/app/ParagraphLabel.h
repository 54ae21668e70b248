#pragma once

#include <QColor>
#include <QFont>
#include <QTextDocument>
#include <QTextOption>
#include <QWidget>
#include <functional>

// Plain text that wraps onto as many lines as it needs, with optional extra space between the lines.
// The text is never interpreted as markup.
class ParagraphLabel : public QWidget {
    Q_OBJECT
public:
    explicit ParagraphLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setTextFont(const QFont& font);
    void setLineSpacing(qreal extra);
    void setColorSource(std::function<QColor()> source);
    void setAlignment(Qt::Alignment alignment);
    // Words wrap at their boundaries; a run without any space longer than longestUnbrokenRun wraps anywhere,
    // as laying out such a run at word boundaries takes time that grows with the square of its length.
    static constexpr qsizetype longestUnbrokenRun = 2000;
    static bool hasLongUnbrokenRun(const QString& text);
    QTextOption::WrapMode wrapMode() const { return m_document.defaultTextOption().wrapMode(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void rebuild();
    void fitTo(qreal width) const;
    QString m_text;
    QFont m_font;
    qreal m_lineSpacing = 0;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    std::function<QColor()> m_color;
    mutable QTextDocument m_document;
};
