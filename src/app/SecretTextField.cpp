/*
 * A password line edit that keeps input methods off through an attribute, hints and its answer to
 * the enabled query, and turns Return into a signal.
 */
#include "app/SecretTextField.h"

#include "app/Typography.h"

#include <QKeyEvent>

SecretTextField::SecretTextField(const QString& placeholder, const QString& identifier, QWidget* parent)
    : QLineEdit(parent)
{
    setEchoMode(QLineEdit::Password);
    setPlaceholderText(placeholder);
    setObjectName(identifier);
    setAccessibleName(placeholder);
    setFont(Typography::system(13));
    setMinimumHeight(30);
    // Follows setEchoMode(), which sets this attribute itself.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                        Qt::ImhNoAutoUppercase);
    setContextMenuPolicy(Qt::NoContextMenu);
}

QVariant SecretTextField::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled) return false;
    return QLineEdit::inputMethodQuery(query);
}

void SecretTextField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        // A held key repeats; repeats are swallowed too, but only the first press is signalled.
        if (!event->isAutoRepeat()) emit submitted();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SecretTextField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    // Set after the base class has handled the change, so the attribute ends up off.
    if (event->type() == QEvent::EnabledChange) setAttribute(Qt::WA_InputMethodEnabled, false);
}
