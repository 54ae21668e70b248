// Renders the shell's screens in light and dark under a real X server into <build>/screenshots/*.png,
// for people to look at; checks that each picture was made and that Chinese text has a font.
#include "AppFixture.h"
#include "ScreenshotKit.h"

#include "app/BrandMark.h"
#include "app/CardModifier.h"
#include "app/CloudSyncViews.h"
#include "sync/CouchVaultTransport.h"
#include "sync/VaultSyncController.h"
#include "app/CopyAction.h"
#include "app/EmptyStateCreateButtonStyle.h"
#include "app/ItemAvatar.h"
#include "app/SearchField.h"
#include "app/UnlockScreen.h"
#include "app/UnlockSecureField.h"
#include "app/Palette.h"
#include "app/RestoreBackupSheet.h"
#include "app/RootView.h"
#include "app/SecretField.h"
#include "app/SecretTextField.h"
#include "app/Typography.h"
#include "app/UnlockView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QRawFont>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

using ScreenshotKit::compose;
using ScreenshotKit::distinctColours;
using ScreenshotKit::save;

// The window takes the model by reference, so the model has to outlive it. In screens() the
// fixture is declared before the window and is therefore destroyed after it.
struct Window {
    QMainWindow main;
    RootView* root;
    explicit Window(AppModel& model)
    {
        // A raw pointer is enough here: setCentralWidget on the next line gives ownership to the
        // main window, which deletes the root view together with itself.
        root = new RootView(model);
        main.setCentralWidget(root);
        main.setWindowTitle(QStringLiteral("密码库"));
        main.resize(1120, 760);
        main.show();
        (void)QTest::qWaitForWindowExposed(&main, 30000);
        (void)ScreenshotKit::settle();
    }
    UnlockScreen* screen() const { return root->unlockView()->screen(); }
};

} // namespace

