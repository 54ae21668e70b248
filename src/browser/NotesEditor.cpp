/*
 * Keeps a plain-text document and the owner's string in step without normalising what the user did
 * not touch. setBoundText() loads the string and records it beside the document's raw text;
 * contentsEdited() compares each new raw text with the recorded one, maps the unchanged ends back
 * to the owner's string, splices in the typed stretch and emits textEdited(). m_text and m_raw
 * must therefore change together. Spacing and insets are document formats, so they are applied
 * again after each load, and the hint is painted from a temporary document with the same formats.
 */
#include "browser/NotesEditor.h"

#include "app/Palette.h"
#include "app/Typography.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTimer>

namespace {

QTextBlockFormat spacedBlock()
{
    QTextBlockFormat format;
    format.setLineHeight(NotesEditor::lineSpacing, QTextBlockFormat::LineDistanceHeight);
    return format;
}

void applyInsets(QTextDocument* document)
{
    // Setting the document margin can rewrite the root frame's margins, so it comes before the
    // insets; afterwards it would wipe them out.
    document->setDocumentMargin(0);
    QTextFrameFormat frame = document->rootFrame()->frameFormat();
    frame.setLeftMargin(NotesEditor::horizontalInset);
    frame.setRightMargin(NotesEditor::horizontalInset);
    frame.setTopMargin(NotesEditor::verticalInset);
    frame.setBottomMargin(NotesEditor::verticalInset);
    document->rootFrame()->setFrameFormat(frame);
}

// How many characters of the owner's text the first (from the start) or last (from the end) `count` characters of
// the document's raw text stand for. The document keeps every character but line endings: CR LF, CR, LF and
// U+2029 all become one paragraph separator.
qsizetype storedLength(const QString& stored, qsizetype count, bool fromEnd)
{
    qsizetype used = 0;
    // With "a\r\nb" and a count of 2, the forward walk takes "a" (1) and CR LF (2) and returns 3;
    // the backward walk takes "b" (1) and the pair (2), also 3. It stops early when the stored
    // text runs out.
    for (qsizetype n = 0; n < count && used < stored.size(); ++n) {
        const QChar c = fromEnd ? stored.at(stored.size() - 1 - used) : stored.at(used);
        const QChar pair = fromEnd ? QLatin1Char('\r') : QLatin1Char('\n');
        const bool crlf = used + 1 < stored.size() && c == (fromEnd ? QLatin1Char('\n') : QLatin1Char('\r')) &&
                          (fromEnd ? stored.at(stored.size() - 2 - used) : stored.at(used + 1)) == pair;
        used += crlf ? 2 : 1;
    }
    return used;
}

// Text the user typed or pasted, as the owner stores it: paragraph and line breaks become line feeds.
QString typedText(QString raw)
{
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    raw.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return raw;
}

} // namespace

NotesEditor::NotesEditor(const QString& placeholder, QWidget* parent)
    : QTextEdit(parent)
    , m_hint(placeholder)
{
    setObjectName(QStringLiteral("itemNotes"));
    setAccessibleName(QStringLiteral("备注"));
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setFont(Typography::system(13));
    document()->setDefaultFont(Typography::system(13));
    applyFormats();
    applyColors();
    connect(&Appearance::instance(), &Appearance::changed, this, &NotesEditor::applyColors);
    // Connected after the formats are in place, so that setting up the document is not taken for
    // an edit.
    connect(this, &QTextEdit::textChanged, this, &NotesEditor::contentsEdited);
}

// Covers the existing blocks and also the typing cursor, so that text entered into an empty
// document gets the same font and spacing.
void NotesEditor::applyFormats()
{
    applyInsets(document());
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(spacedBlock());
    QTextCursor typing = textCursor();
    typing.mergeBlockFormat(spacedBlock());
    QTextCharFormat chars;
    chars.setFont(Typography::system(13));
    typing.mergeCharFormat(chars);
    setTextCursor(typing);
}

void NotesEditor::applyColors()
{
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, Palette::primaryLabel());
    p.setColor(QPalette::PlaceholderText, Palette::secondaryLabel());
    setPalette(p);
}

void NotesEditor::setBoundText(const QString& text)
{
    // An owner that passes textEdited() straight back ends here; going on would call
    // setPlainText(), which resets the cursor and the undo history.
    if (text == m_text || m_composing) return;
    // Loading and formatting both make the document emit textChanged; the flag keeps
    // contentsEdited() from reporting that as the user's edit.
    m_settingText = true;
    setPlainText(text);
    applyFormats();
    m_settingText = false;
    m_text = text;
    m_raw = document()->toRawText();
    m_boundText = m_text;
    m_boundRaw = m_raw;
    viewport()->update();
}

