// The editor's field surface and button styles, drawn and read back pixel by pixel in light and dark.
#include "app/Palette.h"
#include "browser/EditorFieldSurface.h"
#include "browser/EditorMenuButtonStyle.h"
#include "browser/EditorPrimaryButtonStyle.h"
#include "browser/EditorSecondaryButtonStyle.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The colour a widget shows at a point, drawn over a known background.
QColor sample(QWidget* widget, QPoint at, QColor background = Qt::white)
{
    // The image has a device pixel ratio of 1, so the point asked for is both the logical position
    // in the widget and the pixel read.
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    // DrawChildren alone leaves out the window background, so translucent parts blend with the
    // fill above and not with the widget's own backdrop.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(at);
}

// Compares red, green and blue one by one and ignores alpha. With the default of 6, channels of
// 100 and 106 match, 100 and 107 do not.
bool near(QColor a, QColor b, int tolerance = 6)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Blends a colour onto an opaque one. A red of 0.40 at opacity 0.85 over white gives 0.40 * 0.85 +
// 0.15 = 0.49.
QColor over(QColor top, qreal opacity, QColor bottom)
{
    return QColor::fromRgbF(top.redF() * opacity + bottom.redF() * (1 - opacity),
                            top.greenF() * opacity + bottom.greenF() * (1 - opacity),
                            top.blueF() * opacity + bottom.blueF() * (1 - opacity));
}

// Both arguments appear twice in the expansion, so they must give the same colour when evaluated
// again.
#define QVERIFY_NEAR(a, b) QVERIFY2(near(a, b), qPrintable(QStringLiteral("%1 vs %2").arg((a).name(), (b).name())))

} // namespace

class EditorStylesTest : public QObject {
    Q_OBJECT

private slots:
    // Rows added here are global: each test function runs once per row, and init() applies the
    // row's mode before it.
    void initTestCase_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void init()
    {
        QFETCH_GLOBAL(QString, mode);
        Appearance::instance().setMode(mode);
    }

    void fieldSurfaceLightsUpWhileFocused()
    {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* field = new QLineEdit;
        // The field covers the middle of the surface, so it must be transparent for the surface's
        // own fill to be read there.
        field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
        auto* surface = new EditorFieldSurface(field);
        // With this size, (100, 0) lies on the middle of the top edge and (100, 20) in the centre.
        surface->setFixedSize(200, 40);
        // Gives the focus another place to go, so the surface can be seen inactive first.
        auto* other = new QLineEdit;
        layout->addWidget(surface);
        layout->addWidget(other);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host, 30000));
        // A field gets the keyboard focus only in the active window, so this comes before the
        // setFocus() calls.
        QApplication::setActiveWindow(&host);

        other->setFocus();
        QTRY_VERIFY(!surface->active());
        const QColor background = Qt::white;
        QVERIFY_NEAR(sample(surface, QPoint(100, 0), background), Palette::stroke());
        QVERIFY_NEAR(sample(surface, QPoint(100, 20), background), over(Palette::windowBackground(), 0.7, background));

        surface->content()->setFocus();
        QTRY_VERIFY(surface->active());
        // The outer edge of the outline, mostly the stroke over what lies behind the sheet.
        QVERIFY(near(sample(surface, QPoint(100, 0), background), over(Palette::accent(), 0.8, background), 12));
        QVERIFY_NEAR(sample(surface, QPoint(100, 20), background), over(Palette::windowBackground(), 0.7, background));
        QCOMPARE(EditorFieldSurface::borderWidth(true), 1.5);
        QCOMPARE(EditorFieldSurface::borderWidth(false), 1.0);
    }

    void primaryButtonKeepsItsVioletAndDimsWhenDisabled()
    {
        QPushButton button(QStringLiteral("保存"));
        EditorPrimaryButtonStyle::apply(&button);
        button.resize(button.sizeHint());
        QVERIFY(button.width() >= 76);
        QCOMPARE(button.height(), 34);
        // Half of the 34 pixel height and close to the left edge, to read the fill and not the
        // centred label.
        const QPoint fill(4, 17);
        const QColor violet = QColor::fromRgbF(0.40f, 0.33f, 0.76f);
        QVERIFY_NEAR(sample(&button, fill), violet);
        button.setDown(true);
        QVERIFY_NEAR(sample(&button, fill), over(violet, 0.85, Qt::white));
        // The pressed state is lifted first, so the next sample shows the disabled look alone. Its
        // red is 0.40 * 0.45 + 0.55 = 0.73, clearly paler than the 0.49 of the pressed button.
        button.setDown(false);
        button.setEnabled(false);
        QVERIFY_NEAR(sample(&button, fill), over(violet, 0.45, Qt::white));
    }

    void secondaryButtonNeverDims()
    {
        QPushButton button(QStringLiteral("取消"));
        EditorSecondaryButtonStyle::apply(&button);
        button.resize(button.sizeHint());
        QVERIFY(button.width() >= 68);
        QCOMPARE(button.height(), 34);
        const QPoint fill(4, 17);
        // The expected fill is the same before the press and after disabling; only the press
        // changes it.
        QVERIFY_NEAR(sample(&button, fill), Palette::windowBackground());
        button.setDown(true);
        QVERIFY_NEAR(sample(&button, fill), Palette::stroke());
        button.setDown(false);
        button.setEnabled(false);
        QVERIFY_NEAR(sample(&button, fill), Palette::windowBackground());
    }

    void menuButtonFillsItsColumnAndLightsOnlyWhilePressed()
    {
        QWidget column;
        column.resize(300, 60);
        auto* layout = new QVBoxLayout(&column);
        // Without margins the button can take the whole 300 pixels of the column, which the width
        // check below relies on.
        layout->setContentsMargins(0, 0, 0, 0);
        auto* button = new QPushButton(QStringLiteral("工作办公"));
        EditorMenuButtonStyle::apply(button, QStringLiteral("folder"));
        layout->addWidget(button);
        column.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column, 30000));
        QCOMPARE(button->width(), 300);
        QCOMPARE(button->height(), 40);
        QVERIFY_NEAR(sample(button, QPoint(150, 0)), Palette::stroke());
        button->setDown(true);
        // The pressed outline gets the wider tolerance of 12, like the focused outline of the
        // field surface.
        QVERIFY(near(sample(button, QPoint(150, 0)), over(Palette::accent(), 0.8, Qt::white), 12));
    }
};

QTEST_MAIN(EditorStylesTest)
#include "tst_editor_styles.moc"
