#pragma once

#include "app/AppWindows.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

class AppModel;
class QuickAccessPort;
class QAction;
class QMenu;
class QMenuBar;
class RootView;
class TrayPresence;

// The application: owns the session for the life of the process, its three windows ("main", "settings",
// "about"), the menu commands and the tray menu. Closing the last window does not quit; without a tray icon
// it locks the vault, since nothing on screen would show that it is open.
class OrvessaApplication : public QObject {
    Q_OBJECT
public:
    explicit OrvessaApplication(std::unique_ptr<AppModel> model, QObject* parent = nullptr);
    ~OrvessaApplication() override;

    // Builds the window "settings" (the settings window lives in a library above this one); without one the
    // window does not open.
    using WindowFactory = std::function<QWidget*(AppModel& model)>;
    static void setSettingsWindowFactory(WindowFactory factory);

    AppModel& model() { return *m_model; }
    AppWindows& windows() { return m_windows; }

    // Opens the main window and shows the tray icon.
    void start();
    // The menu commands by title ("新建项目", "查找项目", ...), for the menus and for tests.
    QAction* command(const QString& title) const;
    QMenu* trayMenu() const { return m_trayMenu; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    // A click on the tray icon: the menu at the pointer, or on Wayland (no pointer position) the vault window;
    // the tray's context menu is the menu there.
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    QAction* trayAction(int index) const;
    RootView* rootView() const;

    // Actions of the menus.
    void post(const QString& name);
    void openVault();
    void openSettings();
    void openAbout();
    void lockVault();
    // Ends the process; an editor with unsaved changes asks first whether to discard them.
    void quit();
    void toggleQuickAccess();
    void checkForUpdates();
    // A second launch or a click on the application's launcher.
    void reopen();

    // The software update, supplied from outside: whether a check may start now, and the check itself. Until
    // set, the two update items stay disabled; refreshUpdateCommands follows a change of the first.
    void setUpdateCommands(std::function<bool()> canCheck, std::function<void()> check);
    void refreshUpdateCommands() { refreshEnabled(); }
    // The update guards: a check only while the vault is idle and not syncing, a relaunch only then and while
    // no window has a sheet open.
    bool updateMayProceed() const;
    bool updateMayRelaunch() const;
    // The About window's content; until set, the window does not open.
    void setAboutContent(std::function<QWidget*()> factory) { m_aboutContent = std::move(factory); }
    // Quick access, started with the main window and stopped on quit; without it its items stay disabled.
    void setQuickAccess(QuickAccessPort* quickAccess);
    QuickAccessPort* quickAccess() const { return m_quickAccess; }
    // Re-reads the enabled states and the quick-access title of the menus.
    void refreshEnabled();

    // Fills a menu bar with the commands; every window that shows the menus uses it.
    void populateMenuBar(QMenuBar* bar);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Commands whose shortcuts work in every window of the application, not only the vault window.
    static QStringList applicationWideCommands();
    void buildCommands();
    void buildTray();
    void lockWhenNothingShows();
    QWidget* buildMainWindow();
    QWidget* buildSettingsWindow();
    QWidget* buildAboutWindow();

    std::unique_ptr<AppModel> m_model;
    AppWindows m_windows;
    QHash<QString, QAction*> m_commands;
    QList<QAction*> m_commandOrder;
    QMenu* m_trayMenu = nullptr;
    QList<QAction*> m_trayActions;
    QSystemTrayIcon* m_tray = nullptr;
    std::function<bool()> m_canCheckForUpdates;
    std::function<void()> m_checkForUpdates;
    std::function<QWidget*()> m_aboutContent;
    TrayPresence* m_trayPresence = nullptr;
    QuickAccessPort* m_quickAccess = nullptr;
};
