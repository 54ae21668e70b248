/*
 * Ties the vault model, the windows, the menu commands and the tray icon together for the life of
 * the process. The constructor builds the commands and then the tray before its first
 * refreshEnabled(), which uses both unchecked. start() opens the main window and starts quick
 * access if setQuickAccess() has supplied it by then. A command works on the model or a window
 * directly, or posts a notification for others to act on. The vault locks on command, or once
 * neither a tray icon nor a window shows.
 */
#include "app/OrvessaApplication.h"

#include "app/ActionText.h"
#include "app/AppNotificationCenter.h"
#include "app/Palette.h"
#include "app/QuickAccessPort.h"
#include "app/RootView.h"
#include "app/TrayIcon.h"
#include "app/TrayPresence.h"
#include "app/TrayStatus.h"
#include "app/Typography.h"
#include "app/UnsavedChanges.h"
#include "app/WindowPlacement.h"
#include "session/AppModel.h"
#include "sync/VaultSyncController.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A static inside a function is built on first use, so the factory can be set before an
// application object exists.
OrvessaApplication::WindowFactory& settingsWindowFactory()
{
    static OrvessaApplication::WindowFactory factory;
    return factory;
}

} // namespace

void OrvessaApplication::setSettingsWindowFactory(WindowFactory factory)
{
    settingsWindowFactory() = std::move(factory);
}

OrvessaApplication::OrvessaApplication(std::unique_ptr<AppModel> model, QObject* parent)
    : QObject(parent)
    , m_model(std::move(model))
{
    // The tray keeps the program reachable with no window open, so closing the last window must
    // not end it; quit() does that.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) app->setQuitOnLastWindowClosed(false);
    m_windows.registerWindow(QStringLiteral("main"), [this] { return buildMainWindow(); });
    m_windows.registerWindow(QStringLiteral("settings"), [this] { return buildSettingsWindow(); });
    m_windows.registerWindow(QStringLiteral("about"), [this] { return buildAboutWindow(); });
    Appearance::instance().usePreferences(&m_model->preferences());
    Appearance::instance().followDesktop(QDBusConnection::sessionBus());
    buildCommands();
    buildTray();
    for (auto signal : {&AppModel::unlockedChanged, &AppModel::selectedChanged, &AppModel::contentChanged}) {
        connect(m_model.get(), signal, this, &OrvessaApplication::refreshEnabled);
    }
    // A closed window is deleted later; look once it is gone.
    connect(&m_windows, &AppWindows::opened, this, [this](const QString&, QWidget* window) {
        connect(window, &QObject::destroyed, this,
                [this] { QTimer::singleShot(0, this, &OrvessaApplication::lockWhenNothingShows); });
    });
    connect(&TrayStatus::instance(), &TrayStatus::shownChanged, this, &OrvessaApplication::lockWhenNothingShows);
    refreshEnabled();
    // On the application object the filter sees the events of every widget, which is how
    // eventFilter() reaches keys typed into dialogs and text fields.
    qApp->installEventFilter(this);
}

OrvessaApplication::~OrvessaApplication()
{
    // Removed first, so that the events sent while the windows close no longer reach
    // eventFilter().
    qApp->removeEventFilter(this);
    // Appearance is shared and outlives this object, so it must let go of the preferences before
    // the model that owns them is destroyed.
    Appearance::instance().usePreferences(nullptr);
    // The windows were built on the model, so they close while it still exists.
    m_windows.closeAll();
    // The menu has no parent, and the tray icon does not take ownership of its context menu.
    delete m_trayMenu;
}

void OrvessaApplication::setQuickAccess(QuickAccessPort* quickAccess)
{
    m_quickAccess = quickAccess;
    if (quickAccess) {
        // Reads the member at quitting time instead of capturing the pointer, so a port that has
        // been reset to null by then is not called.
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_quickAccess) m_quickAccess->stop();
        });
    }
    // The tray entry takes both its enabled state and its title from the port.
    refreshEnabled();
}

