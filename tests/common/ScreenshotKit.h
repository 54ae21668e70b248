#pragma once

// What the screenshot tests share: the folder the pictures go to, a sheet drawn over its window, the check that a
// picture is not blank and that no screen says a word of another platform, and the light/dark rows every screen is
// rendered in.
#include "app/Palette.h"
#include "app/Typography.h"
#include "PlatformWords.h"

#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QLocale>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace ScreenshotKit {

inline QString outputDir()
{
    QString dir = qEnvironmentVariable("ORVESSA_SCREENSHOT_DIR");
    if (dir.isEmpty()) dir = QDir::current().filePath(QStringLiteral("screenshots"));
    QDir().mkpath(dir);
    return dir;
}

// Distinct colours in a picture: a blank or failed rendering has very few.
inline int distinctColours(const QImage& image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

// Writes <dir>/<name>.png; false when it could not be written or came out suspiciously small, or when a screen of
// the application at that moment says a word of another platform (each such text is printed).
inline bool save(const QImage& image, const QString& name)
{
    const QStringList platformWords = PlatformWords::inApplication();
    for (const QString& text : platformWords) qWarning("%s: %s", qPrintable(name), qPrintable(text));
    if (!platformWords.isEmpty()) return false;
    const QString path = QDir(outputDir()).filePath(name + QStringLiteral(".png"));
    return image.save(path) && QFileInfo(path).size() > 1000;
}

// As save(), and false for a picture too plain to be a rendered screen.
inline bool saveVaried(const QImage& image, const QString& name)
{
    return distinctColours(image) > 20 && save(image, name);
}

// Qt's animation clock, ticked by a timer of the test's own so that a test can tell whether any animation is running:
// some have no parent to be found by (a line edit's clear button fades in and out with one).
class AnimationDriver final : public QAnimationDriver {
public:
    AnimationDriver()
    {
        m_clock.start();
        m_ticks.setInterval(16);
        QObject::connect(&m_ticks, &QTimer::timeout, this, [this] { advance(); });
    }
    qint64 elapsed() const override { return m_clock.elapsed(); }

    static AnimationDriver& instance()
    {
        static auto* driver = [] {
            auto* d = new AnimationDriver;
            d->install();
            return d;
        }();
        return *driver;
    }

protected:
    void start() override
    {
        QAnimationDriver::start();
        m_ticks.start();
    }
    void stop() override
    {
        m_ticks.stop();
        QAnimationDriver::stop();
    }

private:
    QElapsedTimer m_clock;
    QTimer m_ticks;
};

// Waits until what the windows show has settled: posted events and zero-time timers (layouts, deferred focus, a
// text set later) handled and no animation (the search field's fading clear button, a button's hover) started or
// running for several passes of the event loop and at least 100 ms. False when something is still moving after
// twenty seconds. Needs prepareApplication() first.
inline bool settle()
{
    const auto moving = [] {
        if (AnimationDriver::instance().isRunning()) return true;
        for (QWidget* top : QApplication::topLevelWidgets())
            for (const QAbstractAnimation* animation : top->findChildren<QAbstractAnimation*>())
                if (animation->state() == QAbstractAnimation::Running) return true;
        return false;
    };
    QElapsedTimer still;
    int stillPasses = 0;
    const bool settled = QTest::qWaitFor(
        [&] {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (moving()) {
                stillPasses = 0;
                return false;
            }
            if (stillPasses++ == 0) still.start();
            return stillPasses >= 5 && still.elapsed() >= 100;
        },
        20000);
    QCoreApplication::sendPostedEvents();
    return settled;
}

enum class SheetShadow { none, soft };

// The window with its sheets drawn over its top centre, each sheet dimming what is below it and sitting a little
// lower than the one before, as attached sheets would.
inline QImage compose(QWidget* window, const QList<QWidget*>& sheets, SheetShadow shadow = SheetShadow::soft)
{
    QImage image = window->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (sheets.isEmpty()) return image;
    QPainter painter(&image);
    int top = 28;
    for (QWidget* sheet : sheets) {
        painter.fillRect(image.rect(), QColor(0, 0, 0, 40));
        const QImage dialog = sheet->grab().toImage();
        const QSize size = dialog.size() / dialog.devicePixelRatio();
        const QPoint at((window->width() - size.width()) / 2, top);
        if (shadow == SheetShadow::soft) {
            for (int i = 12; i > 0; i -= 2) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(0, 0, 0, 10));
                painter.drawRoundedRect(QRect(at, size).adjusted(-i, -i + 6, i, i + 6), 10 + i, 10 + i);
            }
        }
        painter.drawImage(QRect(at, size), dialog);
        top += 40;
    }
    return image;
}

inline QImage compose(QWidget* window, QWidget* sheet, SheetShadow shadow = SheetShadow::soft)
{
    return compose(window, sheet ? QList<QWidget*>{sheet} : QList<QWidget*>{}, shadow);
}

// The system font, a steady text cursor (a blinking one makes pictures differ from run to run), no animations,
// the mouse pointer in a corner of the screen (windows open in the middle, where a pointer left there would hover
// whatever lands under it, sooner or later depending on the machine's load) and Chinese dates. False when the
// pointer could not be moved.
inline bool prepareApplication()
{
    QApplication::setFont(Typography::system(13));
    QApplication::setCursorFlashTime(0);
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
    QApplication::setEffectEnabled(Qt::UI_FadeMenu, false);
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
    QApplication::setEffectEnabled(Qt::UI_FadeTooltip, false);
    Appearance::instance().setReduceMotion(true);
    AnimationDriver::instance();
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    const QPoint corner = screen->geometry().bottomRight();
    QCursor::setPos(screen, corner);
    return QTest::qWaitFor([corner, screen] { return QCursor::pos(screen) == corner; }, 10000);
}

// The "mode" column with a light and a dark row, for a test's _data() or initTestCase_data().
inline void addModeRows()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("light") << "light";
    QTest::newRow("dark") << "dark";
}

// Switches the appearance to the current global row's mode; for a test's init() when the rows are global.
inline void applyGlobalMode()
{
    QFETCH_GLOBAL(QString, mode);
    Appearance::instance().setMode(mode);
}

inline QString mode()
{
    return Appearance::instance().isDark() ? QStringLiteral("dark") : QStringLiteral("light");
}

} // namespace ScreenshotKit
