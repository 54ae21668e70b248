// Renders the quick-access panel, its copy feedback and its settings section in light and dark under a real X
// server into <build>/screenshots/quick-*.png, for people to look at; checks that each picture was made.
#include "AppFixture.h"
#include "BrowserFixture.h"
#include "ScreenshotKit.h"

#include "app/CardModifier.h"
#include "app/SearchField.h"
#include "app/Palette.h"
#include "app/Typography.h"
#include "quickaccess/QuickAccessController.h"
#include "quickaccess/QuickAccessSettings.h"
#include "quickaccess/QuickAccessView.h"
#include "quickaccess/QuickAccessFeedback.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

using ScreenshotKit::distinctColours;
using ScreenshotKit::save;

// The widget drawn without its window background over a desktop-like backdrop, with a soft shadow.
QImage onDesktop(QWidget* widget, qreal radius)
{
    // Room for the shadow, which reaches at most 18 + 4 = 22 pixels below the card and so is not
    // cut off.
    const int margin = 40;
    // Rendered onto a transparent image first, so the backdrop and the shadow show through
    // wherever the widget paints nothing, as at its rounded corners.
    QImage content(widget->size(), QImage::Format_ARGB32_Premultiplied);
    content.fill(Qt::transparent);
    widget->render(&content, QPoint(), QRegion(), QWidget::DrawChildren);
    QImage image(widget->size() + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    image.fill(Appearance::instance().isDark() ? QColor(0x2b, 0x2d, 0x3a) : QColor(0xc9, 0xcf, 0xdc));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card(margin, margin, widget->width(), widget->height());
    // Eighteen rounded rectangles from the outside in, lying over one another so that their
    // darkness adds up towards the card. The alpha grows from 0 at i = 18 through 0.04 at i = 9 to
    // about 0.14 at i = 1.
    for (int i = 18; i > 0; --i) {
        const qreal alpha = 0.16 * (1.0 - i / 18.0) * (1.0 - i / 18.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, alpha));
        // Grown by i on each side and moved 4 down: for i = 9 the top lies 5 above the card and
        // the bottom 13 below it. The radius grows as well, so the corners stay parallel.
        painter.drawRoundedRect(card.adjusted(-i, -i + 4, i, i + 4), radius + i, radius + i);
    }
    painter.drawImage(card.topLeft(), content);
    return image;
}

VaultContent panelContent()
{
    VaultContent content = realisticContent();
    return content;
}

} // namespace

