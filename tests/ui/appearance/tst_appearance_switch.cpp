// Every view drawn partly from fixed colours shows the new appearance's colours after a switch while it is shown,
// and none of the old one's.

#include "AppFixture.h"
#include "BrowserFixture.h"
#include "app/CloudSyncViews.h"
#include "app/UnlockScreen.h"
#include "app/UnlockSecureField.h"
#include "app/Palette.h"
#include "app/RestoreBackupSheet.h"
#include "app/SecretTextField.h"
#include "browser/CategoryNameEditor.h"
#include "browser/ItemEditor.h"
#include "settings/UpdateWindows.h"
#include "sync/CloudVaultTransport.h"
#include "sync/VaultSyncController.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>

namespace {

// A cloud store that holds nothing; the password sheet only needs a controller.
class EmptyTransport final : public CloudVaultTransport {
public:
    // Each override is a coroutine just through its co_return; none awaits anything, so no network
    // or timer takes part in the test.
    QCoro::Task<QString> accountIdentifier() override { co_return QStringLiteral("alice"); }
    QCoro::Task<std::optional<CloudSnapshot>> download() override { co_return std::nullopt; }
    QCoro::Task<void> upload(QByteArray, std::optional<QString>) override { co_return; }
};

// A part of a shown view and the colour it must be drawn in, in the current appearance.
struct Probe {
    QString name;
    // Becomes null if the view deletes the widget, so the visibility check can report the probe by
    // name instead of reading a dead pointer.
    QPointer<QWidget> widget;
    // A function and not a stored colour, because it is called on both sides of each switch: once
    // for the old colour and once for the new.
    std::function<QColor()> expected;
    QRect area; // within the widget; empty for all of it
    // Text may share its old colour with the new background, so only fills must lose theirs.
    bool oldColourGoes = true;
};

// A view under test: whatever it needs stays alive as long as the scene.
struct Scene {
    // A vector does not promise the order in which it destroys its elements, so they are popped
    // from the back: what was pushed last dies first. With a fixture pushed before its editor, the
    // editor goes while the model it refers to still exists.
    ~Scene()
    {
        while (!keep.empty())
            keep.pop_back(); // the views before the sessions they show
    }
    // Owners of unrelated types, in order of dependence: push a thing after whatever it refers to.
    std::vector<std::shared_ptr<void>> keep;
    // The window that is shown and waited for. It stays null when a maker gives up before setting
    // it, and the test then fails on that.
    QPointer<QWidget> window;
    QList<Probe> probes;
};

using SceneMaker = std::function<void(Scene&)>;

QColor textColor()
{
    // Read from the application palette at the time of the call, so the same function gives the
    // old colour before setMode and the new one after it.
    return qApp->palette().color(QPalette::Text);
}

QColor onAccent()
{
    // Text on an accent fill: near black in dark, white in light. These are literals, so a change
    // of the label colour in the views has to be made here too.
    return Appearance::instance().isDark() ? QColor(0x17, 0x18, 0x1E) : QColor(Qt::white);
}

// Allows a difference of 6 per channel, both ends included, for small rounding in drawing: for
// white, 249 still matches and 248 does not. Pixels that are not fully opaque match nothing.
bool near(QRgb pixel, const QColor& colour)
{
    return qAlpha(pixel) == 255 && std::abs(qRed(pixel) - colour.red()) <= 6 &&
           std::abs(qGreen(pixel) - colour.green()) <= 6 && std::abs(qBlue(pixel) - colour.blue()) <= 6;
}

// Counts matching pixels of the image itself, so on a scaled display one widget unit covers
// several of them.
int count(const QImage& image, const QColor& colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        // The cast holds just for 32-bit ARGB lines, which is the format shown() converts to. An
        // image from elsewhere must be converted first.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            n += near(line[x], colour);
    }
    return n;
}

// The widget as it is on screen, with what its window draws behind it.
QImage shown(QWidget* widget, QRect part)
{
    QWidget* window = widget->window();
    if (part.isEmpty()) part = widget->rect();
    // The part is given in the widget's coordinates and grab() wants the window's. When the widget
    // is the window itself, mapTo changes nothing.
    const QRect area(widget->mapTo(window, part.topLeft()), part.size());
    return window->grab(area).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Takes ownership of the object. The pointer loses its type in shared_ptr<void>, so the deleter
// casts back to T for the right destructor to run; the object must not be deleted elsewhere as
// well.
template <typename T> std::shared_ptr<void> keep(T* object)
{
    return std::shared_ptr<void>(object, [](void* p) { delete static_cast<T*>(p); });
}

} // namespace

// Runs one check over many views. Each data row carries a function that builds a view into a Scene
// and lists its probes; the test shows the scene's window, switches to dark and back to light, and
// after each switch grabs the probed areas and counts pixels of the new and the old colour. The
// appearance is shared by the whole process, so the test sets light before it builds a view and
// cleanup() restores it afterwards.
class AppearanceSwitch : public QObject {
    Q_OBJECT

private slots:
    // Runs after each row, failed ones too, so a row that stops while dark does not leave that to
    // the next.
    void cleanup() { Appearance::instance().setMode(QStringLiteral("light")); }

