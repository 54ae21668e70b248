// Renders the settings window (every part of the form by scrolling), its sheets, the alert and the privacy policy in
// light and dark under a real X server into <build>/screenshots/settings-*.png, for people to look at; checks that
// each picture was made and is not blank.
#include "AppFixture.h"

#include "app/Palette.h"
#include "app/SecretTextField.h"
#include "app/Typography.h"
#include "settings/MacSettingsWindowRoot.h"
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

QString outputDir()
{
    QString dir = qEnvironmentVariable("ORVESSA_SCREENSHOT_DIR");
    if (dir.isEmpty()) dir = QDir::current().filePath(QStringLiteral("screenshots"));
    QDir().mkpath(dir);
    return dir;
}

// The window with a sheet drawn over its top centre.
QImage compose(QWidget* window, QWidget* sheet)
{
    QImage image = window->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!sheet) return image;
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(0, 0, 0, 40));
    const QImage dialog = sheet->grab().toImage();
    const QSize size = dialog.size() / dialog.devicePixelRatio();
    const QPoint at((window->width() - size.width()) / 2, 28);
    for (int i = 12; i > 0; i -= 2) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 10));
        painter.drawRoundedRect(QRect(at, size).adjusted(-i, -i + 6, i, i + 6), 10 + i, 10 + i);
    }
    painter.drawImage(QRect(at, size), dialog);
    return image;
}

int distinctColours(const QImage& image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

bool save(const QImage& image, const QString& name)
{
    const QString path = QDir(outputDir()).filePath(name + QStringLiteral(".png"));
    return distinctColours(image) > 20 && image.save(path) && QFileInfo(path).size() > 1000;
}

// A cloud store that is never reached while sync stays off.
class IdleTransport final : public CloudVaultTransport {
public:
    QCoro::Task<QString> accountIdentifier() override { co_return QStringLiteral("me"); }
    QCoro::Task<std::optional<CloudSnapshot>> download() override { co_return std::nullopt; }
    QCoro::Task<void> upload(QByteArray, std::optional<QString>) override { co_return; }
};

struct Scene {
    QTemporaryDir dir;
    std::shared_ptr<FakeBiometricClient> biometrics = std::make_shared<FakeBiometricClient>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MacSettingsWindowRoot> root;
    QList<FileChoice> answers;

    Scene()
    {
        biometrics->name = QStringLiteral("生物识别");
        biometrics->available = false;
        AppModelOptions options;
        options.storagePath = dir.filePath(QStringLiteral("vault/vault.orvessavault"));
        options.clipboard = std::make_shared<LocalClipboard>();
        options.preferences = std::make_shared<SettingsPreferences>(dir.filePath(QStringLiteral("settings.ini")));
        options.biometrics = biometrics;
        options.makeSync = VaultSyncController::factory(std::make_shared<IdleTransport>());
        model = std::make_unique<AppModel>(std::move(options));
        const QByteArray salt(32, '\x42');
        static const QByteArray key = VaultCrypto::deriveKey(kPassword, salt, VaultCrypto::defaultIterations);
        const VaultContent content = AppModel::startingContent();
        const QByteArray bytes =
            VaultCrypto::seal(content, key, QUuid::createUuid(), VaultCrypto::defaultIterations, salt);
        VaultDisk(dir.filePath(QStringLiteral("vault/vault.orvessavault"))).write(bytes, false);
        model->adoptVault(key, VaultCrypto::decodeEnvelope(bytes), content);
        root = std::make_unique<MacSettingsWindowRoot>(*model);
        root->settingsView()->setFileChooser(
            [this](QWidget*, const FileRequest&, std::function<void(FileChoice)> done) {
                done(answers.isEmpty() ? FileChoice{} : answers.takeFirst());
            });
        root->show();
        (void)QTest::qWaitForWindowExposed(root.get());
        QTest::qWait(100);
    }
    SettingsView* view() const { return root->settingsView(); }
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
        return path;
    }
};