// One test follows the panel through its states with a single controller, unlocked, then copying,
// then locked; the other shows the settings section by itself.
class QuickAccessScreenshots : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(ScreenshotKit::prepareApplication()); }
    void cleanupTestCase()
    {
        Appearance::instance().setMode(QStringLiteral("light"));
        // The password check may use the global thread pool, so its tasks are waited for before
        // the application ends.
        QThreadPool::globalInstance()->waitForDone();
    }

    void panel_data() { ScreenshotKit::addModeRows(); }
    void panel()
    {
        QFETCH(QString, mode);
        Appearance::instance().setMode(mode);
        // Declared before the controller, which works on this model and is therefore destroyed
        // first.
        BrowserFixture f;
        auto biometrics = std::make_shared<FakeBiometricClient>();
        QuickAccessPorts ports;
        // A silent replacement, so that running the tests makes no sound.
        ports.beep = [] {};
        // The preferences live in the fixture's temporary directory, so each run starts without
        // stored settings and leaves the user's own alone.
        QuickAccessController controller(
            std::make_shared<SettingsPreferences>(f.dir.filePath(QStringLiteral("qa.ini"))), ports);
        // The vault is opened before the controller starts, so the first panel shows the unlocked
        // state.
        f.open(panelContent());
        f.model->recordActivity();
        controller.start(*f.model, [] {});

        // Unlocked: a query, a recent item and a selection further down.
        controller.show();
        QVERIFY(QTest::qWaitForWindowExposed(controller.panel(), 30000));
        // Null if the panel held another kind of view; checked on the next line because all the
        // pictures are drawn from it.
        auto* view = qobject_cast<QuickAccessView*>(controller.panel()->contentView());
        QVERIFY(view);
        QVERIFY(ScreenshotKit::settle());
        controller.moveSelection(1);
        controller.moveSelection(1);
        QVERIFY(ScreenshotKit::settle());
        const QImage all = onDesktop(view, 20);
        QVERIFY(distinctColours(all) > 40);
        QVERIFY(save(all, "quick-unlocked-" + mode));

        QTest::keyClicks(view->searchField(), QStringLiteral("git"));
        QVERIFY(ScreenshotKit::settle());
        QVERIFY(save(onDesktop(view, 20), "quick-search-" + mode));

        // Set through the controller, as keyClicks() cannot type Chinese characters. A query
        // without a match leads to the panel's empty result.
        controller.updateQuery(QStringLiteral("没有这个"));
        QVERIFY(ScreenshotKit::settle());
        QVERIFY(save(onDesktop(view, 20), "quick-nomatch-" + mode));

        // The copy feedback.
        controller.updateQuery(QStringLiteral("GitHub"));
        // The optional is read without a check, so the query set just before must match an item.
        // The earlier query found nothing and would have left no selection to copy.
        const QUuid id = *controller.session().selectedID;
        controller.copy(id, true);
        QVERIFY(controller.feedbackPanel());
        QVERIFY(QTest::qWaitForWindowExposed(controller.feedbackPanel(), 30000));
        QVERIFY(save(onDesktop(controller.feedbackPanel(), 19), "quick-feedback-" + mode));

        // Locked, with an error from a failed unlock.
        f.model->lock(true);
        controller.show();
        // Fetched again after the panel has been shown anew, rather than counting on the earlier
        // pointer still being the current view.
        view = qobject_cast<QuickAccessView*>(controller.panel()->contentView());
        QVERIFY(ScreenshotKit::settle());
        const QImage locked = onDesktop(view, 20);
        // The locked panel has far less in it than the list, hence a lower limit than the 40 used
        // above.
        QVERIFY(distinctColours(locked) > 20);
        QVERIFY(save(locked, "quick-locked-" + mode));

        // A wrong master password: the message under the field.
        controller.unlockWithPassword(QStringLiteral("wrong password"));
        // The password is checked in the background, where deriving the key takes time. The error
        // is read after the attempt has ended; before that it might not be set yet.
        QTRY_VERIFY_WITH_TIMEOUT(!controller.unlockInFlight(), 60000);
        QVERIFY(controller.authenticationError().has_value());
        QVERIFY(ScreenshotKit::settle());
        QVERIFY(save(onDesktop(view, 20), "quick-locked-error-" + mode));
        // Stops the controller while the model it was started with still exists.
        controller.stop();
    }

    // Borrows the rows of panel(), so both tests cover the same modes.
    void settingsSection_data() { panel_data(); }
    void settingsSection()
    {
        QFETCH(QString, mode);
        Appearance::instance().setMode(mode);
        BrowserFixture f;
        // Apart from the beep the ports are left at their defaults, with no registrar; the error
        // picture at the end depends on that.
        QuickAccessPorts ports;
        ports.beep = [] {};
        QuickAccessController controller(
            std::make_shared<SettingsPreferences>(f.dir.filePath(QStringLiteral("qa.ini"))), ports);
        QWidget window;
        // The window paints its own background in the palette colour of the mode, so the grab
        // needs no desktop backdrop behind it.
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Palette::windowBackground());
        window.setPalette(palette);
        // Widgets added to the layout become children of the window. The window is declared after
        // the controller and goes first, so the settings section never outlives the controller it
        // refers to.
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(24, 20, 24, 24);
        // As the settings form hosts it: its header, then the section in a card.
        auto* header = new QLabel(QStringLiteral("快速取用"));
        header->setFont(Typography::small());
        QPalette headerPalette = header->palette();
        headerPalette.setColor(QPalette::WindowText, Palette::secondaryLabel());
        header->setPalette(headerPalette);
        layout->addWidget(header);
        auto* card = new QWidget;
        CardModifier::apply(card);
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(18, 14, 18, 14);
        cardLayout->addWidget(new QuickAccessSettings(controller));
        layout->addWidget(card);
        layout->addStretch(1);
        window.resize(600, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QVERIFY(ScreenshotKit::settle());
        QVERIFY(save(window.grab().toImage(), "quick-settings-" + mode));
        // Without a registrar the shortcut cannot be made global: the message under the picker.
        controller.setEnabled(false);
        // Switching off and on again makes the controller try the registration anew, and the
        // failure is recorded at once, as the next line checks.
        controller.setEnabled(true);
        QVERIFY(controller.registrationError().has_value());
        QVERIFY(ScreenshotKit::settle());
        const QImage error = window.grab().toImage();
        // Makes sure the second grab is not blank either before it is saved.
        QVERIFY(distinctColours(error) > 20);
        QVERIFY(save(error, "quick-settings-error-" + mode));
    }
};

QTEST_MAIN(QuickAccessScreenshots)
#include "tst_quickaccess_screenshots.moc"