    void shownViewsTakeTheNewColours_data()
    {
        // The rows hold functions and not finished views, so a view exists just while its own row
        // runs.
        QTest::addColumn<SceneMaker>("make");

        QTest::newRow("item editor") << SceneMaker([](Scene& s) {
            auto* f = new BrowserFixture;
            s.keep.push_back(keep(f));
            VaultItem item = makeItem(QStringLiteral("邮箱账号"), ItemKind::login, QStringLiteral("user"),
                                      QStringLiteral("pw12345678"));
            f->open(contentWith({item}));
            // Without a parent widget, so the scene has to own it; it is pushed after the fixture
            // whose model it uses.
            auto* editor = new ItemEditor(*f->model, item, nullptr);
            s.keep.push_back(keep(editor));
            s.window = editor;
            for (const char* name : {"itemName", "itemUsername", "itemPassword"})
                s.probes.append({QString::fromLatin1(name),
                                 editor->findChild<QLineEdit*>(QLatin1String(name)),
                                 textColor,
                                 {},
                                 false});
        });

        QTest::newRow("discard question") << SceneMaker([](Scene& s) {
            auto* f = new BrowserFixture;
            s.keep.push_back(keep(f));
            VaultItem item = makeItem(QStringLiteral("邮箱账号"), ItemKind::login, QStringLiteral("user"));
            f->open(contentWith({item}));
            auto* editor = new ItemEditor(*f->model, item, nullptr);
            s.keep.push_back(keep(editor));
            editor->show();
            // A failed check in here leaves the lambda and not the test. The window is still unset
            // at this point, so the test's own check of it ends the run.
            QVERIFY(QTest::qWaitForWindowExposed(editor, 30000));
            // Turns "user" into "user.cn", an unsaved change, so that Escape brings up the
            // question.
            QTest::keyClicks(editor->usernameField(), QStringLiteral(".cn"));
            QTest::keyClick(editor, Qt::Key_Escape);
            QTRY_VERIFY(editor->discardAlert() && editor->discardAlert()->isVisible());
            // The question is the window under test; the editor behind it stays alive through the
            // scene.
            s.window = editor->discardAlert();
            s.probes.append({QStringLiteral("question"),
                             editor->discardAlert()->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")),
                             [] { return qApp->palette().color(QPalette::WindowText); },
                             {},
                             false});
        });

        QTest::newRow("category name") << SceneMaker([](Scene& s) {
            auto* f = new BrowserFixture;
            s.keep.push_back(keep(f));
            f->open(contentWith({}));
            auto* editor = new CategoryNameEditor(*f->model, std::nullopt);
            s.keep.push_back(keep(editor));
            s.window = editor;
            auto* field = editor->findChild<QLineEdit*>(QStringLiteral("categoryName"));
            editor->show(); // showing starts from the original name
            QVERIFY(QTest::qWaitForWindowExposed(editor, 30000));
            field->setText(QStringLiteral("日常生活"));
            s.probes.append({QStringLiteral("name field"), field, textColor, {}, false});
        });

        QTest::newRow("restore sheet") << SceneMaker([](Scene& s) {
            auto* f = new AppFixture;
            s.keep.push_back(keep(f));
            auto* host = new QWidget; // the sheet belongs to the window it is shown over
            s.keep.push_back(keep(host));
            host->resize(800, 600);
            host->show();
            auto* sheet = new RestoreBackupSheet(*f->model, host);
            s.window = sheet;
            QTest::keyClicks(sheet->passwordField(), QStringLiteral("backup password"));
            s.probes.append({QStringLiteral("confirm fill"), sheet->confirmButton(), [] { return Palette::accent(); }});
            s.probes.append({QStringLiteral("confirm label"), sheet->confirmButton(), onAccent});
        });

        QTest::newRow("cloud password sheet") << SceneMaker([](Scene& s) {
            auto* dir = new QTemporaryDir;
            // Pushed first and so removed last: the host goes, then the model, and then the folder
            // holding the model's files.
            s.keep.push_back(keep(dir));
            AppModelOptions options;
            options.storagePath = dir->filePath(QStringLiteral("vault/vault.orvessavault"));
            options.clipboard = std::make_shared<LocalClipboard>();
            options.preferences = std::make_shared<SettingsPreferences>(dir->filePath(QStringLiteral("s.ini")));
            // Has to be set before the options are moved into the model, since the sheet below
            // takes its controller from that model.
            options.makeSync = VaultSyncController::factory(std::make_shared<EmptyTransport>());
            auto* model = new AppModel(std::move(options));
            s.keep.push_back(keep(model));
            auto* host = new QWidget;
            s.keep.push_back(keep(host));
            host->resize(800, 600);
            host->show();
            auto* sheet = new CloudPasswordSheet(*VaultSyncController::of(*model), host);
            s.window = sheet;
            QTest::keyClicks(sheet->passwordField(), QStringLiteral("cloud password"));
            s.probes.append({QStringLiteral("confirm fill"), sheet->confirmButton(), [] { return Palette::accent(); }});
            s.probes.append({QStringLiteral("confirm label"), sheet->confirmButton(), onAccent});
        });

        QTest::newRow("update offer") << SceneMaker([](Scene& s) {
            auto* windows = new UpdateWindows(QStringLiteral("1.0"));
            s.keep.push_back(keep(windows));
            s.window = windows;
            UpdateItem item;
            item.version = QStringLiteral("2.0");
            item.displayVersion = QStringLiteral("2.0");
            item.notes = QStringLiteral("修复了若干问题，提升了同步速度。");
            // The answer is ignored, as the test does not press a button of the offer.
            windows->showUpdateFound(item, [](bool) {});
            auto* install = windows->findChild<QPushButton*>(QStringLiteral("installUpdate"));
            auto* notes = windows->findChild<QPlainTextEdit*>(QStringLiteral("updateNotes"));
            // The size read here fixes the probed patch: for notes of 400 by 200 it starts at 360,
            // 180 and measures 30 by 12.
            windows->show(); // laid out, for the corner below
            QVERIFY(QTest::qWaitForWindowExposed(windows, 30000));
            s.probes.append({QStringLiteral("install fill"), install, [] { return Palette::accent(); }});
            s.probes.append({QStringLiteral("install label"), install, onAccent});
            // A corner the short text does not reach.
            s.probes.append({QStringLiteral("notes surface"), notes, [] { return Palette::secondarySurface(); },
                             QRect(notes->width() - 40, notes->height() - 20, 30, 12)});
            // The same widget again, now as a whole: the patch above proves the surface, this
            // probe the text.
            s.probes.append({QStringLiteral("notes text"), notes, textColor, {}, false});
        });

        QTest::newRow("update download") << SceneMaker([](Scene& s) {
            auto* windows = new UpdateWindows(QStringLiteral("1.0"));
            s.keep.push_back(keep(windows));
            s.window = windows;
            // At 40 of 100 the bar is partly filled, so both the chunk and the track have pixels
            // to find. At 0 or 100 one of them would be missing.
            windows->showDownloadProgress(40, 100, [] {});
            auto* progress = windows->findChild<QProgressBar*>(QStringLiteral("updateProgress"));
            s.probes.append({QStringLiteral("progress chunk"), progress, [] { return Palette::accent(); }});
            s.probes.append({QStringLiteral("progress track"), progress, [] { return Palette::secondarySurface(); }});
        });

        QTest::newRow("unlock screen") << SceneMaker([](Scene& s) {
            auto* f = new AppFixture;
            s.keep.push_back(keep(f));
            auto* screen = new UnlockScreen(*f->model);
            s.keep.push_back(keep(screen));
            s.window = screen;
            screen->resize(900, 700);
            // An empty field would have no dots to probe.
            QTest::keyClicks(screen->passwordField(), QStringLiteral("master password"));
            s.probes.append({QStringLiteral("password dots"), screen->passwordField(), textColor, {}, false});
        });
    }

