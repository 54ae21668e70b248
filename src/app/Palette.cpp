/*
 * Decides whether the application is drawn light or dark and supplies the colours for both. The
 * desktop's wish comes from the settings portal or from the lightness of Qt's theme palette;
 * systemChanged merges the two into m_systemDark, and isDark lets a forced mode override it. apply
 * then installs the style and palette before it emits changed. Functions such as accent() ask the
 * one Appearance instance at each call, so a colour must be fetched again after changed.
 */
#include "app/Palette.h"

#include "session/Preferences.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEvent>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

namespace {

constexpr char portalService[] = "org.freedesktop.portal.Desktop";
constexpr char portalPath[] = "/org/freedesktop/portal/desktop";
constexpr char portalSettings[] = "org.freedesktop.portal.Settings";
constexpr char appearanceGroup[] = "org.freedesktop.appearance";
constexpr char colorSchemeKey[] = "color-scheme";
constexpr char interfaceGroup[] = "org.gnome.desktop.interface";
constexpr char animationsKey[] = "enable-animations";

// The portal wraps a setting's value in one variant (signals) or two (the first version's Read).
QVariant unwrapped(QVariant value)
{
    // A loop copes with either depth; a value with no QDBusVariant around it comes back as it is.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

QColor fromUnit(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

// Resolves each adaptive colour against the argument, not against the current mode, so the result
// depends on nothing but dark.
QPalette paletteFor(bool dark)
{
    QPalette p;
    const QColor text = dark ? QColor(0xEC, 0xEC, 0xF1) : QColor(0x1D, 0x1D, 0x22);
    const QColor dim = dark ? QColor(0x9C, 0x9D, 0xA8) : QColor(0x6E, 0x6F, 0x7A);
    p.setColor(QPalette::Window, Palette::windowBackgroundColor().resolve(dark));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, Palette::cardSurfaceColor().resolve(dark));
    p.setColor(QPalette::AlternateBase, Palette::secondarySurfaceColor().resolve(dark));
    p.setColor(QPalette::ToolTipBase, Palette::cardSurfaceColor().resolve(dark));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dim);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, dark ? QColor(0x2C, 0x2D, 0x36) : QColor(0xFA, 0xFA, 0xFC));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, Palette::accentColor().resolve(dark));
    p.setColor(QPalette::HighlightedText, dark ? QColor(0x17, 0x18, 0x1E) : QColor(Qt::white));
    p.setColor(QPalette::Link, Palette::accentColor().resolve(dark));
    p.setColor(QPalette::Light, dark ? QColor(0x3A, 0x3B, 0x46) : QColor(Qt::white));
    p.setColor(QPalette::Midlight, dark ? QColor(0x31, 0x32, 0x3C) : QColor(0xEE, 0xEF, 0xF4));
    p.setColor(QPalette::Mid, Palette::strokeColor().resolve(dark));
    p.setColor(QPalette::Dark, dark ? QColor(0x10, 0x10, 0x14) : QColor(0xB8, 0xB9, 0xC4));
    p.setColor(QPalette::Shadow, Qt::black);
    // setColor without a group writes all colour groups, so the dimmed disabled text has to be set
    // after the general roles or they would overwrite it.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, dim);
    }
    return p;
}

} // namespace

Appearance& Appearance::instance()
{
    // Created on first use and never deleted, so objects torn down late in the process can still
    // ask for a colour.
    static Appearance* appearance = new Appearance;
    return *appearance;
}

Appearance::Appearance()
{
    // Lightness runs from 0 to 255, and the lower half counts as dark: 0x17181E gives about 26,
    // 0xF5F6FA about 247. Without an application object there is no palette to read and the flag
    // stays false.
    if (qApp) m_themeDark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    m_systemDark = m_themeDark;
    m_lastDark = isDark();
}

// Stores nothing in the preferences. It applies even an unchanged mode, so changed is emitted on
// every call.
void Appearance::setMode(const QString& mode)
{
    m_mode = mode;
    apply();
}

void Appearance::choose(const QString& mode)
{
    // Written before the mode is applied, so a listener to changed already finds the new value in
    // the preferences. With none attached the choice lasts only for this run.
    if (m_preferences) m_preferences->setString(QStringLiteral("appearance"), mode);
    setMode(mode);
}

