/*
 * Checks the application's reusable interface parts one at a time: colours and painting by reading
 * pixels back, text fields by sending synthetic key, focus and input-method events, and the window
 * registry and single-instance claim by their results. Functions ending in _data supply the rows
 * for the test of the same name. The appearance singleton is shared by the whole run, so it is put
 * back to light mode before each test. Tests that depend on focus or animation show a window, wait
 * until it is exposed and then let the event loop run until the expected state arrives.
 */
#include "app/AppWindows.h"
#include "app/CardModifier.h"
#include "app/EmptyStateCreateButtonStyle.h"
#include "app/ItemAvatar.h"
#include "app/SearchField.h"
#include "app/UnlockSecureField.h"
#include "app/TrayIcon.h"
#include "app/Palette.h"
#include "app/ParagraphLabel.h"
#include "app/SingleInstance.h"
#include "app/Symbols.h"

#include <QFile>
#include <QInputMethodEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

class Components : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. It resets the mode but not
    // the system-is-dark flag, so a test that changes that flag has to restore it.
    void init() { Appearance::instance().setMode(QStringLiteral("light")); }

    void paletteHasALightAndADarkValue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QColor>("dark");
        // The name must also be a key of the table in the test below. A missing key would yield a
        // null function pointer, and the call would crash.
        QTest::newRow("accent") << "accent" << QColor("#6554C0") << QColor("#B4A7FF");
        QTest::newRow("windowBackground") << "windowBackground" << QColor("#F5F6FA") << QColor("#17181E");
        QTest::newRow("cardSurface") << "cardSurface" << QColor("#FFFFFF") << QColor("#23242C");
        QTest::newRow("secondarySurface") << "secondarySurface" << QColor("#F0F1F7") << QColor("#1D1E26");
        QTest::newRow("softAccent") << "softAccent" << QColor("#EEEBFA") << QColor("#353046");
        QTest::newRow("stroke") << "stroke" << QColor("#E6E7EE") << QColor("#363740");
    }
    void paletteHasALightAndADarkValue()
    {
        QFETCH(QString, name);
        QFETCH(QColor, light);
        QFETCH(QColor, dark);
        // Holds functions rather than colours, so that the value is computed anew after each mode
        // switch.
        const QHash<QString, QColor (*)()> colours{
            {"accent", Palette::accent},           {"windowBackground", Palette::windowBackground},
            {"cardSurface", Palette::cardSurface}, {"secondarySurface", Palette::secondarySurface},
            {"softAccent", Palette::softAccent},   {"stroke", Palette::stroke}};
        Appearance::instance().setMode("light");
        // QColor::name() gives "#rrggbb", so alpha takes no part in the comparison.
        QCOMPARE(colours[name]().name(), light.name());
        Appearance::instance().setMode("dark");
        QCOMPARE(colours[name]().name(), dark.name());
        QCOMPARE(Palette::brandPurple(), QColor::fromRgbF(0.40f, 0.33f, 0.76f));
    }

    void appearanceModeChoosesTheScheme_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<bool>("dark");
        // The forced modes are paired with the opposite desktop setting, so the result can't come
        // from the desktop by chance.
        QTest::newRow("dark on a light desktop") << "dark" << false << true;
        QTest::newRow("light on a dark desktop") << "light" << true << false;
        QTest::newRow("system follows a dark desktop") << "system" << true << true;
        QTest::newRow("system follows a light desktop") << "system" << false << false;
        QTest::newRow("an unknown value behaves like system") << "Dark" << true << true;
        QTest::newRow("empty behaves like system") << "" << false << false;
    }
    void appearanceModeChoosesTheScheme()
    {
        QFETCH(QString, mode);
        QFETCH(bool, systemDark);
        QFETCH(bool, dark);
        Appearance& appearance = Appearance::instance();
        // Set before the spy exists, so that a signal caused by this step is not counted below.
        appearance.setSystemIsDark(systemDark);
        QSignalSpy changed(&appearance, &Appearance::changed);
        appearance.setMode(mode);
        QCOMPARE(appearance.isDark(), dark);
        // The "light" row sets the mode that init() has already set and still expects one signal,
        // so setMode must announce an unchanged value too.
        QCOMPARE(changed.count(), 1);
        // The application's palette follows, so standard widgets switch too.
        QCOMPARE(qApp->palette().color(QPalette::Window), Palette::windowBackgroundColor().resolve(dark));
        // init() does not reset this flag; left dark, it would leak into later tests.
        appearance.setSystemIsDark(false);
    }

    void itemAvatarPicksTintAndGlyph_data()
    {
        QTest::addColumn<QString>("name");
        // Enums travel as int and are cast back in the test, so a failure prints plain numbers.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("tint");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("text");
        using T = ItemAvatar::Tint;
        // In these rows exactly one of symbol and text is filled: an avatar shows either a drawn
        // symbol or a character. The Apple match is decided before the kind, hence no wifi symbol
        // here.
        QTest::newRow("apple in any case wins over wifi")
            << "home apple net" << int(ItemKind::wifi) << int(T::primary) << "apple.logo" << "";
        QTest::newRow("Apple login") << "Apple ID" << int(ItemKind::login) << int(T::primary) << "apple.logo" << "";
        // A Chinese character is a letter to QChar::isLetter(), yet it must end the word here, so
        // that test alone can't serve as the word boundary.
        QTest::newRow("Apple next to Chinese") << "Apple账号" << int(ItemKind::login) << int(T::primary) << "apple.logo"
                                               << "";
        QTest::newRow("Apple in brackets") << "我的(APPLE)" << int(ItemKind::note) << int(T::primary) << "apple.logo"
                                           << "";
        // The first hit, at index 4, is preceded by "e" and fails. The search has to go on to the
        // second one, at index 12, which stands alone.
        QTest::newRow("the word after another inside a word")
            << "Pineapple / Apple" << int(ItemKind::login) << int(T::primary) << "apple.logo"
            << "";
        QTest::newRow("apple inside a word is no logo")
            << "Pineapple Express" << int(ItemKind::login) << int(T::accent) << ""
            << "P";
        QTest::newRow("a word that begins with apple is no logo")
            << "Applesauce" << int(ItemKind::wifi) << int(T::teal) << "wifi"
            << "";
        QTest::newRow("apple before a digit is no logo") << "apple2" << int(ItemKind::login) << int(T::accent) << ""
                                                         << "A";
        // The combining accent belongs to the preceding "e", so the word is not plain "apple"
        // although its first five characters match.
        QTest::newRow("apple before an accent is no logo")
            << QString("apple\u0301 pie") << int(ItemKind::api) << int(T::indigo)
            << "chevron.left.forwardslash.chevron.right"
            << "";
        // An empty name has no first character to show, so a key stands in for it, while the tint
        // still follows the kind.
        QTest::newRow("empty api name") << "" << int(ItemKind::api) << int(T::indigo) << "key.horizontal" << "";
        QTest::newRow("empty wifi name") << "" << int(ItemKind::wifi) << int(T::teal) << "key.horizontal" << "";
        QTest::newRow("empty note name") << "" << int(ItemKind::note) << int(T::orange) << "key.horizontal" << "";
        QTest::newRow("empty login name") << "" << int(ItemKind::login) << int(T::accent) << "key.horizontal" << "";
        // The name changes the tint for a login but not for a note, as this row and the next show.
        QTest::newRow("note named WeChat is orange") << "微信" << int(ItemKind::note) << int(T::orange) << "note.text" << "";
        QTest::newRow("login named WeChat is green") << "微信" << int(ItemKind::login) << int(T::green) << "" << "微";
        QTest::newRow("api") << "GitHub" << int(ItemKind::api) << int(T::indigo)
                             << "chevron.left.forwardslash.chevron.right" << "";
        QTest::newRow("wifi") << "家里" << int(ItemKind::wifi) << int(T::teal) << "wifi" << "";
        QTest::newRow("accented lower case letter") << "éclair" << int(ItemKind::login) << int(T::accent) << "" << "É";
        // Upper-casing must keep the letter and its combining mark together: the expected text is
        // two UTF-16 units but one visible character.
        QTest::newRow("decomposed accent stays one character")
            << QString("e\u0301tude") << int(ItemKind::login) << int(T::accent) << "" << QString("E\u0301");
        // The thumb and its skin tone are two code points, four UTF-16 units in all. Taking the
        // first QChar would cut a surrogate pair in half.
        QTest::newRow("emoji with a skin tone") << QString("👍🏽 fans") << int(ItemKind::login) << int(T::accent) << ""
                                                << QString("👍🏽");
    }
    void itemAvatarPicksTintAndGlyph()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(int, tint);
        QFETCH(QString, symbol);
        QFETCH(QString, text);
        VaultItem item;
        item.name = name;
        item.kind = ItemKind(kind);
        const ItemAvatar::Look look = ItemAvatar::look(item);
        QCOMPARE(int(look.tint), tint);
        QCOMPARE(look.symbol, symbol);
        QCOMPARE(look.text, text);
        // Ties the two tables together: a symbol chosen for an avatar must be one that can be
        // drawn.
        if (!symbol.isEmpty()) QVERIFY2(Symbols::has(symbol), qPrintable(symbol));
    }

    void everySymbolDrawsSomething()
    {
        const QStringList names = Symbols::names();
        // Guards the loop below, which would pass without checking anything if the list were
        // empty.
        QVERIFY(names.size() >= 20);
        for (const QString& name : names) {
            QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined contents, so without this the count of inked pixels would
            // be meaningless.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            QVERIFY(Symbols::paint(painter, name, QRectF(0, 0, 24, 24), Qt::black));
            painter.end();
            int inked = 0;
            // Counts pixels with any opacity among the 576. The threshold of 10 rejects a symbol
            // that paints nothing or just a stray dot.
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x) inked += qAlpha(image.pixel(x, y)) > 0;
            QVERIFY2(inked > 10, qPrintable(name));
        }
        QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        QVERIFY(!Symbols::paint(painter, QStringLiteral("no.such.symbol"), QRectF(0, 0, 8, 8), Qt::black));
    }

    void trayIconCutsTheKeyholeOut()
    {
        const QImage image = TrayIcon::image(Qt::black, 4.0);
        // At scale 4, 80 by 64 pixels are 20 by 16 logical units.
        QCOMPARE(image.size(), QSize(80, 64));
        // Maps design coordinates to a pixel: 624 design units span the 80 pixels, starting at
        // (200, 280). For (512, 480) this gives 312 × 0.128 = 40 and 200 × 0.128 = 25, so pixel
        // (40, 25).
        auto at = [&](double designX, double designY) {
            const double scale = 20.0 / 624.0 * 4.0;
            return qAlpha(image.pixel(int((designX - 200) * scale), int((designY - 280) * scale)));
        };
        QCOMPARE(at(512, 480), 0);    // inside the keyhole
        QCOMPARE(at(330, 600), 255);  // the outline's body
        QCOMPARE(at(300, 400), 0);    // above the outline
        // The threshold leaves room for antialiasing on the thin curve, whereas the body above
        // must be fully opaque.
        QVERIFY(at(503, 720) > 200);  // the curve beneath
        QVERIFY(!TrayIcon::draw(nullptr, Qt::black));
        // A mask icon lets the platform recolour it to suit the bar it sits in, using its alpha
        // alone.
        QVERIFY(TrayIcon::icon(Qt::black).isMask());
    }

    void cardPaintsItsSurfaceBehindTheContent()
    {
        // init() has left light mode on, so switching to dark shows that the card's colour follows
        // the mode.
        Appearance::instance().setMode("dark");
        QWidget widget;
        widget.resize(100, 60);
        CardModifier::apply(&widget);
        // grab() renders the widget without showing it. The centre pixel is read, away from the
        // card's edges.
        const QImage image = widget.grab().toImage();
        QCOMPARE(image.pixelColor(50, 30).name(), QColor("#23242C").name());
    }

    void createButtonStyleColoursAndPress()
    {
        using F = EmptyStateCreateButtonStyle::Fill;
        QCOMPARE(EmptyStateCreateButtonStyle::fillColor(F::normal), QColor::fromRgbF(0.40f, 0.33f, 0.75f));
        QCOMPARE(EmptyStateCreateButtonStyle::fillColor(F::hovered), QColor::fromRgbF(0.44f, 0.35f, 0.79f));
        QCOMPARE(EmptyStateCreateButtonStyle::fillColor(F::pressed), QColor::fromRgbF(0.35f, 0.28f, 0.68f));
        // setStyle() does not take ownership. The style is declared before the button so that it
        // is destroyed after it.
        EmptyStateCreateButtonStyle style;
        QCOMPARE(style.scaleFor(true), 0.98);
        QCOMPARE(style.scaleFor(false), 1.0);
        // With reduced motion a press no longer shrinks the button.
        style.setReduceMotion(true);
        QCOMPARE(style.scaleFor(true), 1.0);
        QPushButton button(QStringLiteral("新建项目"));
        button.setStyle(&style);
        QVERIFY(button.sizeHint().width() >= 144);
        QVERIFY(button.sizeHint().height() >= 44);
        // Without this attribute Qt sends the widget no hover events, and the hovered colour would
        // not appear.
        QVERIFY(button.testAttribute(Qt::WA_Hover));
    }

    void createButtonFillsItsFrame()
    {
        EmptyStateCreateButtonStyle style;
        style.setReduceMotion(true);
        QWidget host;
        auto* button = new QPushButton(QStringLiteral("新建项目"), &host);
        button->setStyle(&style);
        button->resize(button->sizeHint());
        // Fixes the exact size that the sample points below are chosen for.
        QCOMPARE(button->size(), QSize(144, 44));
        host.resize(200, 100);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host, 30000));
        const QImage image = button->grab().toImage();
        const QColor fill = EmptyStateCreateButtonStyle::fillColor(EmptyStateCreateButtonStyle::Fill::normal);
        // Allows each channel to differ by up to 11, so rounding and blending in the rendering
        // don't fail the test.
        const auto near = [](QColor a, QColor b) {
            return qAbs(a.red() - b.red()) < 12 && qAbs(a.green() - b.green()) < 12 && qAbs(a.blue() - b.blue()) < 12;
        };
        // The fill reaches the frame's edges (the corners are rounded with radius 12).
        for (const QPoint p : {QPoint(2, 22), QPoint(141, 22), QPoint(72, 2), QPoint(30, 41)})
            QVERIFY2(near(image.pixelColor(p), fill), qPrintable(image.pixelColor(p).name()));
        // The corner pixel lies outside the rounding and must stay mostly transparent.
        QVERIFY(image.pixelColor(0, 0).alpha() < 128);
    }

    void createButtonAnimatesUnlessMotionIsReduced()
    {
        using F = EmptyStateCreateButtonStyle::Fill;
        EmptyStateCreateButtonStyle style;
        QPushButton button(QStringLiteral("新建项目"));
        button.setStyle(&style);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button, 30000));
        QCOMPARE(style.currentFill(&button), EmptyStateCreateButtonStyle::fillColor(F::normal));

        // The event is built by hand and delivered synchronously, so the result doesn't depend on
        // where the real pointer is.
        QHoverEvent enter(QEvent::HoverEnter, QPointF(10, 10), QPointF(10, 10), QPointF(-1, -1));
        QCoreApplication::sendEvent(&button, &enter);
        QVERIFY(style.currentFill(&button) != EmptyStateCreateButtonStyle::fillColor(F::hovered)); // on its way
        // The comparison is exact, so the animation has to end on the target colour itself and not
        // merely near it.
        QTRY_COMPARE(style.currentFill(&button), EmptyStateCreateButtonStyle::fillColor(F::hovered));
        QTest::mousePress(&button, Qt::LeftButton);
        QTRY_COMPARE(style.currentScale(&button), 0.98);
        QTest::mouseRelease(&button, Qt::LeftButton);
        QTRY_COMPARE(style.currentScale(&button), 1.0);

        style.setReduceMotion(true);
        QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(10, 10));
        // The event loop does not run between this and the next check, so with reduced motion the
        // colour must change while the event is handled.
        QCoreApplication::sendEvent(&button, &leave);
        QCOMPARE(style.currentFill(&button), EmptyStateCreateButtonStyle::fillColor(F::normal)); // at once
        QTest::mousePress(&button, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(style.currentFill(&button), EmptyStateCreateButtonStyle::fillColor(F::pressed));
        // The press shows in the fill, but the scale stays put, unlike the 0.98 reached earlier
        // with motion allowed.
        QCOMPARE(style.currentScale(&button), 1.0);
        QTest::mouseRelease(&button, Qt::LeftButton);
    }

    // --- paragraph label ---

    void paragraphWrapsWordsAndBreaksOnlyOverlongRuns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("wrap");
        const int words = int(QTextOption::WrapAtWordBoundaryOrAnywhere);
        QTest::newRow("sentence") << QStringLiteral("导出独立加密备份，便于在设备丢失或更换时恢复。") << words;
        // Exactly at the limit word wrapping still holds; the last row, one character longer,
        // switches to breaking anywhere.
        QTest::newRow("run at the limit") << QString(ParagraphLabel::longestUnbrokenRun, QLatin1Char('A')) << words;
        // 100,000 characters in all, but no run longer than four: the length of a run decides, not
        // that of the text.
        QTest::newRow("long text with spaces") << QStringLiteral("word ").repeated(20000) << words;
        QTest::newRow("run over the limit")
            << QStringLiteral("名称 ") + QString(ParagraphLabel::longestUnbrokenRun + 1, QLatin1Char('A'))
            << int(QTextOption::WrapAnywhere);
    }
    void paragraphWrapsWordsAndBreaksOnlyOverlongRuns()
    {
        QFETCH(QString, text);
        QFETCH(int, wrap);
        ParagraphLabel label;
        label.setText(text);
        QCOMPARE(int(label.wrapMode()), wrap);
        // The same label gets a short text next, so a mode chosen for an overlong run must not
        // stick.
        label.setText(QStringLiteral("短"));
        QCOMPARE(label.wrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    }

    // An item name of a few hundred thousand characters without a space (a damaged import) still lays out.
    void paragraphLaysOutAnOverlongRun()
    {
        ParagraphLabel label;
        label.resize(300, 100);
        label.setText(QString(400000, QLatin1Char('A')));
        // A run left unbroken would be a single line high. Staying within 100 lines would take
        // 4,000 characters in 300 pixels, so a usual font is far above the bound.
        QVERIFY(label.heightForWidth(300) > 100 * QFontMetrics(label.font()).height());
    }

    // --- search field ---

    void searchFieldKeepsACompositionWhenTheOwnerChangesTheText()
    {
        SearchField field(QStringLiteral("搜索"), QStringLiteral("vaultSearch"), QStringLiteral("搜索项目"));
        // QLineEdit emits textEdited for user input but not for setText(), which makes it the
        // right signal to tell the two apart.
        QSignalSpy edited(&field, &QLineEdit::textEdited);
        field.setBoundText(QStringLiteral("ab"));
        QCOMPARE(field.text(), QStringLiteral("ab"));
        QCOMPARE(edited.count(), 0); // the owner's own value is not echoed back as an edit

        // Sends preedit text, which the input method displays but which is not yet part of text().
        QInputMethodEvent compose(QStringLiteral("mi"), {});
        QCoreApplication::sendEvent(&field, &compose);
        QVERIFY(field.isComposing());
        field.setBoundText(QString());
        QCOMPARE(field.text(), QStringLiteral("ab")); // not replaced mid-composition

        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("密"));
        QCoreApplication::sendEvent(&field, &commit);
        QVERIFY(!field.isComposing());
        QVERIFY(!edited.isEmpty());
        // The commit lands on the old "ab", so the empty value set during the composition was not
        // applied late either.
        QCOMPARE(edited.last().first().toString(), QStringLiteral("ab密"));

        // With the composition over, the same call that was held off above now takes effect.
        field.setBoundText(QString());
        QCOMPARE(field.text(), QString());
        QCOMPARE(field.objectName(), QStringLiteral("vaultSearch"));
        QCOMPARE(field.accessibleName(), QStringLiteral("搜索项目"));
        QVERIFY(!field.completer());
    }

    void searchFieldTextFollowsTheAppearance()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field =
            new SearchField(QStringLiteral("搜索"), QStringLiteral("vaultSearch"), QStringLiteral("搜索项目"));
        field->setBoundText(QStringLiteral("R&D"));
        layout->addWidget(field);
        window.resize(300, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        // Dark comes first because init() has set light, so both passes are real changes of mode.
        for (const QString mode : {QStringLiteral("dark"), QStringLiteral("light")}) {
            Appearance::instance().setMode(mode);
            QCoreApplication::processEvents();
            QCOMPARE(field->palette().color(QPalette::Text), qApp->palette().color(QPalette::Text));
            QCOMPARE(field->palette().color(QPalette::PlaceholderText),
                     qApp->palette().color(QPalette::PlaceholderText));
            // Following the application's palette must not bring its opaque base colour back: the
            // field stays transparent and frameless.
            QCOMPARE(field->palette().color(QPalette::Base), QColor(Qt::transparent));
            QVERIFY(!field->hasFrame());
        }
    }

    void searchFieldTakesFocusOncePerCounterValue()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* other = new QLineEdit;
        // The last two arguments are whether to take focus on first showing and the counter value
        // that counts as already handled.
        auto* field = new SearchField(QStringLiteral("搜索"), "s", "s", false, 0);
        layout->addWidget(other);
        layout->addWidget(field);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        other->setFocus();
        field->setFocusRequest(0); // the starting value asks for nothing
        // Gives a deferred focus change the time to happen, so that the check for no change means
        // something.
        QTest::qWait(20);
        // The window's own focusWidget() is used because it is right even when the window is not
        // the active one, as on a headless display.
        QCOMPARE(window.focusWidget(), other);
        field->setFocusRequest(1);
        QTRY_COMPARE(window.focusWidget(), field);
        other->setFocus();
        field->setFocusRequest(1); // same value again: focus is not stolen back
        QTest::qWait(20);
        QCOMPARE(window.focusWidget(), other);
        field->setFocusRequest(2);
        QTRY_COMPARE(window.focusWidget(), field);
    }

    void searchFieldRequestWaitsForAVisibleWindow()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* other = new QLineEdit;
        auto* field = new SearchField(QStringLiteral("搜索"), "s", "s", false, 0);
        layout->addWidget(other);
        layout->addWidget(field);
        field->setFocusRequest(1);
        QTest::qWait(20);
        // Before the window is shown the request is kept rather than dropped; once carried out, it
        // is cleared.
        QVERIFY(field->pendingFocus());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QTRY_COMPARE(window.focusWidget(), field);
        QVERIFY(!field->pendingFocus());
    }

    void searchFieldWithFocusOnAppearFocusesWhenShown()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // Being first in the tab order, this plain field would be the natural one to get focus, so
        // the search field can't win by default.
        layout->addWidget(new QLineEdit);
        auto* field = new SearchField(QStringLiteral("搜索"), "s", "s", true, 0);
        layout->addWidget(field);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QTRY_COMPARE(window.focusWidget(), field);
    }

    // --- master-password field ---

    void passwordFieldHandlesReturnOnce()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new UnlockSecureField(QStringLiteral("masterPassword"));
        auto* dflt = new QPushButton(QStringLiteral("default"));
        layout->addWidget(field);
        layout->addWidget(dflt);
        QSignalSpy submitted(field, &UnlockSecureField::submitted);
        // Must stay at zero: the field handles Return itself, and a second signal for one key
        // press could submit twice.
        QSignalSpy returnPressed(field, &QLineEdit::returnPressed);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("secret"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(submitted.count(), 1);
        QCOMPARE(returnPressed.count(), 0);
        QCOMPARE(field->text(), QStringLiteral("secret"));
        QCOMPARE(window.focusWidget(), field);
        // Key_Enter is the keypad's key and differs from Key_Return; both have to submit once.
        QTest::keyClick(field, Qt::Key_Enter);
        QCOMPARE(submitted.count(), 2);
    }

    void passwordFieldKeepsInputMethodsOff()
    {
        UnlockSecureField field(QStringLiteral("masterPassword"));
        QCOMPARE(field.echoMode(), QLineEdit::Password);
        QVERIFY(!field.testAttribute(Qt::WA_InputMethodEnabled));
        QCOMPARE(field.inputMethodQuery(Qt::ImEnabled).toBool(), false);
        QVERIFY(field.inputMethodHints() & Qt::ImhSensitiveData);
        // Disabling and enabling again must not switch input methods back on as a side effect.
        field.setEnabled(false);
        field.setEnabled(true);
        QVERIFY(!field.testAttribute(Qt::WA_InputMethodEnabled));
    }

    void passwordFieldNamesItself_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("announced");
        QTest::newRow("confirmation") << "confirmPassword" << "确认主密码";
        QTest::newRow("password") << "masterPassword" << "主密码";
        // The confirmation wording belongs to one exact identifier; another one, even containing
        // "Password", gets the general name.
        QTest::newRow("anything else") << "cloudMasterPassword" << "主密码";
    }
    void passwordFieldNamesItself()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, announced);
        UnlockSecureField field(identifier);
        QCOMPARE(field.accessibleName(), announced);
        QCOMPARE(field.objectName(), identifier);
    }

    void passwordFieldFocusCounter()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* other = new QLineEdit;
        auto* field = new UnlockSecureField(QStringLiteral("masterPassword"));
        layout->addWidget(other);
        layout->addWidget(field);
        field->setFocusRequest(1); // before the field is shown: carried out on showing
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QTRY_COMPARE(window.focusWidget(), field);

        other->setFocus();
        // A repeated, a zero and a negative value are all ignored, so a redraw by the owner with
        // old state can't pull focus away.
        field->setFocusRequest(1);
        field->setFocusRequest(0);
        field->setFocusRequest(-3);
        QTest::qWait(20);
        QCOMPARE(window.focusWidget(), other);

        field->setEnabled(false);
        // A disabled widget can't take focus, so this request stays pending, and remains so after
        // enabling. The next new value, 3, is what finally moves focus.
        field->setFocusRequest(2);
        QTest::qWait(20);
        QCOMPARE(window.focusWidget(), other);
        field->setEnabled(true); // enabling alone does not retry
        QTest::qWait(20);
        QCOMPARE(window.focusWidget(), other);
        QVERIFY(field->pendingFocus());
        field->setFocusRequest(3);
        QTRY_COMPARE(window.focusWidget(), field);
    }

    void passwordFieldTakesTheOwnersText()
    {
        UnlockSecureField field(QStringLiteral("masterPassword"));
        QSignalSpy edited(&field, &QLineEdit::textEdited);
        field.setBoundText(QStringLiteral("abc"));
        QCOMPARE(field.text(), QStringLiteral("abc"));
        field.setBoundText(QString());
        QCOMPARE(field.text(), QString());
        // Neither setting nor clearing by the owner counts as typing, so the value is not reported
        // back to the owner in a loop.
        QCOMPARE(edited.count(), 0);
    }

    // --- windows and instances ---

    void windowsOpenOncePerIdentifier()
    {
        AppWindows windows;
        int built = 0;
        // The factory runs on opening and not on each call: two opens leave the counter at 1, and
        // it reaches 2 after the window has been closed.
        windows.registerWindow(QStringLiteral("about"), [&] {
            ++built;
            return new QWidget;
        });
        QWidget* first = windows.open(QStringLiteral("about"));
        QVERIFY(first);
        QCOMPARE(windows.open(QStringLiteral("about")), first);
        QCOMPARE(built, 1);
        QVERIFY(first->isVisible());
        first->close();
        // The registry may forget a closed window only once the event loop has run, hence the
        // retry. The old pointer is not used after this.
        QTRY_VERIFY(!windows.window(QStringLiteral("about")));
        QVERIFY(windows.open(QStringLiteral("about")));
        QCOMPARE(built, 2);
        // An identifier with no factory gives null rather than an empty window.
        QVERIFY(!windows.open(QStringLiteral("nothing")));
    }

    void aSecondInstanceAsksTheFirstToShowItself()
    {
        // A private folder keeps the test apart from a running copy of the application, and it is
        // removed at the end.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("instance"));
        SingleInstance first(path);
        QVERIFY(first.claim());
        QSignalSpy activation(&first, &SingleInstance::activationRequested);

        // The second process's side runs the blocking client; the first must answer from its event loop.
        bool secondClaimed = true;
        // The lambda captures locals by reference, so the thread must have finished before this
        // function returns.
        QThread* thread = QThread::create([&] {
            SingleInstance second(path);
            secondClaimed = second.claim();
        });
        thread->start();
        // Polling keeps this thread's event loop running, so the first instance can answer. A
        // blocking wait() here would leave the client without its reply.
        QTRY_VERIFY(thread->isFinished());
        delete thread;
        QVERIFY(!secondClaimed);
        QTRY_COMPARE(activation.count(), 1);
    }

    void aStaleSocketFileDoesNotBlockTheStart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("instance"));
        // An ordinary empty file plays the leftover of an instance that ended without cleaning up.
        // Nothing listens behind it, so the claim must succeed.
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        SingleInstance instance(path);
        QVERIFY(instance.claim());
    }
};

QTEST_MAIN(Components)
#include "tst_components.moc"