class Screenshots : public QObject {
    Q_OBJECT

private slots:
    // Pool threads that derived keys end here, so their per-thread crypto state is released.
    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(); }

    // A failed check in initTestCase makes Qt Test skip the test functions, so no pictures are
    // taken with an application that was not set up.
    void initTestCase() { QVERIFY(ScreenshotKit::prepareApplication()); }

    // Asks the interface font for each character in turn and names the first one it lacks. A QChar
    // is one UTF-16 unit, which is a whole character for the Chinese text used here. A character
    // above U+FFFF would be split into two halves and could not be tested this way.
    void chineseTextHasAFont()
    {
        const QFont font = Typography::system(14);
        const QFontMetrics metrics(font);
        for (QChar c : QStringLiteral("创建你的密码库主密码恢复知道了"))
            QVERIFY2(metrics.inFontUcs4(c.unicode()), qPrintable(QString(c)));
        // The loop above asks about whatever font the system typography resolves to, which can be
        // a substitute. This asks separately that the expected family is installed.
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC")));
    }

    // Emoji in names and notes are drawn from the colour emoji font, not as empty boxes.
    void emojiHaveAFont()
    {
        // Checked first because a QFont with an unknown family name is quietly replaced by another
        // font, and the checks below would then be about the wrong one.
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")));
        // A QRawFont stands for a single physical font without fallback, so the answer about the
        // character is about this font alone.
        const QRawFont emoji = QRawFont::fromFont(QFont(QStringLiteral("Noto Color Emoji")));
        QVERIFY(emoji.isValid());
        QVERIFY(emoji.supportsCharacter(char32_t(0x1F600)));
    }

    // Qt Test finds this function by the _data suffix and runs screens() once for each row it
    // adds.
    void screens_data() { ScreenshotKit::addModeRows(); }
    void screens()
    {
        QFETCH(QString, mode);
        // The appearance is one object shared by the whole process. It is set before the first
        // widget is built, so that no window starts in the mode of the previous row.
        Appearance::instance().setMode(mode);

        {
            // Each block has its own fixture and window, and the braces destroy them before the
            // next block starts. No vault is made here, which is what brings up the create screen.
            AppFixture f;
            Window w(*f.model);
            QVERIFY(save(compose(&w.main, nullptr), "create-" + mode));
            // A window that failed to draw would be one flat colour or close to it. More than 20
            // colours means that text and controls were really painted.
            QVERIFY(distinctColours(w.main.grab().toImage()) > 20);

            f.model->showNotice(QStringLiteral("已复制密码，30 秒后清除本次复制内容"));
            QVERIFY(ScreenshotKit::settle());
            QVERIFY(save(compose(&w.main, nullptr), "notice-" + mode));
            f.model->setError(QStringLiteral("两次输入的主密码不一致。"));
            // The alert does not have to exist as soon as the error is set, so this polls while
            // the event loop runs. The pointer is tested first because it can still be null.
            QTRY_VERIFY(w.root->errorAlert() && w.root->errorAlert()->isVisible());
            QVERIFY(ScreenshotKit::settle());
            QVERIFY(save(compose(&w.main, w.root->errorAlert()), "alert-" + mode));
            // Closed before the next message is set: an alert still on screen would satisfy the
            // next wait by itself, and the picture could show the old text.
            QTest::mouseClick(w.root->errorAlert()->buttons().first(), Qt::LeftButton);
            // A message with markup shows as typed; the icon keeps to its size, the text gets the width.
            f.model->setError(QStringLiteral("同步服务器返回：<a href=\"https://example.com/login\">请重新登录</a>，"
                                             "<b>凭据已过期</b>。请检查网络或稍后再试。"));
            QTRY_VERIFY(w.root->errorAlert() && w.root->errorAlert()->isVisible());
            QVERIFY(ScreenshotKit::settle());
            QVERIFY(save(compose(&w.main, w.root->errorAlert()), "alert-markup-" + mode));
            QTest::mouseClick(w.root->errorAlert()->buttons().first(), Qt::LeftButton);
        }
        {
            AppFixture f;
            // The vault has to exist before the window is built, so that the root view opens with
            // the unlock screen instead of the create screen.
            QVERIFY(f.createVault(kPassword));
            Window w(*f.model);
            w.screen()->passwordField()->setFocus();
            QTest::keyClicks(w.screen()->passwordField(), QStringLiteral("abcdefgh"));
            QVERIFY(ScreenshotKit::settle());
            QVERIFY(save(compose(&w.main, nullptr), "unlock-" + mode));

            QTest::mouseClick(w.screen()->primaryButton(), Qt::LeftButton);
            // mouseClick delivers its events before it returns, so the model must already be busy
            // here. If it were not, the next picture would show an idle screen.
            QVERIFY(f.model->busy());
            // A short fixed pause lets the busy look be painted while the unlock attempt is still
            // running.
            QTest::qWait(200);
            QVERIFY(save(compose(&w.main, nullptr), "busy-" + mode));
            // The wait is long because deriving a key from a password is slow on purpose, and a
            // loaded machine makes it slower still.
            QTRY_VERIFY_WITH_TIMEOUT(!f.model->busy(), 60000);
            // An alert left open by the attempt would lie over the restore sheet, so it is closed
            // if there is one.
            if (w.root->errorAlert()) QTest::mouseClick(w.root->errorAlert()->buttons().first(), Qt::LeftButton);

            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("备份.orvessavault"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(makeBackup(QStringLiteral("backup password 1"), QStringLiteral("邮箱")));
            // Closing flushes the buffered bytes. The application opens the same path by itself
            // and could otherwise read a file that is cut short.
            file.close();
            // Stands in for the file dialog, which a test could not operate. It answers with the
            // path before it returns, so the sheet can be checked right after the click without
            // waiting.
            w.root->unlockView()->setFileChooser([path](QWidget*, std::function<void(BackupChoice)> done) {
                done(BackupChoice{path, std::nullopt});
            });
            QTest::mouseClick(w.screen()->restoreButton(), Qt::LeftButton);
            RestoreBackupSheet* sheet = w.root->unlockView()->restoreSheet();
            QVERIFY(sheet && sheet->isVisible());
            // The backup was sealed with "backup password 1", so this attempt fails and leaves the
            // sheet open for the picture.
            QTest::keyClicks(sheet->passwordField(), QStringLiteral("wrong"));
            QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!f.model->busy(), 60000);
            // Typed after the failed attempt has ended, so that the picture shows the sheet with a
            // password being entered again.
            QTest::keyClicks(sheet->passwordField(), QStringLiteral("backup"));
            // Without a window manager the sheet may or may not have become the active window by now.
            sheet->activateWindow();
            // Focus and selection are drawn differently in an inactive window, so without this
            // wait the picture could change from run to run.
            QTRY_VERIFY(sheet->isActiveWindow());
            QVERIFY(ScreenshotKit::settle());
            QVERIFY(save(compose(&w.main, sheet), "restore-sheet-" + mode));
        }
        {
            AppFixture f;
            // Shows single components side by side without the root view. The fixture is there for
            // the model that the secret fields and copy buttons take by reference, so it is
            // declared before the gallery.
            QWidget gallery;
            gallery.setAutoFillBackground(true);
            auto* column = new QVBoxLayout(&gallery);
            column->setContentsMargins(24, 24, 24, 24);
            column->setSpacing(16);
            auto* avatars = new QHBoxLayout;
            avatars->addWidget(new BrandMark(42));
            // The samples mix Chinese, Latin and combined names over four kinds of item. The last
            // name is empty, a case in which the avatar has no first character to work with.
            const QList<std::pair<QString, ItemKind>> samples{
                {"邮箱", ItemKind::login},   {"Apple 账号", ItemKind::login}, {"家里 Wi-Fi", ItemKind::wifi},
                {"GitHub", ItemKind::api}, {"体检记录", ItemKind::note},     {"微信", ItemKind::login},
                {"", ItemKind::login}};
            for (const auto& [name, kind] : samples) {
                VaultItem item;
                item.name = name;
                item.kind = kind;
                avatars->addWidget(new ItemAvatar(item, 40));
            }
            avatars->addStretch(1);
            // The row of avatars gets its parent here. Adding the layout to the column also makes
            // the gallery the parent, and so the owner, of the widgets in it.
            column->addLayout(avatars);
            auto* search = new SearchField(QStringLiteral("搜索名称、账号、网址或分类"), "search", "搜索");
            search->setFixedWidth(320);
            column->addWidget(search);
            auto* card = new QWidget;
            card->setAutoFillBackground(true);
            auto* cardLayout = new QVBoxLayout(card);
            // The three rows cover an ordinary value, a password built with the last argument set,
            // and an empty value.
            cardLayout->addWidget(new SecretField(*f.model, QStringLiteral("账号"), QStringLiteral("me@example.com"), false));
            cardLayout->addWidget(new SecretField(*f.model, QStringLiteral("密码"), QStringLiteral("p@ss w0rd"), true));
            cardLayout->addWidget(new SecretField(*f.model, QStringLiteral("网址"), QString(), false));
            column->addWidget(card);
            auto* buttons = new QHBoxLayout;
            buttons->addWidget(new CopyAction(*f.model, "x", QStringLiteral("密码"), QStringLiteral("复制密码"), "doc.on.doc", "copy", false));
            buttons->addWidget(new CopyAction(*f.model, "x", QStringLiteral("账号"), std::nullopt, "doc.on.doc", "copy2", true));
            auto* create = new QPushButton(QStringLiteral("新建项目"));
            auto* style = new EmptyStateCreateButtonStyle;
            // QWidget::setStyle does not take ownership of the style. With the button as its
            // parent, the style is deleted along with it.
            style->setParent(create);
            create->setStyle(style);
            buttons->addWidget(create);
            buttons->addStretch(1);
            column->addLayout(buttons);
            gallery.resize(640, 460);
            gallery.show();
            QVERIFY(QTest::qWaitForWindowExposed(&gallery, 30000));
            QVERIFY(ScreenshotKit::settle());
            QVERIFY(save(gallery.grab().toImage(), "components-" + mode));
        }
        {
            // The sync section of the settings, on a session whose cloud is this process's memory.
            QTemporaryDir dir;
            // Vault and preferences lie in the temporary directory, so the test does not touch the
            // user's own data. The directory is declared before the model and is removed after the
            // model is gone.
            AppModelOptions options;
            options.storagePath = dir.filePath(QStringLiteral("vault/vault.orvessavault"));
            options.clipboard = std::make_shared<LocalClipboard>();
            options.preferences = std::make_shared<SettingsPreferences>(dir.filePath(QStringLiteral("s.ini")));
            options.makeSync = VaultSyncController::factory(std::make_shared<CouchVaultTransport>());
            AppModel model(std::move(options));
            VaultSyncController* sync = VaultSyncController::of(model);
            // The controller belongs to the model and is looked up from it. The pointer is checked
            // here because the settings widget below is built from the dereferenced pointer.
            QVERIFY(sync);
            QWidget page;
            page.setAutoFillBackground(true);
            auto* layout = new QVBoxLayout(&page);
            layout->setContentsMargins(28, 28, 28, 28);
            auto* card = new QWidget;
            auto* cardLayout = new QVBoxLayout(card);
            cardLayout->setContentsMargins(18, 16, 18, 16);
            cardLayout->addWidget(new CloudSyncSettings(*sync));
            CardModifier::apply(card);
            layout->addWidget(card);
            layout->addStretch(1);
            page.resize(600, 300);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page, 30000));
            QVERIFY(ScreenshotKit::settle());
            QVERIFY(save(page.grab().toImage(), "sync-settings-" + mode));
        }
        // The mode outlives this function, so it is put back to light. Each row still sets its own
        // mode at the start and does not rely on this.
        Appearance::instance().setMode(QStringLiteral("light"));
    }
};

QTEST_MAIN(Screenshots)
#include "tst_screenshots.moc"