// The pointer is not owned: detach with nullptr before the preferences are destroyed. Detaching
// leaves the current mode in force.
void Appearance::usePreferences(Preferences* preferences)
{
    m_preferences = preferences;
    // Goes through setMode rather than choose, so reading the preference does not write it back.
    if (m_preferences)
        setMode(m_preferences->stringValue(QStringLiteral("appearance")).value_or(QStringLiteral("system")));
}

// Sets the merged result, not one of its two sources, so a later portal or theme change can
// replace it.
void Appearance::setSystemIsDark(bool dark)
{
    m_systemDark = dark;
    apply();
}

// A forced mode hides m_systemDark without altering it, so a return to "system" finds the
// desktop's latest state.
bool Appearance::isDark() const
{
    if (m_mode == QLatin1String("dark")) return true;
    if (m_mode == QLatin1String("light")) return false;
    return m_systemDark;
}

void Appearance::apply()
{
    const bool dark = isDark();
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Replacing the style makes every widget polish itself again, so it happens only when the
        // current one is not Fusion.
        if (!app->style() || app->style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
            app->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        }
        app->setPalette(paletteFor(dark));
    }
    m_lastDark = dark;
    emit changed();
}

void Appearance::followDesktop(QDBusConnection bus)
{
    // On the application object the filter sees the events of all its windows; the flag keeps a
    // second call from installing it again.
    if (!m_watchingTheme && qApp) {
        m_watchingTheme = true;
        qApp->installEventFilter(this);
    }
    // Without a bus the theme palette alone decides.
    if (!bus.isConnected()) return;
    // Subscribed before the first read, so a change made between the two is not lost.
    bus.connect(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                QString::fromLatin1(portalSettings), QStringLiteral("SettingChanged"), this,
                SLOT(portalSettingChanged(QDBusMessage)));
    readPortal(bus);
}

// The calls are asynchronous, so a slow or absent portal does not hold up the caller. The bus
// reference is used only until this returns; the callback keeps just this and the handler.
void Appearance::readPortal(const QDBusConnection& bus)
{
    const auto read = [this, &bus](const char* group, const char* key, void (Appearance::*handle)(const QVariant&)) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                                           QString::fromLatin1(portalSettings), QStringLiteral("Read"));
        call << QString::fromLatin1(group) << QString::fromLatin1(key);
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, handle](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            // An error reply, as when there is no portal or it does not know the key, leaves the
            // present state alone.
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
            (this->*handle)(reply.arguments().first());
        });
    };
    read(appearanceGroup, colorSchemeKey, &Appearance::portalScheme);
    read(interfaceGroup, animationsKey, &Appearance::portalAnimations);
}

void Appearance::portalSettingChanged(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    // The signal carries group, key and value, and arrives for other settings too; whatever
    // matches neither pair below is dropped.
    if (args.size() != 3) return;
    const QString group = args.at(0).toString();
    const QString key = args.at(1).toString();
    if (group == QLatin1String(appearanceGroup) && key == QLatin1String(colorSchemeKey)) portalScheme(args.at(2));
    if (group == QLatin1String(interfaceGroup) && key == QLatin1String(animationsKey)) portalAnimations(args.at(2));
}

void Appearance::portalAnimations(const QVariant& value)
{
    const QVariant inner = unwrapped(value);
    // Anything but a real bool is ignored, since converting it could yield false and switch motion
    // off by mistake.
    if (inner.userType() != QMetaType::Bool) return;
    // The sense is inverted: animations enabled = false means reduce motion = true.
    setReduceMotion(!inner.toBool());
}

void Appearance::setReduceMotion(bool reduce)
{
    if (reduce == m_reduceMotion) return;
    m_reduceMotion = reduce;
    emit reduceMotionChanged();
}

void Appearance::portalScheme(const QVariant& value)
{
    // The portal wraps the number in one or two variants: 1 prefers dark, 2 prefers light, 0 states nothing.
    const QVariant inner = unwrapped(value);
    // A value that is no number is ignored and the previous preference stays.
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    if (!ok) return;
    // 0 or an unknown number such as 3 clears the preference, which hands the decision back to the
    // theme palette.
    m_portalDark = scheme == 1 ? std::optional<bool>(true) : scheme == 2 ? std::optional<bool>(false) : std::nullopt;
    systemChanged();
}

