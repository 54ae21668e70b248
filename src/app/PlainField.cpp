/*
 * Strips a line edit of its frame and background, and optionally gives it a style of its own that
 * changes the password character.
 */
#include "app/PlainField.h"

#include <QLineEdit>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {

class BulletStyle : public QProxyStyle {
public:
    BulletStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // U+2022, the bullet; all other hints go on to Fusion.
        if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

namespace PlainField {

void apply(QLineEdit* field, bool bullets)
{
    field->setFrame(false);
    QPalette p = field->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(p);
    field->setAutoFillBackground(false);
    if (bullets) {
        auto* style = new BulletStyle;
        // QWidget::setStyle does not take ownership, so the field is made the parent and deletes
        // the style with itself.
        style->setParent(field);
        field->setStyle(style);
    }
}

} // namespace PlainField
