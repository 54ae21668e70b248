/*
 * Builds the interface's fonts from system(), with the rounded and monospaced variants putting
 * their own families ahead of the shared list, so glyphs those lack still fall back to it.
 */
#include "app/Typography.h"

#include <QStringList>

namespace Typography {

QStringList families()
{
    return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"), QStringLiteral("Noto Sans"),
            QStringLiteral("DejaVu Sans")};
}

QFont system(qreal pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setFamilies(families());
    // Qt takes whole pixel sizes above zero, so 12.6 becomes 13 and 0.3 becomes 1.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont rounded(qreal pixelSize, QFont::Weight weight)
{
    QFont font = system(pixelSize, weight);
    QStringList list{QStringLiteral("Nunito"), QStringLiteral("Varela Round")};
    list.append(families());
    font.setFamilies(list);
    return font;
}

QFont monospaced(qreal pixelSize, QFont::Weight weight)
{
    QFont font = system(pixelSize, weight);
    QStringList list{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono CJK SC"),
                     QStringLiteral("Monospace")};
    list.append(families());
    font.setFamilies(list);
    // Steers Qt's font matching towards a fixed-width face if none of the named families is
    // installed.
    font.setStyleHint(QFont::Monospace);
    return font;
}

QFont small()
{
    static const QFont f = system(11, QFont::DemiBold);
    return f;
}

QFont body14()
{
    static const QFont f = system(14);
    return f;
}

QFont caption() { return system(11); }
QFont callout() { return system(13); }
QFont headline() { return system(14, QFont::DemiBold); }

} // namespace Typography
