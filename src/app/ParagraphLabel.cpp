/*
 * Lays out and paints wrapped plain text with a QTextDocument. The setters for text, font, spacing
 * and alignment store their value and call rebuild, which fills the document; fitTo then gives it
 * the width that measuring or painting needs. The colour is not part of the document but is
 * fetched at each paint, so a new one needs only a repaint.
 */
#include "app/ParagraphLabel.h"

#include "app/Palette.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>

ParagraphLabel::ParagraphLabel(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_font(font())
    , m_color([] { return Palette::primaryLabel(); })
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // No margin, so the document's height is that of the text alone.
    m_document.setDocumentMargin(0);
    m_document.setUndoRedoEnabled(false);
    rebuild();
}

void ParagraphLabel::setText(const QString& text)
{
    if (m_text == text) return;
    m_text = text;
    rebuild();
}

void ParagraphLabel::setTextFont(const QFont& font)
{
    m_font = font;
    rebuild();
}

void ParagraphLabel::setLineSpacing(qreal extra)
{
    m_lineSpacing = extra;
    rebuild();
}

void ParagraphLabel::setColorSource(std::function<QColor()> source)
{
    m_color = std::move(source);
    update();
}

void ParagraphLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    rebuild();
}

// Counts UTF-16 units and starts again at each space: a run of 2000 gives false, 2001 gives true.
bool ParagraphLabel::hasLongUnbrokenRun(const QString& text)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > longestUnbrokenRun) return true;
    }
    return false;
}

void ParagraphLabel::rebuild()
{
    // Each of these lays the document out again, so only what differs is set.
    if (m_document.defaultFont() != m_font) m_document.setDefaultFont(m_font);
    QTextOption option = m_document.defaultTextOption();
    const QTextOption::WrapMode wrap =
        hasLongUnbrokenRun(m_text) ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (option.wrapMode() != wrap) {
        option.setWrapMode(wrap);
        m_document.setDefaultTextOption(option);
    }
    // One edit, so the text and its format are laid out once; the text is replaced in place, which is what setting
    // it anew does without first taking the whole document apart.
    QTextCursor cursor(&m_document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(m_text);
    // Inserting drops the selection; without selecting again the format would reach only the last
    // paragraph.
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(m_alignment);
    if (m_lineSpacing > 0) format.setLineHeight(m_lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
    cursor.endEditBlock();
    fitTo(width() > 0 ? width() : 300);
    // The height may have changed, so the parent layout has to ask again.
    updateGeometry();
    update();
}

// const because the size queries use it; they can leave the document at a width other than the
// widget's.
void ParagraphLabel::fitTo(qreal width) const
{
    // Setting the width lays the document out again even when it stays.
    if (m_document.textWidth() != width) m_document.setTextWidth(width);
}

int ParagraphLabel::heightForWidth(int width) const
{
    fitTo(width);
    // Rounded up, so 40.2 becomes 41 and the last line is not cut.
    return qCeil(m_document.size().height());
}

QSize ParagraphLabel::sizeHint() const
{
    const int w = width() > 0 ? width() : 300;
    return QSize(qMin(w, 300), heightForWidth(w));
}

QSize ParagraphLabel::minimumSizeHint() const { return QSize(40, heightForWidth(qMax(width(), 40))); }

void ParagraphLabel::resizeEvent(QResizeEvent*) { fitTo(width()); }

void ParagraphLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // An earlier heightForWidth may have laid the text out for another width.
    fitTo(width());
    QAbstractTextDocumentLayout::PaintContext context;
    QColor color = m_color ? m_color() : Palette::primaryLabel();
    if (!isEnabled()) color = Palette::withOpacity(color, 0.6);
    // The layout draws text without a colour of its own in this role.
    context.palette.setColor(QPalette::Text, color);
    m_document.documentLayout()->draw(&painter, context);
}