void OrvessaApplication::start()
{
    m_windows.open(QStringLiteral("main"));
    // Shown once a tray host is there, also one that starts later.
    if (m_tray && !m_trayPresence) m_trayPresence = new TrayPresence(m_tray, this);
    if (m_quickAccess) m_quickAccess->start(*m_model, [this] { m_windows.open(QStringLiteral("main")); });
}

QAction* OrvessaApplication::command(const QString& title) const
{
    // Null for an unknown title. The Chinese title is the key, including the "…" in some of them,
    // and most callers use the result unchecked, so a renamed command must be renamed at each
    // lookup and in applicationWideCommands().
    return m_commands.value(title);
}

QAction* OrvessaApplication::trayAction(int index) const
{
    // The index counts the separator: 3 is the update check, 4 the separator and 5 the lock entry.
    // An index out of range gives null.
    return m_trayActions.value(index);
}

// Null while the main window is not there.
RootView* OrvessaApplication::rootView() const
{
    QWidget* main = m_windows.window(QStringLiteral("main"));
    return main ? main->findChild<RootView*>() : nullptr;
}

void OrvessaApplication::buildCommands()
{
    auto add = [this](const QString& title, const QKeySequence& shortcut, auto slot) {
        auto* action = new QAction(ActionText::literal(title), this);
        // The object name and the map key keep the plain title; only the visible text goes through
        // ActionText::literal().
        action->setObjectName(title);
        if (!shortcut.isEmpty()) {
            action->setShortcut(shortcut);
            action->setToolTip(title + QStringLiteral(" (") + shortcut.toString(QKeySequence::NativeText) +
                               QStringLiteral(")"));
        }
        connect(action, &QAction::triggered, this, slot);
        m_commands.insert(title, action);
        m_commandOrder.append(action);
        return action;
    };
    add(QStringLiteral("关于Orvessa"), {}, [this] { m_windows.open(QStringLiteral("about")); });
    add(QStringLiteral("检查更新…"), {}, [this] { checkForUpdates(); });
    add(QStringLiteral("新建项目"), QKeySequence(Qt::CTRL | Qt::Key_N),
        [this] { post(AppNotificationCenter::newItem()); });
    add(QStringLiteral("设置…"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
        [this] { m_windows.open(QStringLiteral("settings")); });
    add(QStringLiteral("快速取用"), {}, [this] { toggleQuickAccess(); });
    add(QStringLiteral("查找项目"), QKeySequence(Qt::CTRL | Qt::Key_K),
        [this] { post(AppNotificationCenter::focusSearch()); });
    add(QStringLiteral("编辑项目"), QKeySequence(Qt::CTRL | Qt::Key_E),
        [this] { post(AppNotificationCenter::editItem()); });
    add(QStringLiteral("锁定密码库"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), [this] { lockVault(); });
    add(QStringLiteral("退出Orvessa"), QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { quit(); });
    // The vault's commands act on the vault window; the application's own work from every window of it.
    for (QAction* action : std::as_const(m_commandOrder))
        action->setShortcutContext(Qt::WindowShortcut);
    for (const QString& title : applicationWideCommands())
        command(title)->setShortcutContext(Qt::ApplicationShortcut);
    // A shortcut works only once its action has been added to a widget. The main window gets all
    // the commands through its menu bar, but the about window has none, so the application-wide
    // ones are added to each window as it opens.
    connect(&m_windows, &AppWindows::opened, this, [this](const QString&, QWidget* window) {
        for (const QString& title : applicationWideCommands())
            window->addAction(command(title));
    });
}

QStringList OrvessaApplication::applicationWideCommands()
{
    return {QStringLiteral("关于Orvessa"), QStringLiteral("设置…"), QStringLiteral("快速取用"),
            QStringLiteral("锁定密码库"), QStringLiteral("退出Orvessa")};
}

// The menus hold the same QAction objects as m_commands, so refreshEnabled() updates them without
// knowing the menus. The tray entries are separate actions and have to be switched on and off as
// well.
void OrvessaApplication::populateMenuBar(QMenuBar* bar)
{
    QMenu* app = bar->addMenu(QStringLiteral("Orvessa"));
    app->addAction(command(QStringLiteral("关于Orvessa")));
    app->addAction(command(QStringLiteral("检查更新…")));
    app->addSeparator();
    app->addAction(command(QStringLiteral("设置…")));
    app->addSeparator();
    app->addAction(command(QStringLiteral("退出Orvessa")));
    QMenu* file = bar->addMenu(QStringLiteral("文件"));
    file->addAction(command(QStringLiteral("新建项目")));
    QMenu* vault = bar->addMenu(QStringLiteral("密码库"));
    vault->addAction(command(QStringLiteral("快速取用")));
    vault->addAction(command(QStringLiteral("查找项目")));
    vault->addAction(command(QStringLiteral("编辑项目")));
    vault->addSeparator();
    vault->addAction(command(QStringLiteral("锁定密码库")));
}

void OrvessaApplication::buildTray()
{
    m_trayMenu = new QMenu;
    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    auto add = [this](const QString& title, auto slot) {
        QAction* action = m_trayMenu->addAction(ActionText::literal(title));
        action->setObjectName(title);
        connect(action, &QAction::triggered, this, slot);
        m_trayActions.append(action);
        return action;
    };
    add(QStringLiteral("快速取用"), [this] { toggleQuickAccess(); });
    add(QStringLiteral("打开密码库"), [this] { openVault(); });
    add(QStringLiteral("设置与备份…"), [this] { openSettings(); });
    add(QStringLiteral("检查更新…"), [this] { checkForUpdates(); });
    // Kept in the list so that positions match the menu; refreshEnabled() counts on the lock entry
    // being number 5.
    m_trayActions.append(m_trayMenu->addSeparator());
    add(QStringLiteral("锁定密码库"), [this] { lockVault(); });
    add(QStringLiteral("退出Orvessa"), [this] { quit(); });

    m_tray = new QSystemTrayIcon(this);
    m_tray->setIcon(TrayIcon::badgeIcon());
    m_tray->setToolTip(QStringLiteral("Orvessa"));
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, &OrvessaApplication::trayActivated);
}

