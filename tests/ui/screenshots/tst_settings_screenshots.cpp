// Renders the settings window (every part of the form by scrolling), its sheets, the alert and the privacy policy in
// light and dark under a real X server into <build>/screenshots/settings-*.png, for people to look at; checks that
// each picture was made and is not blank.
#include "AppFixture.h"
#include "ScreenshotKit.h"

#include "app/Palette.h"
#include "app/SecretTextField.h"
#include "app/Typography.h"
#include "settings/SettingsWindowRoot.h"
#include "settings/SettingsView.h"
#include "sync/CloudVaultTransport.h"
#include "sync/VaultSyncController.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultDisk.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QThreadPool>

namespace {

using ScreenshotKit::compose;
using ScreenshotKit::mode;

// A cloud store that is never reached while sync stays off.
class IdleTransport final : public CloudVaultTransport {
public:
    // The three coroutines finish at once with neutral answers: a fixed account, nothing to
    // download, and an upload that drops its data.
    QCoro::Task<QString> accountIdentifier() override { co_return QStringLiteral("me"); }
    QCoro::Task<std::optional<CloudSnapshot>> download() override { co_return std::nullopt; }
    QCoro::Task<void> upload(QByteArray, std::optional<QString>) override { co_return; }
};

// A settings window on an unlocked vault, ready for pictures once the constructor returns. The
// order of the members matters: they are destroyed in reverse, so the window goes before the model
// it refers to, and the directory with the files goes after both.
struct Scene {
    QTemporaryDir dir;
    std::shared_ptr<FakeBiometricClient> biometrics = std::make_shared<FakeBiometricClient>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<SettingsWindowRoot> root;
    // Replies for the file chooser, taken from the front. A test appends one before the click that
    // will ask for it.
    QList<FileChoice> answers;

    Scene()
    {
        biometrics->name = QStringLiteral("生物识别");
        // Set before the model is built, so that the model finds biometrics unavailable from the
        // start.
        biometrics->available = false;
        AppModelOptions options;
        options.storagePath = dir.filePath(QStringLiteral("vault/vault.orvessavault"));
        options.clipboard = std::make_shared<LocalClipboard>();
        options.preferences = std::make_shared<SettingsPreferences>(dir.filePath(QStringLiteral("settings.ini")));
        options.biometrics = biometrics;
        options.makeSync = VaultSyncController::factory(std::make_shared<IdleTransport>());
        model = std::make_unique<AppModel>(std::move(options));
        const QByteArray salt(32, '\x42');
        // Deriving a key is slow, so it is done once per process and shared by later scenes. That
        // works because password, salt and iteration count are the same each time; with a salt
        // that varied, the stored key would no longer fit.
        static const QByteArray key = VaultCrypto::deriveKey(kPassword, salt, VaultCrypto::defaultIterations);
        openSealedVault(*model, dir.filePath(QStringLiteral("vault/vault.orvessavault")), key, salt,
                        AppModel::startingContent());
        root = std::make_unique<SettingsWindowRoot>(*model);
        // The lambda keeps a pointer to this scene, so the scene must stay where it was built for
        // as long as the window exists.
        root->settingsView()->setFileChooser(
            [this](QWidget*, const FileRequest&, std::function<void(FileChoice)> done) {
                // takeFirst on an empty list is not allowed, so a request that no test prepared
                // for gets an empty choice instead.
                done(answers.isEmpty() ? FileChoice{} : answers.takeFirst());
            });
        root->show();
        (void)QTest::qWaitForWindowExposed(root.get(), 30000);
        (void)ScreenshotKit::settle();
    }
    SettingsView* view() const { return root->settingsView(); }
    // Writes a file into the scene's directory for a chooser reply. The QFile is destroyed on
    // return, which flushes and closes it, so the caller gets the path of a finished file. The
    // path is returned even if opening failed.
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
        return path;
    }
};

} // namespace

