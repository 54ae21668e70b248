/*
 * Shows a labelled value with a copy action and, for a secret, a button that switches between mask
 * and plain text. The setters and toggleReveal() change m_value, m_reveal or m_label; refresh()
 * then derives the text, colours, icon and button visibility from that state, so a change to value
 * or reveal state must end there. setLabel() updates its two widgets directly instead.
 */
#include "app/SecretField.h"

#include "app/CopyAction.h"
#include "app/Palette.h"
#include "app/SelectableText.h"
#include "app/Symbols.h"
#include "app/Typography.h"
#include "session/AppModel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

SecretField::SecretField(AppModel& model, const QString& label, const QString& value, bool secret, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_label(label)
    , m_value(value)
    , m_secret(secret)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 16, 18, 16);
    row->setSpacing(4);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    m_titleLabel = new QLabel(label);
    // Plain text keeps a label containing markup from being rendered as rich text.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setFont(Typography::caption());
    m_valueText = new SelectableText;
    m_valueText->setObjectName(QStringLiteral("secretValue"));
    m_valueText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_valueText->setFocusPolicy(Qt::ClickFocus);
    m_valueText->setFont(secret ? Typography::monospaced(14) : Typography::body14());
    // Polished before its colour is set: the style sheet's polish at the first show would put the default back.
    m_valueText->ensurePolished();
    column->addWidget(m_titleLabel);
    column->addWidget(m_valueText);
    row->addLayout(column, 1);

    m_revealButton = new QToolButton;
    m_revealButton->setObjectName(QStringLiteral("revealSecret"));
    m_revealButton->setAutoRaise(true);
    m_revealButton->setFixedSize(44, 44);
    m_revealButton->setIconSize(QSize(16, 16));
    m_revealButton->setCursor(Qt::PointingHandCursor);
    connect(m_revealButton, &QToolButton::clicked, this, &SecretField::toggleReveal);
    row->addWidget(m_revealButton, 0, Qt::AlignVCenter);

    // Receives the real value, not the displayed text, so copying doesn't depend on the value
    // being revealed.
    m_copy = new CopyAction(model, value, label, std::nullopt, QStringLiteral("doc.on.doc"), QString(), false);
    row->addWidget(m_copy, 0, Qt::AlignVCenter);
    refresh();
}

QString SecretField::displayText() const
{
    // Emptiness is tested first, so an empty secret shows the empty text rather than a mask that
    // would suggest content.
    if (m_value.isEmpty()) return emptyText();
    if (m_secret && !m_reveal) return maskText();
    return m_value;
}

void SecretField::setValue(const QString& value)
{
    // An unchanged value returns early and so leaves a revealed secret revealed.
    if (value == m_value) return;
    m_value = value;
    m_reveal = false; // a newly shown secret is always masked first
    m_copy->setValue(value);
    refresh();
}

void SecretField::setLabel(const QString& label)
{
    if (label == m_label) return;
    m_label = label;
    m_titleLabel->setText(label);
    m_copy->setLabel(label);
}

void SecretField::setRevealed(bool revealed)
{
    // Revealing only takes effect for a secret with a value; otherwise the flag stays false and
    // can't carry over.
    m_reveal = revealed && m_secret && !m_value.isEmpty();
    refresh();
}

void SecretField::toggleReveal()
{
    // Needs no such check, because refresh() hides the button unless there is a secret to reveal.
    m_reveal = !m_reveal;
    m_model.recordActivity();
    refresh();
}

void SecretField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) refresh();
}

void SecretField::refresh()
{
    m_valueText->setText(displayText());
    // A palette set again, even unchanged, is passed down and resolved anew.
    const auto setTextColor = [](QLabel* label, const QColor& color) {
        // A matching colour alone isn't enough to skip: it may be inherited, and only
        // WA_SetPalette shows that the label has a palette of its own.
        if (label->testAttribute(Qt::WA_SetPalette) && label->palette().color(QPalette::WindowText) == color) return;
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color);
        label->setPalette(p);
    };
    // The two lambdas have different types, so each is wrapped in std::function to give the
    // conditional a common one. The label gets a source rather than a fixed colour.
    m_valueText->setColorSource(m_value.isEmpty() ? std::function<QColor()>([] { return Palette::secondaryLabel(); })
                                                  : std::function<QColor()>([] { return Palette::primaryLabel(); }));
    setTextColor(m_titleLabel, Palette::secondaryLabel());

    const bool showReveal = m_secret && !m_value.isEmpty();
    m_revealButton->setVisible(showReveal);
    // Icon and accessible name describe what a click will do, not the present state: a revealed
    // value shows the crossed-out eye.
    m_revealButton->setIcon(Symbols::icon(m_reveal ? QStringLiteral("eye.slash") : QStringLiteral("eye"),
                                          Palette::secondaryLabel(), 16));
    m_revealButton->setAccessibleName(m_reveal ? QStringLiteral("隐藏密码") : QStringLiteral("显示密码"));
    m_revealButton->setToolTip(m_revealButton->accessibleName());
    m_copy->setVisible(!m_value.isEmpty());
}