void OrvessaApplication::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Only a plain click is handled here; the context menu was handed to the tray icon in
    // buildTray().
    if (reason != QSystemTrayIcon::Trigger) return;
    // A Wayland client knows no pointer position to open the menu at (it would open as a plain window in the
    // middle of the screen); the tray's own context menu carries it there, and a click opens the vault.
    if (WindowPlacement::pointerPositionKnown()) {
        m_trayMenu->popup(QCursor::pos());
        return;
    }
    // A compositor gives the keyboard to a newly mapped window, but raises one already on screen only for an
    // activation token, which a click in the desktop's panel does not hand to us: map it anew.
    QWidget* main = m_windows.window(QStringLiteral("main"));
    // A window that is already active is left alone. Hiding does not lock the vault, because
    // lockWhenNothingShows() runs after a window is destroyed or the tray changes, not on a hide.
    if (main && main->isVisible() && !main->isActiveWindow()) main->hide();
    openVault();
}

void OrvessaApplication::lockWhenNothingShows()
{
    // While the tray icon shows, the user can still reach the program, so the vault may stay
    // unlocked without a window.
    if (TrayStatus::instance().shown() || !m_model->unlocked()) return;
    // Only these three windows keep the vault open. A new kind of window that should do so must be
    // listed here too.
    for (const QString& id : {QStringLiteral("main"), QStringLiteral("settings"), QStringLiteral("about")}) {
        const QWidget* window = m_windows.window(id);
        if (window && window->isVisible()) return;
    }
    // A password copied just before closing stays for the rest of its 30 seconds, to be pasted elsewhere.
    m_model->lock(false);
}

