// The application with its real windows under an X server and the openbox window manager, driven by xdotool: the
// sidebar opens the settings, a backup is exported, a Chrome export is imported through the preview, the vault is
// locked and unlocked again and the imported items are there. The file dialogs are the real ones, typed into.
#include "AppFixture.h"
#include "WindowManager.h"

#include "app/OrvessaApplication.h"
#include "app/RootView.h"
#include "browser/EditorSheets.h"
#include "browser/VaultSidebar.h"
#include "browser/VaultView.h"
#include "settings/SettingsWindowRoot.h"
#include "settings/SettingsView.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QThreadPool>

namespace {

std::optional<QString> run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool xdo(const QStringList& args)
{
    return run(QStringLiteral("xdotool"), args).has_value();
}

// A real pointer click in the middle of a widget, once the window manager has placed its window.
bool click(QWidget* widget)
{
    if (!widget || !widget->isVisible()) return false;
    if (!WindowManager::waitUntilPlaced(widget->window()->windowHandle())) return false;
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    return xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())}) && xdo({"click", "1"});
}

bool focus(QWidget* window)
{
    const bool ok = xdo({"windowactivate", "--sync", QString::number(window->winId())});
    return ok && QTest::qWaitFor([window] { return window->isActiveWindow(); }, 10000);
}

// Whether a text field of this window has the keyboard.
bool typingInto(QWidget* window)
{
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return window->isActiveWindow() && field && field->window() == window;
}

// The file dialog shown over the settings window, once it is on screen and has the keyboard.
QFileDialog* openDialog(QWidget* settings)
{
    for (QFileDialog* dialog : settings->findChildren<QFileDialog*>()) {
        if (dialog->isVisible() && dialog->isActiveWindow()) return dialog;
    }
    return nullptr;
}

// Replaces the dialog's file name with a path and accepts it, by keyboard.
bool typePath(QFileDialog* dialog, const QString& path)
{
    if (!QTest::qWaitFor([dialog] { return typingInto(dialog); }, 10000)) return false;
    return xdo({"key", "--clearmodifiers", "ctrl+a"}) && xdo({"type", "--delay", "10", path}) &&
           xdo({"key", "--clearmodifiers", "Return"});
}

// Brings a widget into the visible part of the settings form.
bool reveal(SettingsView* view, QWidget* widget)
{
    view->scrollArea()->ensureWidgetVisible(widget, 20, 60);
    return QTest::qWaitFor([widget] { return widget->visibleRegion().contains(widget->rect().center()); }, 10000);
}

} // namespace

class SettingsEndToEnd : public QObject {
    Q_OBJECT

