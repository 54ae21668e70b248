#include "app/UnlockSecureField.h"

#include "app/PlainField.h"
#include "app/Typography.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

UnlockSecureField::UnlockSecureField(const QString& identifier, QWidget* parent)
    : QLineEdit(parent)
{
    setEchoMode(QLineEdit::Password);
    setFrame(false);
    setFont(Typography::system(14));
    setObjectName(identifier);
    setAccessibleName(identifier == QLatin1String("confirmPassword") ? QStringLiteral("确认主密码")
                                                                      : QStringLiteral("主密码"));
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                        Qt::ImhNoAutoUppercase);
    setContextMenuPolicy(Qt::NoContextMenu);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(22);
    // The row around the field draws its background and border.
    PlainField::apply(this);
}

void UnlockSecureField::setBoundText(const QString& text)
{
    if (this->text() != text) setText(text);
}

void UnlockSecureField::setFocusRequest(int request)
{
    if (request == m_lastRequest || request <= 0) return;
    m_lastRequest = request;
    m_pendingFocus = true;
    scheduleFocusAttempt();
}

void UnlockSecureField::scheduleFocusAttempt()
{
    QPointer<UnlockSecureField> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_pendingFocus || !self->isEnabled()) return;
        QWidget* top = self->window();
        if (!top || !top->isVisible() || !self->isVisible()) return;
        self->setFocus(Qt::OtherFocusReason);
        if (top->focusWidget() == self) self->m_pendingFocus = false;
    });
}

void UnlockSecureField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        if (!event->isAutoRepeat()) emit submitted();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void UnlockSecureField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    emit focusChanged(true);
}

void UnlockSecureField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    emit focusChanged(false);
}

void UnlockSecureField::showEvent(QShowEvent* event)
{
    QLineEdit::showEvent(event);
    if (m_pendingFocus) scheduleFocusAttempt();
}

void UnlockSecureField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColors();
    // Secret text never goes through an input method, whatever the echo mode did to the attribute.
    if (event->type() == QEvent::EnabledChange) setAttribute(Qt::WA_InputMethodEnabled, false);
}

QVariant UnlockSecureField::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled) return false;
    return QLineEdit::inputMethodQuery(query);
}

void UnlockSecureField::applyColors()
{
    QPalette p = palette();
    if (p.color(QPalette::Base) != Qt::transparent) {
        p.setColor(QPalette::Base, Qt::transparent);
        setPalette(p);
    }
    setAutoFillBackground(false);
}