void OrvessaApplication::refreshEnabled()
{
    const bool unlocked = m_model->unlocked();
    const bool quickAccessAvailable = m_quickAccess != nullptr;
    // Without an update function the command stays disabled. The function is asked only when this
    // method runs, so a change in its answer shows after the next refresh.
    const bool canCheckForUpdates = m_canCheckForUpdates && m_canCheckForUpdates();
    command(QStringLiteral("新建项目"))->setEnabled(unlocked);
    command(QStringLiteral("设置…"))->setEnabled(unlocked);
    command(QStringLiteral("查找项目"))->setEnabled(unlocked);
    // Editing depends on a selected item, not just on an unlocked vault.
    command(QStringLiteral("编辑项目"))->setEnabled(m_model->selectedItem().has_value());
    command(QStringLiteral("锁定密码库"))->setEnabled(unlocked);
    command(QStringLiteral("快速取用"))->setEnabled(quickAccessAvailable);
    command(QStringLiteral("检查更新…"))->setEnabled(canCheckForUpdates);
    // Positions follow the order in buildTray(), so moving an entry there means changing the
    // numbers here. Entries 1 and 6, open and quit, are not touched and stay enabled.
    m_trayActions[0]->setEnabled(quickAccessAvailable);
    m_trayActions[0]->setText(
        ActionText::literal(m_quickAccess ? m_quickAccess->menuTitle() : QStringLiteral("快速取用")));
    m_trayActions[2]->setEnabled(unlocked);
    m_trayActions[3]->setEnabled(canCheckForUpdates);
    m_trayActions[5]->setEnabled(unlocked);
}

bool OrvessaApplication::eventFilter(QObject* watched, QEvent* event)
{
    // Text fields claim some Ctrl combinations for editing (Ctrl+K deletes to the end of the line, Ctrl+E
    // moves to it); in the main window the menu commands come first while they are enabled.
    // In a window that no shortcut reaches (a sheet or an alert that blocks its parent), locking and quitting
    // still work.
    if (event->type() == QEvent::KeyPress && qobject_cast<QWidget*>(watched)) {
        // Where the shortcut does work, Qt consumes the key before any KeyPress is sent, so the
        // action does not fire twice.
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (const QString& title : {QStringLiteral("锁定密码库"), QStringLiteral("退出Orvessa")}) {
            QAction* action = command(title);
            if (action && action->isEnabled() && action->shortcut() == pressed) {
                action->trigger();
                // The key is used up here and does not reach the widget.
                return true;
            }
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* main = m_windows.window(QStringLiteral("main"));
        // Other windows are left out, so their text fields keep these keys for editing.
        if (widget && main && widget->window() == main) {
            const QKeySequence pressed(key->keyCombination());
            for (QAction* action : std::as_const(m_commandOrder)) {
                if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed) {
                    // Qt first offers a shortcut key to the focused widget, which can accept it as
                    // plain typing. Ignoring the event and stopping it here keeps the field from
                    // doing so, and the shortcut fires. With the vault locked the find command is
                    // disabled, so Ctrl+K goes to the field as usual.
                    event->ignore();
                    return true;
                }
            }
        }
    }
    return false;
}

// New, find and edit go out as notifications, so this class needs no knowledge of the views that
// carry them out.
void OrvessaApplication::post(const QString& name)
{
    AppNotificationCenter::instance().post(name);
}

void OrvessaApplication::openVault()
{
    if (m_quickAccess) m_quickAccess->dismiss(false);
    m_windows.open(QStringLiteral("main"));
}

void OrvessaApplication::openSettings()
{
    // The menu command opens the settings directly and relies on being disabled while the vault is
    // locked; this check covers calls that do not come from an enabled entry.
    if (!m_model->unlocked()) return;
    m_windows.open(QStringLiteral("settings"));
}

void OrvessaApplication::openAbout()
{
    m_windows.open(QStringLiteral("about"));
}

void OrvessaApplication::lockVault()
{
    // An explicit lock passes true, unlike lockWhenNothingShows(), which passes false to leave a
    // just copied password in place.
    m_model->lock(true);
}