    QProcess m_windowManager;

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
        QVERIFY(xdo({"version"}));
        m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY(m_windowManager.waitForStarted(10000));
        QVERIFY(WindowManager::waitUntilManaging());
    }

    void cleanupTestCase()
    {
        QThreadPool::globalInstance()->waitForDone();
        m_windowManager.terminate();
        if (!m_windowManager.waitForFinished(5000)) m_windowManager.kill();
    }

    void exportImportLockUnlock()
    {
        AppFixture f;
        QVERIFY(f.createVault(kPassword));
        QVERIFY(f.unlock(kPassword));
        const QString exported = f.dir.filePath(QStringLiteral("exported-backup.orvessavault"));
        const QString chrome = QStringLiteral(ORVESSA_FIXTURES "/import/chrome_passwords.csv");
        AppModel* model = f.model.get();
        OrvessaApplication app(std::move(f.model));
        VaultView::setSheets(EditorSheets::all());
        RootView::setVaultViewFactory([&app](AppModel& session) -> QWidget* {
            return new VaultView(session, [&app](const QString& id) { app.windows().open(id); });
        });
        OrvessaApplication::setSettingsWindowFactory(
            [](AppModel& session) -> QWidget* { return new SettingsWindowRoot(session); });
        app.start();
        QWidget* main = app.windows().window(QStringLiteral("main"));
        QVERIFY(main && QTest::qWaitForWindowExposed(main, 30000));
        QVERIFY(focus(main));

        // The sidebar's footer opens the settings window.
        auto* vault = main->findChild<VaultView*>();
        QVERIFY(vault);
        QVERIFY(click(vault->sidebar()->settingsButton()));
        QTRY_VERIFY_WITH_TIMEOUT(app.windows().window(QStringLiteral("settings")), 10000);
        auto* settings = qobject_cast<SettingsWindowRoot*>(app.windows().window(QStringLiteral("settings")));
        QVERIFY(settings && QTest::qWaitForWindowExposed(settings, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(settings->isActiveWindow(), 10000);
        SettingsView* view = settings->settingsView();
        QVERIFY(view);

        // Export: the save dialog proposes the dated name; the test types a path of its own.
        QVERIFY(reveal(view, view->exportButton()));
        QVERIFY(click(view->exportButton()));
        QFileDialog* save = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((save = openDialog(settings)) != nullptr, 10000);
        QVERIFY(save->selectedFiles().value(0).endsWith(view->exportFileName()));
        QVERIFY(typePath(save, exported));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(exported), 10000);
        QFile vaultFile(model->disk().url());
        QVERIFY(vaultFile.open(QIODevice::ReadOnly));
        QFile backup(exported);
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QCOMPARE(backup.readAll(), vaultFile.readAll());

        // Import a Chrome export through the instructions and the preview.
        view->setMigrationSource(MigrationSource::chrome);
        QVERIFY(reveal(view, view->importButton()));
        QVERIFY(click(view->importButton()));
        QTRY_VERIFY(view->migrationSheet() && view->migrationSheet()->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(view->migrationSheet(), 30000));
        QVERIFY(click(view->migrationSheet()->chooseButton()));
        QFileDialog* open = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((open = openDialog(settings)) != nullptr, 10000);
        QCOMPARE(open->nameFilters(), QStringList{QStringLiteral("CSV 文件 (*.csv *.CSV)")});
        QVERIFY(typePath(open, chrome));
        QTRY_VERIFY_WITH_TIMEOUT(view->previewSheet() && view->previewSheet()->isVisible(), 30000);
        QVERIFY(QTest::qWaitForWindowExposed(view->previewSheet(), 30000));
        QCOMPARE(view->previewSheet()->confirmButton()->text(), QStringLiteral("确认导入 6 个项目"));
        QVERIFY(click(view->previewSheet()->confirmButton()));
        QTRY_VERIFY(!view->previewSheet()->isVisible());
        QCOMPARE(model->content().items.size(), 6);

        // Lock from the main window with its shortcut: the settings window closes.
        QVERIFY(focus(main));
        QVERIFY(xdo({"key", "--clearmodifiers", "ctrl+shift+l"}));
        QTRY_VERIFY_WITH_TIMEOUT(!model->unlocked(), 10000);
        QTRY_VERIFY(!app.windows().window(QStringLiteral("settings")));

        // Unlock by typing the password; the imported items are there.
        QVERIFY(focus(main));
        QTRY_VERIFY_WITH_TIMEOUT(typingInto(main), 10000);
        QVERIFY(xdo({"type", "--delay", "20", kPassword}));
        QVERIFY(xdo({"key", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(model->unlocked(), 60000);
        QCOMPARE(model->content().items.size(), 6);
        QStringList names;
        for (const VaultItem& item : model->content().items)
            names.append(item.name);
        QVERIFY(names.contains(QStringLiteral("京东")));
        QVERIFY(names.contains(QStringLiteral("taobao.com")));

        OrvessaApplication::setSettingsWindowFactory({});
        RootView::setVaultViewFactory({});
    }
};

QTEST_MAIN(SettingsEndToEnd)
#include "tst_settings_endtoend.moc"
