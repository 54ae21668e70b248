/*
 * Implements a line edit that paints its own rounded background and magnifier and takes focus on
 * request. A request sets m_pendingFocus and tries on the next event loop turn; if the field isn't
 * visible yet, the flag stays set and showEvent() tries again. m_composing, kept by
 * inputMethodEvent(), holds back outside text and selection during a composition.
 */
#include "app/SearchField.h"

#include "app/Palette.h"
#include "app/Symbols.h"
#include "app/Typography.h"

#include <QInputMethodEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

SearchField::SearchField(const QString& placeholder, const QString& identifier, const QString& label,
                               bool focusOnAppear, int focusRequest, QWidget* parent)
    : QLineEdit(parent)
    , m_focusOnAttach(focusOnAppear)
{
    // Records the starting counter as already served: created with 3, the field ignores
    // setFocusRequest(3) and acts on 4. With focusOnAppear it stays empty, so the first value
    // always counts.
    if (!focusOnAppear) m_lastFocusRequest = focusRequest;
    setPlaceholderText(placeholder);
    setObjectName(identifier);
    setAccessibleName(label);
    setFont(Typography::system(13));
    setClearButtonEnabled(true);
    setFrame(false);
    // The magnifier covers x from 7 to 21, so text starts clear of it.
    setTextMargins(24, 0, 4, 0);
    setMinimumHeight(28);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // Transparent through the palette, not a style sheet: a style sheet would keep the text in the colours of the
    // appearance the field was first shown in.
    applyColors();
}

void SearchField::setBoundText(const QString& text)
{
    // Setting even an equal text would move the cursor to the end and drop the selection.
    if (this->text() == text) return;
    if (m_composing) return;
    setText(text);
}

void SearchField::setFocusRequest(int request)
{
    if (m_lastFocusRequest && *m_lastFocusRequest == request) return;
    m_lastFocusRequest = request;
    requestFocus();
}

void SearchField::requestFocus()
{
    m_pendingFocus = true;
    scheduleFocusAttempt();
}

void SearchField::scheduleFocusAttempt()
{
    QPointer<SearchField> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_pendingFocus) return;
        QWidget* top = self->window();
        if (!top || !top->isVisible() || !self->isVisible()) return;
        self->setFocus(Qt::OtherFocusReason);
        // If focus did not land here, the request stays pending for a later attempt.
        if (top->focusWidget() != self) return;
        self->m_pendingFocus = false;
        // A text kept from before is selected, so typing replaces it; the arrow keys leave it as it is.
        if (!self->m_composing) self->selectAll();
    });
}

void SearchField::inputMethodEvent(QInputMethodEvent* event)
{
    QLineEdit::inputMethodEvent(event);
    // Updated after the base call, so an owner that answers textEdited with setBoundText() during
    // it still meets the previous state.
    m_composing = !event->preeditString().isEmpty();
}

void SearchField::showEvent(QShowEvent* event)
{
    QLineEdit::showEvent(event);
    if (m_focusOnAttach) m_pendingFocus = true;
    if (m_pendingFocus) scheduleFocusAttempt();
}

void SearchField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColors();
}

void SearchField::applyColors()
{
    QPalette p = palette();
    // setPalette() triggers another PaletteChange and so this method again; the check ends that
    // loop.
    if (p.color(QPalette::Base) != Qt::transparent) {
        p.setColor(QPalette::Base, Qt::transparent);
        setPalette(p);
    }
    setAutoFillBackground(false);
}

void SearchField::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        path.addRoundedRect(r, 7, 7);
        painter.fillPath(path, Palette::secondarySurface());
        painter.setPen(QPen(hasFocus() ? Palette::withOpacity(Palette::accent(), 0.8) : Palette::stroke(),
                            hasFocus() ? 1.5 : 1));
        painter.drawPath(path);
        Symbols::paint(painter, QStringLiteral("magnifyingglass"), QRectF(7, (height() - 14) / 2.0, 14, 14),
                       Palette::secondaryLabel());
    }
    // The block above has ended its painter by now; the base class opens its own, and a widget
    // takes only one at a time.
    QLineEdit::paintEvent(event);
}
