/*
 * Shows a symbol, a title and a description in the middle of a pane, with room for one action
 * below. Stretches above and below the column keep it centred. setContent() changes the texts and
 * fits the description's width, while setAction() and setActionShown() keep the action and the gap
 * above it in step. The wish to show the action is remembered in m_actionShown and also applies to
 * an action set later.
 */
#include "browser/ContentUnavailableView.h"

#include "app/Palette.h"
#include "app/ParagraphLabel.h"
#include "app/Symbols.h"
#include "app/Typography.h"
#include "browser/BrowserLabel.h"

#include <QVBoxLayout>

ContentUnavailableView::ContentUnavailableView(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    m_column = new QVBoxLayout;
    m_column->setSpacing(0);
    m_symbol = new SymbolView(QString(), 44);
    m_symbol->setColorSource([] { return Palette::secondaryLabel(); });
    m_symbol->setFixedSize(44, 44);
    m_column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    m_column->addSpacing(14);
    m_title = new BrowserLabel;
    m_title->setObjectName(QStringLiteral("unavailableTitle"));
    m_title->setFont(Typography::system(19, QFont::Bold));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setColorSource([] { return Palette::primaryLabel(); });
    m_column->addWidget(m_title);
    m_column->addSpacing(8);
    m_description = new ParagraphLabel;
    m_description->setObjectName(QStringLiteral("unavailableDescription"));
    m_description->setTextFont(Typography::system(13));
    m_description->setAlignment(Qt::AlignHCenter);
    m_description->setColorSource([] { return Palette::secondaryLabel(); });
    m_description->setMaximumWidth(320);
    m_column->addWidget(m_description, 0, Qt::AlignHCenter);
    m_actionGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_column->addSpacerItem(m_actionGap);
    outer->addLayout(m_column);
    outer->addStretch(1);
}

void ContentUnavailableView::setContent(const QString& title, const QString& symbol, const QString& description)
{
    m_title->setText(title);
    m_symbol->setSymbol(symbol);
    m_description->setText(description);
    // Measures the text on one line, adds 4 px and keeps the result between 120 and 320: a 60 px
    // text gives 64 and is raised to 120, 200 px gives 204, and 500 px is cut to 320, the maximum
    // set in the constructor.
    const int width = qMin(320, QFontMetrics(Typography::system(13)).horizontalAdvance(description) + 4);
    m_description->setMinimumWidth(qMax(120, width));
}

void ContentUnavailableView::setAction(QWidget* action)
{
    if (action == m_action) return;
    if (m_action) {
        m_column->removeWidget(m_action);
        // Hidden at once, because deleteLater() destroys it only when the event loop runs again.
        m_action->hide();
        m_action->deleteLater();
    }
    m_action = action;
    if (m_action) {
        m_column->addWidget(m_action, 0, Qt::AlignHCenter);
        m_action->setVisible(m_actionShown);
    }
    // Adjusts the gap to the new state: it closes when the action was removed and opens when a
    // shown one was added.
    setActionShown(m_actionShown);
}

void ContentUnavailableView::setActionShown(bool shown)
{
    m_actionShown = shown;
    if (m_action) m_action->setVisible(shown);
    const bool gap = shown && m_action;
    m_actionGap->changeSize(0, gap ? 10 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A spacer does not tell its layout about a new size, so without this the old gap would stay.
    m_column->invalidate();
}

// False without an action, even though m_actionShown starts as true.
bool ContentUnavailableView::actionShown() const
{
    return m_action && m_actionShown;
}

QString ContentUnavailableView::title() const
{
    return m_title->text();
}
QString ContentUnavailableView::symbol() const
{
    return m_symbol->symbol();
}
QString ContentUnavailableView::description() const
{
    return m_description->text();
}
