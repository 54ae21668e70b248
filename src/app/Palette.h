#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <optional>

class Preferences;
class QDBusConnection;
class QDBusMessage;

// The look the windows are drawn in, one for the whole application: "system" follows the desktop's colour scheme
// while the application runs; "light" and "dark" force one of the two. Every window follows a change at once
// (the application palette changes and `changed` is emitted).
class Appearance : public QObject {
    Q_OBJECT
public:
    static Appearance& instance();

    // "system", "light" or "dark"; any other value behaves like "system".
    void setMode(const QString& mode);
    QString mode() const { return m_mode; }
    // The user's choice (the settings form): stored under "appearance" in the attached preferences, then applied.
    void choose(const QString& mode);
    // Takes "appearance" from these preferences and stores later choices there; nullptr detaches.
    void usePreferences(Preferences* preferences);

    // Follows the desktop while running: the freedesktop portal's "color-scheme" on this bus where there is one,
    // otherwise the palette of Qt's platform theme, read again on every theme change.
    void followDesktop(QDBusConnection bus);
    // Whether the desktop itself is dark; used for "system". Tests may set it.
    void setSystemIsDark(bool dark);
    bool systemIsDark() const { return m_systemDark; }
    bool isDark() const;
    // Whether the desktop asks for less motion (its animations switched off). Tests may set it.
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduce);

signals:
    void changed();
    void reduceMotionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void portalSettingChanged(const QDBusMessage& message);

private:
    Appearance();
    void apply();
    void readPortal(const QDBusConnection& bus);
    void portalScheme(const QVariant& value);
    void portalAnimations(const QVariant& value);
    void readThemePalette();
    void systemChanged();

    QString m_mode = QStringLiteral("system");
    bool m_systemDark = false;
    bool m_themeDark = false;
    std::optional<bool> m_portalDark; // none: no portal, or it states no preference
    bool m_lastDark = false;
    bool m_reduceMotion = false;
    bool m_themeCheckPending = false;
    bool m_watchingTheme = false;
    Preferences* m_preferences = nullptr;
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
