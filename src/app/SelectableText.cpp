/*
 * Shows plain text at its full height and remembers what it gave to the clipboard. Changes to
 * text, spacing, colour source or appearance all end in applyFormat(), which formats the current
 * document again and asks for a new layout. Size hints and resizing share one measurement, made on
 * a copy of the document.
 */
#include "app/SelectableText.h"

#include "app/Palette.h"
#include "app/ParagraphLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

SelectableText::SelectableText(QWidget* parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setLineWrapMode(QTextEdit::WidgetWidth);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(&Appearance::instance(), &Appearance::changed, this, &SelectableText::applyFormat);
}

void SelectableText::setText(const QString& text)
{
    if (text == toPlainText()) return;
    // Laid out at word boundaries, a very long run without a space would take minutes.
    setWordWrapMode(ParagraphLabel::hasLongUnbrokenRun(text) ? QTextOption::WrapAnywhere
                                                             : QTextOption::WrapAtWordBoundaryOrAnywhere);
    setPlainText(text);
    applyFormat();
}

void SelectableText::setLineSpacing(qreal extra)
{
    m_lineSpacing = extra;
    applyFormat();
}

void SelectableText::setColorSource(std::function<QColor()> source)
{
    m_color = std::move(source);
    applyFormat();
}

void SelectableText::applyFormat()
{
    // Line spacing belongs to the paragraphs, not the widget, so it has to be merged into the
    // whole document again after setText() has replaced the content.
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat block;
    block.setLineHeight(m_lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(block);
    if (m_color) {
        QPalette p = palette();
        p.setColor(QPalette::Text, m_color());
        setPalette(p);
    }
    updateGeometry();
}

QMimeData* SelectableText::createMimeDataFromSelection() const
{
    QMimeData* data = QTextEdit::createMimeDataFromSelection();
    // Entries whose data has since been deleted have turned null; dropping them here keeps the
    // list from growing with each copy.
    m_handedOut.removeAll(nullptr);
    m_handedOut.append(data);
    return data;
}

void SelectableText::takeBackCopies()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        const QMimeData* held = clipboard->mimeData(mode);
        // Compared by address, so equal text that came from elsewhere stays on the clipboard.
        if (held && std::any_of(m_handedOut.cbegin(), m_handedOut.cend(),
                                [&](const QPointer<QMimeData>& data) { return data.data() == held; }))
            clipboard->clear(mode);
    }
    m_handedOut.clear();
}

int SelectableText::heightForWidth(int width) const
{
    // Measured on a clone, since setting the width on the shown document would lay it out anew on
    // screen.
    QTextDocument* doc = document()->clone();
    doc->setTextWidth(width);
    const int height = qCeil(doc->size().height());
    delete doc;
    return height;
}

QSize SelectableText::sizeHint() const
{
    // Below 100 the width is not believed: a widget 40 wide reports the height for 100, not the
    // much taller one for 40.
    const int width = qMax(100, this->width());
    return QSize(width, heightForWidth(width));
}

QSize SelectableText::minimumSizeHint() const
{
    return QSize(60, heightForWidth(qMax(100, width())));
}

void SelectableText::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    const int wanted = heightForWidth(width());
    // A new width changes the wrapping and with it the height. Once both agree nothing more is
    // requested, which ends the exchange with the layout.
    if (wanted != height()) {
        setMinimumHeight(wanted);
        updateGeometry();
    }
}

void SelectableText::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateGeometry();
}
