#pragma once

#include <QColor>
#include <QObject>
#include <QString>

// The look the windows are drawn in. "system" follows the desktop's palette as it was at start-up;
// "light" and "dark" force one of the two.
class Appearance : public QObject {
    Q_OBJECT
public:
    static Appearance& instance();

    // "system", "light" or "dark"; any other value behaves like "system".
    void setMode(const QString& mode);
    QString mode() const { return m_mode; }
    // Whether the desktop itself is dark; used for "system". Tests may set it.
    void setSystemIsDark(bool dark);
    bool systemIsDark() const { return m_systemDark; }
    bool isDark() const;

signals:
    void changed();

private:
    Appearance();
    void apply();

    QString m_mode = QStringLiteral("system");
    bool m_systemDark = false;
    bool m_lastDark = false;
};

// A colour with a light and a dark value (24-bit sRGB), resolved against the current appearance.
struct AdaptiveColor {
    QRgb light;
    QRgb dark;

    QColor resolve(bool darkAppearance) const { return QColor::fromRgb(darkAppearance ? dark : light); }
    QColor current() const { return resolve(Appearance::instance().isDark()); }
    operator QColor() const { return current(); }
    static AdaptiveColor adaptive(QRgb light, QRgb dark) { return AdaptiveColor{light, dark}; }
};

namespace Palette {
QColor accent();
QColor windowBackground();
QColor cardSurface();
QColor secondarySurface();
QColor softAccent();
QColor stroke();

const AdaptiveColor& accentColor();
const AdaptiveColor& windowBackgroundColor();
const AdaptiveColor& cardSurfaceColor();
const AdaptiveColor& secondarySurfaceColor();
const AdaptiveColor& softAccentColor();
const AdaptiveColor& strokeColor();

// Colours that do not follow the appearance.
QColor brandPurple();        // sRGB (0.40, 0.33, 0.76)
QColor primaryLabel();       // the text colour of the current appearance
QColor secondaryLabel();     // dimmed text
QColor systemGreen();
QColor systemRed();
QColor systemOrange();
QColor systemTeal();
QColor systemIndigo();

// Mixes a colour with an opacity (0...1).
QColor withOpacity(QColor color, double opacity);
} // namespace Palette