bool Appearance::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::ThemeChange && !m_themeCheckPending) {
        // Sent to every window; one look at the theme is enough.
        m_themeCheckPending = true;
        // Runs once control is back in the event loop, so events for five windows end in a single
        // read, and the palette is not swapped while they are still being delivered.
        QTimer::singleShot(0, this, [this] {
            // Cleared before the read, so a theme change that arrives during it queues another
            // one.
            m_themeCheckPending = false;
            readThemePalette();
        });
    }
    // The event is only observed and goes on to its receiver.
    return false;
}

void Appearance::readThemePalette()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    // The application palette is ours; an empty one for a moment shows the platform theme's own.
    app->setPalette(QPalette());
    // Has to be read between the two setPalette calls; with our own palette in place it would
    // report our own choice.
    m_themeDark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    // Put back here because systemChanged returns early when the desktop's state is the same,
    // which would leave the empty palette showing.
    app->setPalette(paletteFor(isDark()));
    systemChanged();
}

void Appearance::systemChanged()
{
    // A stated portal preference wins even when it is false: portal light with a dark theme gives
    // light.
    const bool dark = m_portalDark.value_or(m_themeDark);
    if (dark == m_systemDark) return;
    m_systemDark = dark;
    // With a forced mode the new state is only remembered, as nothing on screen changes.
    if (m_mode != QLatin1String("light") && m_mode != QLatin1String("dark")) apply();
}

namespace Palette {

// The static holds both values, light first, and not a resolved colour, so it stays valid when the
// appearance changes.
const AdaptiveColor& accentColor()
{
    static const AdaptiveColor c = AdaptiveColor::adaptive(0x6554C0, 0xB4A7FF);
    return c;
}
const AdaptiveColor& windowBackgroundColor()
{
    static const AdaptiveColor c = AdaptiveColor::adaptive(0xF5F6FA, 0x17181E);
    return c;
}
const AdaptiveColor& cardSurfaceColor()
{
    static const AdaptiveColor c = AdaptiveColor::adaptive(0xFFFFFF, 0x23242C);
    return c;
}
const AdaptiveColor& secondarySurfaceColor()
{
    static const AdaptiveColor c = AdaptiveColor::adaptive(0xF0F1F7, 0x1D1E26);
    return c;
}
const AdaptiveColor& softAccentColor()
{
    static const AdaptiveColor c = AdaptiveColor::adaptive(0xEEEBFA, 0x353046);
    return c;
}
const AdaptiveColor& strokeColor()
{
    static const AdaptiveColor c = AdaptiveColor::adaptive(0xE6E7EE, 0x363740);
    return c;
}

QColor accent() { return accentColor().current(); }
QColor windowBackground() { return windowBackgroundColor().current(); }
QColor cardSurface() { return cardSurfaceColor().current(); }
QColor secondarySurface() { return secondarySurfaceColor().current(); }
QColor softAccent() { return softAccentColor().current(); }
QColor stroke() { return strokeColor().current(); }

// The same in both appearances; in 8-bit steps about (102, 84, 194).
QColor brandPurple() { return fromUnit(0.40, 0.33, 0.76); }

// The same pair as text in paletteFor; change both together, or custom-drawn text will differ from
// that of standard widgets.
QColor primaryLabel()
{
    return Appearance::instance().isDark() ? QColor(0xEC, 0xEC, 0xF1) : QColor(0x1D, 0x1D, 0x22);
}

// The same pair as dim in paletteFor.
QColor secondaryLabel()
{
    return Appearance::instance().isDark() ? QColor(0x9C, 0x9D, 0xA8) : QColor(0x6E, 0x6F, 0x7A);
}

// This and the next four choose at each call and name the dark value first, the reverse of
// adaptive().
QColor systemGreen() { return Appearance::instance().isDark() ? QColor(0x32, 0xD7, 0x4B) : QColor(0x28, 0xA7, 0x45); }
QColor systemRed() { return Appearance::instance().isDark() ? QColor(0xFF, 0x45, 0x3A) : QColor(0xD7, 0x2C, 0x2C); }
QColor systemOrange() { return Appearance::instance().isDark() ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xF0, 0x8A, 0x00); }
QColor systemTeal() { return Appearance::instance().isDark() ? QColor(0x40, 0xC8, 0xE0) : QColor(0x1F, 0x9E, 0xB5); }
QColor systemIndigo() { return Appearance::instance().isDark() ? QColor(0x5E, 0x5C, 0xE6) : QColor(0x58, 0x56, 0xD6); }

QColor withOpacity(QColor color, double opacity)
{
    // Scales the alpha the colour already has: 0.5 with opacity 0.6 becomes 0.3.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace Palette