// Runs in rounds: each obstacle gets a callback that calls quit() again, and all checks start
// afresh. With a save running and edits in two windows, the first call waits, the second asks one
// window, the third asks the other and the fourth ends the program. This needs a discard to leave
// the window hidden or without unsaved changes, or it would be asked again.
void OrvessaApplication::quit()
{
    // A save that runs now ends first, so the vault file is whole when the process goes; its sheet has closed by
    // the next turn of the event loop when it succeeded, and only edits still unsaved then are asked about.
    if (m_model->writing()) {
        // The callback may come after this object is gone; the QPointer is null then and nothing
        // happens.
        QPointer<OrvessaApplication> self(this);
        m_model->afterWriting([self] {
            if (self) QTimer::singleShot(0, self, [self] { self->quit(); });
        });
        return;
    }
    // Edits not saved yet are not dropped unasked: a window that holds some asks first, and quitting goes on once
    // the user has discarded them.
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        // Windows that do not also derive from UnsavedChanges give null and are skipped.
        auto* unsaved = dynamic_cast<UnsavedChanges*>(window);
        if (!unsaved || !window->isVisible() || !unsaved->hasUnsavedChanges()) continue;
        QPointer<OrvessaApplication> self(this);
        unsaved->askToDiscard([self] {
            if (self) self->quit();
        });
        // One window is asked at a time; the callback's next round finds the others.
        return;
    }
    QCoreApplication::quit();
}

void OrvessaApplication::toggleQuickAccess()
{
    if (m_quickAccess) m_quickAccess->toggle();
}

void OrvessaApplication::checkForUpdates()
{
    if (m_checkForUpdates) m_checkForUpdates();
}

// Either function may be empty: refreshEnabled() and checkForUpdates() test them before calling.
void OrvessaApplication::setUpdateCommands(std::function<bool()> canCheck, std::function<void()> check)
{
    m_canCheckForUpdates = std::move(canCheck);
    m_checkForUpdates = std::move(check);
    refreshEnabled();
}

bool OrvessaApplication::updateMayProceed() const
{
    const VaultSyncController* sync = VaultSyncController::of(*m_model);
    // A model without a sync controller counts as not syncing.
    return !m_model->busy() && !(sync && sync->running());
}

bool OrvessaApplication::updateMayRelaunch() const
{
    if (!updateMayProceed()) return false;
    // A sheet here is a visible window-modal dialog; an application-modal alert counts as well.
    const auto windows = QApplication::topLevelWidgets();
    for (const QWidget* window : windows) {
        // A modal dialog that exists but is hidden does not block the relaunch.
        if (window->isVisible() && window->windowModality() != Qt::NonModal) return false;
    }
    return true;
}

void OrvessaApplication::reopen()
{
    openVault();
}

QWidget* OrvessaApplication::buildMainWindow()
{
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("main"));
    window->setWindowTitle(QStringLiteral("密码库"));
    window->setWindowIcon(TrayIcon::icon(Palette::brandPurple()));
    populateMenuBar(window->menuBar());
    auto* root = new RootView(*m_model);
    // The window takes ownership of the view, and rootView() finds it later among the window's
    // children.
    window->setCentralWidget(root);
    window->setMinimumSize(1080, 680);
    window->resize(1380, 820);
    return window;
}

QWidget* OrvessaApplication::buildSettingsWindow()
{
    // Null until setSettingsWindowFactory() has been called with a factory.
    if (!settingsWindowFactory()) return nullptr;
    return settingsWindowFactory()(*m_model);
}

QWidget* OrvessaApplication::buildAboutWindow()
{
    if (!m_aboutContent) return nullptr;
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("about"));
    window->setWindowTitle(QStringLiteral("关于Orvessa"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* content = m_aboutContent();
    layout->addWidget(content);
    // The size is taken once, before the layout has run, so the content must arrive with its final
    // size and must not be null. With zero margins the window matches it exactly.
    window->setFixedSize(content->size());
    return window;
}
