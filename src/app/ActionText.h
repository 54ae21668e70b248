#pragma once

#include <QString>

// User text (names of types, categories, items) shown on a menu action or a button. Qt reads "&" there as the
// mark of a keyboard mnemonic; doubled, it stays a plain "&" and registers no shortcut. Styles that paint such a
// text themselves draw it with Qt::TextShowMnemonic, which shows "&&" as "&".
namespace ActionText {

inline QString literal(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace ActionText
