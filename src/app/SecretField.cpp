#include "app/SecretField.h"

#include "app/CopyAction.h"
#include "app/Palette.h"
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
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setFont(Typography::caption());
    m_valueLabel = new QLabel;
    m_valueLabel->setObjectName(QStringLiteral("secretValue"));
    m_valueLabel->setTextFormat(Qt::PlainText);
    m_valueLabel->setWordWrap(true);
    m_valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_valueLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    QFont valueFont = secret ? Typography::monospaced(14) : Typography::body14();
    m_valueLabel->setFont(valueFont);
    column->addWidget(m_titleLabel);
    column->addWidget(m_valueLabel);
    row->addLayout(column, 1);

    m_revealButton = new QToolButton;
    m_revealButton->setObjectName(QStringLiteral("revealSecret"));
    m_revealButton->setAutoRaise(true);
    m_revealButton->setFixedSize(44, 44);
    m_revealButton->setIconSize(QSize(16, 16));
    m_revealButton->setCursor(Qt::PointingHandCursor);
    connect(m_revealButton, &QToolButton::clicked, this, &SecretField::toggleReveal);
    row->addWidget(m_revealButton, 0, Qt::AlignVCenter);

    m_copy = new CopyAction(model, value, label, std::nullopt, QStringLiteral("doc.on.doc"), QString(), false);
    row->addWidget(m_copy, 0, Qt::AlignVCenter);
    refresh();
}

QString SecretField::displayText() const
{
    if (m_value.isEmpty()) return emptyText();
    if (m_secret && !m_reveal) return maskText();
    return m_value;
}

void SecretField::setValue(const QString& value)
{
    if (value == m_value) return;
    m_value = value;
    m_reveal = false; // a newly shown secret is always masked first
    m_copy->setValue(value);
    // A new text alone would replace the label's laid-out copy of the old one only when it is next drawn.
    m_valueLabel->clear();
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
    m_reveal = revealed && m_secret && !m_value.isEmpty();
    refresh();
}

void SecretField::toggleReveal()
{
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
    m_valueLabel->setText(displayText());
    // A palette set again, even unchanged, is passed down and resolved anew.
    const auto setTextColor = [](QLabel* label, const QColor& color) {
        if (label->testAttribute(Qt::WA_SetPalette) && label->palette().color(QPalette::WindowText) == color) return;
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color);
        label->setPalette(p);
    };
    setTextColor(m_valueLabel, m_value.isEmpty() ? Palette::secondaryLabel() : Palette::primaryLabel());
    setTextColor(m_titleLabel, Palette::secondaryLabel());

    const bool showReveal = m_secret && !m_value.isEmpty();
    m_revealButton->setVisible(showReveal);
    m_revealButton->setIcon(Symbols::icon(m_reveal ? QStringLiteral("eye.slash") : QStringLiteral("eye"),
                                          Palette::secondaryLabel(), 16));
    m_revealButton->setAccessibleName(m_reveal ? QStringLiteral("隐藏密码") : QStringLiteral("显示密码"));
    m_revealButton->setToolTip(m_revealButton->accessibleName());
    m_copy->setVisible(!m_value.isEmpty());
}