class SettingsScreenshots : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(ScreenshotKit::prepareApplication()); }
    // Data on initTestCase is global in Qt Test: each test function in the class runs once per
    // mode, without a _data function of its own.
    void initTestCase_data() { ScreenshotKit::addModeRows(); }
    // Runs before each test function and each row, so the mode is in place when the test builds
    // its scene.
    void init() { ScreenshotKit::applyGlobalMode(); }
    void cleanupTestCase()
    {
        Appearance::instance().setMode(QStringLiteral("light"));
        QThreadPool::globalInstance()->waitForDone();
    }

    void formScrolledThroughEverySection()
    {
        Scene scene;
        QScrollArea* scroll = scene.view()->scrollArea();
        QScrollBar* bar = scroll->verticalScrollBar();
        // Without a scroll range the loop below would stop after one picture and show nothing
        // about scrolling.
        QVERIFY(bar->maximum() > 0);
        int page = 0;
        // Each step is 60 pixels shorter than the viewport, so neighbouring pictures overlap and a
        // row cut at one edge is whole in the next. With a viewport of 500 and a maximum of 900, y
        // runs 0, 440, 880, 1320 and the bar stands at 0, 440, 880, 900: four pictures.
        for (int y = 0;; y += scroll->viewport()->height() - 60) {
            bar->setValue(std::min(y, bar->maximum()));
            QVERIFY(ScreenshotKit::settle());
            QVERIFY(ScreenshotKit::saveVaried(compose(scene.root.get(), nullptr),
                                              QStringLiteral("settings-form-%1-%2").arg(page++).arg(mode())));
            // Tested after the picture is saved, so that the very end of the form is included.
            // Testing it in the loop condition would lose the last page.
            if (y >= bar->maximum()) break;
        }
        QVERIFY(page >= 2);
    }

    // One scene serves the whole series. Each sheet is closed before the next step, because the
    // settings window is drawn beneath it in every picture and must be free for the next click.
    void sheets()
    {
        Scene scene;
        SettingsView* v = scene.view();

        v->setMigrationSource(MigrationSource::applePasswords);
        v->importButton()->click();
        QVERIFY(v->migrationSheet()->isVisible());
        QVERIFY(ScreenshotKit::saveVaried(compose(scene.root.get(), v->migrationSheet()),
                                          "settings-sheet-migration-" + mode()));
        v->migrationSheet()->reject();

        v->setMigrationSource(MigrationSource::chrome);
        // The reply is queued before the buttons are clicked, since the chooser takes it during
        // the click. The fixture is copied into the scene's directory, so the application works on
        // the copy.
        scene.answers.append(
            FileChoice{scene.file(QStringLiteral("chrome.csv"),
                                  [] {
                                      QFile f(QStringLiteral(ORVESSA_FIXTURES "/import/chrome_passwords.csv"));
                                      f.open(QIODevice::ReadOnly);
                                      return f.readAll();
                                  }()),
                       std::nullopt});
        v->importButton()->click();
        v->migrationSheet()->chooseButton()->click();
        // Reading the file and preparing the preview may go on after the click, and the sheet
        // pointer can be null until then.
        QTRY_VERIFY_WITH_TIMEOUT(v->previewSheet() && v->previewSheet()->isVisible(), 30000);
        QVERIFY(ScreenshotKit::settle());
        QVERIFY(ScreenshotKit::saveVaried(compose(scene.root.get(), v->previewSheet()),
                                          "settings-sheet-preview-" + mode()));
        v->cancelPreview();

        scene.answers.append(FileChoice{scene.file(QStringLiteral("backup.orvessavault"),
                                                   makeBackup(QStringLiteral("backup password"), QStringLiteral("x"))),
                                        std::nullopt});
        v->restoreButton()->click();
        QVERIFY(v->restoreSheet()->isVisible());
        QTest::keyClicks(v->restoreSheet()->passwordField(), QStringLiteral("wrong one"));
        v->restoreSheet()->confirmButton()->click();
        // Waits for the error itself, not just for the end of the work, so the picture is certain
        // to be taken after the wrong password was refused.
        QTRY_VERIFY_WITH_TIMEOUT(v->restoreSheet()->error().has_value(), 60000);
        QTest::keyClicks(v->restoreSheet()->passwordField(), QStringLiteral("typed"));
        QVERIFY(ScreenshotKit::saveVaried(compose(scene.root.get(), v->restoreSheet()),
                                          "settings-sheet-restore-" + mode()));
        v->cancelRestore();

        v->privacyButton()->click();
        QVERIFY(v->privacyPolicy()->isVisible());
        QVERIFY(ScreenshotKit::saveVaried(compose(scene.root.get(), v->privacyPolicy()),
                                          "settings-privacy-policy-" + mode()));
        // The scroll bar limits the value to its maximum, so a number far too large lands at the
        // end however long the text is.
        v->privacyPolicy()->scrollArea()->verticalScrollBar()->setValue(10000);
        QVERIFY(ScreenshotKit::saveVaried(compose(scene.root.get(), v->privacyPolicy()),
                                          "settings-privacy-policy-end-" + mode()));
        v->privacyPolicy()->accept();

        // A plain text file is no backup, so this restore has to end in the error alert instead of
        // the password sheet.
        scene.answers.append(FileChoice{scene.file(QStringLiteral("note.txt"), "不是备份"), std::nullopt});
        v->restoreButton()->click();
        QTRY_VERIFY(v->errorAlert() && v->errorAlert()->isVisible());
        QVERIFY(ScreenshotKit::saveVaried(compose(scene.root.get(), v->errorAlert()), "settings-alert-" + mode()));
        v->errorAlert()->accept();

        v->copyFeedbackButton()->click();
        QVERIFY(ScreenshotKit::settle());
        // The notice is part of the settings window itself, so no second window is passed to be
        // drawn on top.
        QVERIFY(ScreenshotKit::saveVaried(compose(scene.root.get(), nullptr), "settings-notice-" + mode()));
    }

    void lockedPlaceholder()
    {
        Scene scene;
        scene.model->lock(true);
        // Locking may have hidden the window. Showing it again covers that case and changes
        // nothing if it is still visible.
        scene.root->show();
        QVERIFY(ScreenshotKit::settle());
        QVERIFY(ScreenshotKit::saveVaried(compose(scene.root.get(), nullptr), "settings-locked-" + mode()));
    }
};

QTEST_MAIN(SettingsScreenshots)
#include "tst_settings_screenshots.moc"