void NotesEditor::contentsEdited()
{
    if (m_settingText) return;
    viewport()->update();
    // Only the changed stretch of the document is written into the owner's text; the rest stays as it was.
    const QString raw = document()->toRawText();
    // textChanged also fires for pure format changes, which leave the raw text the same.
    if (raw == m_raw) return;
    const qsizetype shorter = qMin(raw.size(), m_raw.size());
    qsizetype prefix = 0;
    while (prefix < shorter && raw.at(prefix) == m_raw.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    // The suffix may not reach into the prefix: from "aa" to "aaa" the prefix is 2, which leaves 0
    // for the suffix and one inserted "a".
    while (suffix < shorter - prefix && raw.at(raw.size() - 1 - suffix) == m_raw.at(m_raw.size() - 1 - suffix))
        ++suffix;
    // Typing x before b in "a\r\nb" gives a prefix of 2 and a suffix of 1 in raw characters, thus
    // a head of 3 and a tail of 1 in the stored text: "a\r\n" + "x" + "b".
    const qsizetype head = storedLength(m_text, prefix, false);
    const qsizetype tail = qMin(storedLength(m_text, suffix, true), m_text.size() - head);
    // Deleting the CR LF of a loaded "a\r\nb" and undoing it would splice in a bare line feed;
    // matching the loaded raw text returns the loaded string instead.
    m_text = raw == m_boundRaw
                 ? m_boundText
                 : m_text.left(head) + typedText(raw.mid(prefix, raw.size() - prefix - suffix)) + m_text.right(tail);
    // Recorded before the signal, so a slot that calls setBoundText() at once compares against the
    // new text.
    m_raw = raw;
    emit textEdited(m_text);
}

void NotesEditor::setPlaceholder(const QString& hint)
{
    if (m_hint == hint) return;
    m_hint = hint;
    viewport()->update();
}

void NotesEditor::setFocusRequested(bool focused)
{
    m_focusRequested = focused;
    if (!focused || hasFocus()) return;
    // The editor is the timer's context object, so a pending request is dropped if the editor is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (m_focusRequested && !hasFocus() && window()) setFocus(Qt::OtherFocusReason);
    });
}

void NotesEditor::inputMethodEvent(QInputMethodEvent* event)
{
    // Set before the base class handles the event: inserting committed text emits textEdited(),
    // and a setBoundText() called from there tests this flag.
    m_composing = !event->preeditString().isEmpty();
    QTextEdit::inputMethodEvent(event);
    viewport()->update();
}

void NotesEditor::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    QTimer::singleShot(0, this, [this] { emit focusChanged(true); });
}

void NotesEditor::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    QTimer::singleShot(0, this, [this] { emit focusChanged(false); });
}

bool NotesEditor::canInsertFromMimeData(const QMimeData* source) const
{
    return source && source->hasText();
}

void NotesEditor::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText()) return;
    QTextCursor cursor = textCursor();
    QTextCharFormat chars;
    chars.setFont(Typography::system(13));
    cursor.setCharFormat(chars);
    // Replaces the selection, if there is one; line breaks in the text start new blocks that
    // inherit the current block's spacing.
    cursor.insertText(source->text());
    setTextCursor(cursor);
    ensureCursorVisible();
}

QMimeData* NotesEditor::createMimeDataFromSelection() const
{
    auto* data = new QMimeData;
    // toPlainText() yields line feeds, where the cursor's selectedText() would hand out U+2029
    // separators.
    data->setText(textCursor().selection().toPlainText());
    return data;
}

QPointF NotesEditor::textOrigin() const
{
    // Scrolled down by 30 pixels, the vertical origin is 10 - 30 = -20, above the viewport.
    return QPointF(horizontalInset - horizontalScrollBar()->value(), verticalInset - verticalScrollBar()->value());
}

void NotesEditor::paintEvent(QPaintEvent* event)
{
    QTextEdit::paintEvent(event);
    // Text being composed is not yet part of the document, which can thus still count as empty;
    // without the last test the hint would show through it.
    if (!document()->isEmpty() || m_hint.isEmpty() || m_composing) return;
    // The hint is laid out like typed text: same font, insets, line spacing and wrapping width.
    QTextDocument hint;
    hint.setDefaultFont(Typography::system(13));
    applyInsets(&hint);
    hint.setTextWidth(viewport()->width());
    QTextCursor cursor(&hint);
    // Set before the text goes in, so that further lines of a hint with line breaks inherit the
    // spacing.
    cursor.setBlockFormat(spacedBlock());
    QTextCharFormat chars;
    chars.setFont(Typography::system(13));
    chars.setForeground(palette().color(QPalette::PlaceholderText));
    cursor.insertText(m_hint, chars);
    QPainter painter(viewport());
    painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, palette().color(QPalette::PlaceholderText));
    hint.documentLayout()->draw(&painter, context);
}
