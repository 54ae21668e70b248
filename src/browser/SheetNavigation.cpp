/*
 * Stacks an optional title bar and a divider above the content. The constructor decides once, from
 * the embedded flag, whether the bar exists; without it the label and both button layouts stay
 * null, and the setters only record their values for the getters. With a bar, the same setters
 * also put the title and buttons into it.
 */
#include "browser/SheetNavigation.h"

#include "app/Palette.h"
#include "app/Typography.h"
#include "browser/SheetParts.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

SheetNavigation::SheetNavigation(bool embedded, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_embedded(embedded)
    , m_content(content)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!embedded) {
        m_bar = new QWidget;
        m_bar->setObjectName(QStringLiteral("sheetNavigationBar"));
        m_bar->setFixedHeight(barHeight);
        SheetParts::paintBackground(m_bar, [] { return Palette::windowBackground(); });
        auto* grid = new QGridLayout(m_bar);
        grid->setContentsMargins(14, 0, 14, 0);
        m_leading = new QHBoxLayout;
        m_trailing = new QHBoxLayout;
        m_trailing->addStretch(1);
        m_titleLabel =
            new ToneLabel(QString(), Typography::system(13, QFont::DemiBold), [] { return Palette::primaryLabel(); });
        m_titleLabel->setObjectName(QStringLiteral("sheetTitle"));
        m_titleLabel->setAlignment(Qt::AlignCenter);
        grid->addLayout(m_leading, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(m_titleLabel, 0, 1, Qt::AlignCenter);
        grid->addLayout(m_trailing, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
        // Equal stretch on the two outer columns keeps the title central even when the buttons
        // beside it differ in width, as long as there is room.
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(2, 1);
        column->addWidget(m_bar);
        column->addWidget(new SheetDivider);
    }
    // The layout makes the content a child of this widget, which then deletes it; the bar has a
    // fixed height, so the content takes the remaining space.
    column->addWidget(content, 1);
}

void SheetNavigation::setTitle(const QString& title)
{
    m_title = title;
    if (m_titleLabel) m_titleLabel->setText(title);
}

void SheetNavigation::setCancellationAction(QAbstractButton* button)
{
    m_cancel = button;
    if (m_leading) m_leading->addWidget(button);
}

void SheetNavigation::setConfirmationAction(QAbstractButton* button)
{
    m_confirm = button;
    if (m_trailing) m_trailing->addWidget(button);
}