    void shownViewsTakeTheNewColours()
    {
        QFETCH(SceneMaker, make);
        Appearance::instance().setMode(QStringLiteral("light"));
        // Local, so the views are gone before cleanup() switches the appearance, also when a check
        // returns early.
        Scene scene;
        make(scene);
        QVERIFY(scene.window);
        // Changes nothing for views their maker has already shown.
        scene.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(scene.window, 30000));
        for (const Probe& probe : std::as_const(scene.probes))
            QVERIFY2(probe.widget && probe.widget->isVisible(), qPrintable(probe.name));

        // Both directions matter: the second pass shows that the view also drops what the dark
        // pass gave it.
        for (const QString mode : {QStringLiteral("dark"), QStringLiteral("light")}) {
            QList<QColor> before;
            // Collected before the switch, because expected() knows just the current appearance.
            for (const Probe& probe : std::as_const(scene.probes))
                before.append(probe.expected());
            Appearance::instance().setMode(mode);
            // Handles the events the switch has queued, so the grab below shows the view after it
            // has reacted.
            QCoreApplication::processEvents();
            for (qsizetype i = 0; i < scene.probes.size(); ++i) {
                const Probe& probe = scene.probes.at(i);
                const QColor now = probe.expected();
                // Guards the probe itself: with one colour for both appearances, a view that
                // ignored the switch would pass.
                QVERIFY2(now != before.at(i), qPrintable(probe.name + QStringLiteral(": the same in both")));
                const QImage image = shown(probe.widget, probe.area);
                const QString what = probe.name + QLatin1Char(' ') + mode;
                // One matching pixel is enough, since text and dots cover little of their area.
                QVERIFY2(count(image, now) > 0, qPrintable(what + QStringLiteral(": the new colour is missing")));
                // For fills a single pixel left in the old colour fails the row.
                QVERIFY2(!probe.oldColourGoes || count(image, before.at(i)) == 0,
                         qPrintable(what + QStringLiteral(": the old colour stays")));
            }
        }
    }
};

QTEST_MAIN(AppearanceSwitch)
#include "tst_appearance_switch.moc"
