/*
 * Builds the fixed-size About page in one constructor: a header with the mark, name and slogan,
 * then a titled card with the update controls. The updater is passed straight to UpdateSettings,
 * the one part kept in a member so that updateSettings() can return it. Widgets and inner layouts
 * are created without a parent; adding them to a layout that belongs to a widget gives them their
 * owner, so each must be added.
 */
#include "settings/AboutView.h"

#include "app/BrandMark.h"
#include "app/CardModifier.h"
#include "app/Typography.h"
#include "settings/UpdateSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

AboutView::AboutView(SoftwareUpdateController& updater, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("aboutView"));
    setLocale(QLocale(QLocale::Chinese, QLocale::China));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 24, 24, 0);
    header->setSpacing(16);
    auto* icon = new BrandMark(68);
    icon->setAccessibleName(QString());
    header->addWidget(icon, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(6);
    auto* name = new QLabel(QStringLiteral("Orvessa"));
    name->setObjectName(QStringLiteral("aboutName"));
    // Without this, QLabel guesses the format and could read text that looks like markup as rich
    // text.
    name->setTextFormat(Qt::PlainText);
    name->setFont(Typography::system(22, QFont::DemiBold));
    auto* slogan = new QLabel(QStringLiteral("安心收好每一份重要信息"));
    slogan->setObjectName(QStringLiteral("aboutSlogan"));
    slogan->setTextFormat(Qt::PlainText);
    slogan->setFont(Typography::callout());
    names->addWidget(name);
    names->addWidget(slogan);
    header->addLayout(names);
    header->addStretch(1);
    layout->addLayout(header);

    auto* section = new QVBoxLayout;
    section->setContentsMargins(20, 0, 20, 20);
    section->setSpacing(6);
    auto* heading = new QLabel(QStringLiteral("软件更新"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(Typography::small());
    // Lines the heading up with the header above: 20 of section margin plus 4 here equals the
    // header's left margin of 24.
    heading->setContentsMargins(4, 0, 0, 0);
    section->addWidget(heading);
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("aboutUpdateCard"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 12, 16, 12);
    m_settings = new UpdateSettings(updater);
    cardLayout->addWidget(m_settings);
    CardModifier::apply(card);
    section->addWidget(card);
    layout->addLayout(section);
    // Takes the spare height of the fixed 330, so the header and card stay at the top.
    layout->addStretch(1);
    setFixedSize(480, 330);
}