QString mode()
{
    return Appearance::instance().isDark() ? QStringLiteral("dark") : QStringLiteral("light");
}

} // namespace

class SettingsScreenshots : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QApplication::setFont(Typography::system(13));
        // A steady text cursor: a blinking one makes the pictures differ from run to run.
        QApplication::setCursorFlashTime(0);
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    }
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
        QVERIFY(bar->maximum() > 0);
        int page = 0;
        for (int y = 0;; y += scroll->viewport()->height() - 60) {
            bar->setValue(std::min(y, bar->maximum()));
            QTest::qWait(30);
            QVERIFY(save(compose(scene.root.get(), nullptr),
                         QStringLiteral("settings-form-%1-%2").arg(page++).arg(mode())));
            if (y >= bar->maximum()) break;
        }
        QVERIFY(page >= 2);
    }

    void sheets()
    {
        Scene scene;
        SettingsView* v = scene.view();

        v->setMigrationSource(MigrationSource::applePasswords);
        v->importButton()->click();
        QVERIFY(v->migrationSheet()->isVisible());
        QVERIFY(save(compose(scene.root.get(), v->migrationSheet()), "settings-sheet-migration-" + mode()));
        v->migrationSheet()->reject();

        v->setMigrationSource(MigrationSource::chrome);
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
        QTRY_VERIFY_WITH_TIMEOUT(v->previewSheet() && v->previewSheet()->isVisible(), 30000);
        QTest::qWait(100); // the page behind settles once the migration sheet has gone
        QVERIFY(save(compose(scene.root.get(), v->previewSheet()), "settings-sheet-preview-" + mode()));
        v->cancelPreview();

        scene.answers.append(FileChoice{scene.file(QStringLiteral("backup.orvessavault"),
                                                   makeBackup(QStringLiteral("backup password"), QStringLiteral("x"))),
                                        std::nullopt});
        v->restoreButton()->click();
        QVERIFY(v->restoreSheet()->isVisible());
        QTest::keyClicks(v->restoreSheet()->passwordField(), QStringLiteral("wrong one"));
        v->restoreSheet()->confirmButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(v->restoreSheet()->error().has_value(), 60000);
        QTest::keyClicks(v->restoreSheet()->passwordField(), QStringLiteral("typed"));
        QVERIFY(save(compose(scene.root.get(), v->restoreSheet()), "settings-sheet-restore-" + mode()));
        v->cancelRestore();

        v->privacyButton()->click();
        QVERIFY(v->privacyPolicy()->isVisible());
        QVERIFY(save(compose(scene.root.get(), v->privacyPolicy()), "settings-privacy-policy-" + mode()));
        v->privacyPolicy()->scrollArea()->verticalScrollBar()->setValue(10000);
        QVERIFY(save(compose(scene.root.get(), v->privacyPolicy()), "settings-privacy-policy-end-" + mode()));
        v->privacyPolicy()->accept();

        scene.answers.append(FileChoice{scene.file(QStringLiteral("note.txt"), "不是备份"), std::nullopt});
        v->restoreButton()->click();
        QTRY_VERIFY(v->errorAlert() && v->errorAlert()->isVisible());
        QVERIFY(save(compose(scene.root.get(), v->errorAlert()), "settings-alert-" + mode()));
        v->errorAlert()->accept();

        v->copyFeedbackButton()->click();
        QTest::qWait(50);
        QVERIFY(save(compose(scene.root.get(), nullptr), "settings-notice-" + mode()));
    }

    void lockedPlaceholder()
    {
        Scene scene;
        scene.model->lock(true);
        scene.root->show();
        QTest::qWait(50);
        QVERIFY(save(compose(scene.root.get(), nullptr), "settings-locked-" + mode()));
    }
};

QTEST_MAIN(SettingsScreenshots)
#include "tst_settings_screenshots.moc"
