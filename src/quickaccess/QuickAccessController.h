#pragma once

#include "app/QuickAccessPort.h"
#include "quickaccess/QuickAccessFeedback.h"
#include "quickaccess/QuickAccessHotKeyRegistering.h"
#include "quickaccess/QuickAccessPanel.h"
#include "quickaccess/QuickAccessReturnAction.h"
#include "quickaccess/QuickAccessSession.h"
#include "quickaccess/QuickAccessShortcut.h"
#include "session/AppModel.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CloudAccount;
class DesktopNotification;
class FocusReturn;
class Preferences;
class QKeyEvent;
class SystemEvents;

// The waits of quick access; tests shorten them.
struct QuickAccessDurations {
    // The idle tick.
    std::chrono::milliseconds tick{15000};
    // Seconds without activity after which the tick, or showing the panel, locks the vault.
    double idleLimit = 300;
    // Seconds after a dismissal during which a new show keeps the query and selection.
    double contextLimit = 60;
    // When the hidden panel forgets its query by itself.
    std::chrono::milliseconds contextExpiry{60000};
    // How long the copy feedback stays.
    std::chrono::milliseconds feedback{1300};
};

// Outside services of quick access; each missing one is simply not used.
struct QuickAccessPorts {
    // Registers the global shortcut; nothing means the desktop's hot key (QuickAccessHotKey).
    std::shared_ptr<QuickAccessHotKeyRegistering> registrar;
    // The machine going to sleep and the login session becoming inactive.
    std::shared_ptr<SystemEvents> systemEvents;
    // The signed-in cloud account whose change suspends sync.
    std::shared_ptr<CloudAccount> cloudAccount;
    // Notes the window that is active before the panel opens over it.
    std::function<void()> rememberFocus;
    // On dismissal: with true gives the focus back to that window unless it is gone; with false forgets it.
    std::function<void(bool restore)> returnFocus;
    // The system beep; nothing means QApplication::beep.
    std::function<void()> beep;
    // Starts a sync pass; nothing means the model's VaultSyncController::syncNow.
    std::function<void(AppModel&)> syncPass;
    // Where the panel's capsule would take the keyboard (Wayland), the copy feedback is a desktop notification.
    std::shared_ptr<DesktopNotification> notification;
};

// The desktop's services: the X11 hot key (or the portal's), logind's notices, the focus return over
// _NET_ACTIVE_WINDOW, the cloud account of this machine and the desktop's notifications.
QuickAccessPorts systemQuickAccessPorts();

// The one object behind quick access: the global shortcut and its settings, the floating panel and its copy
// feedback, the panel's search session and actions, and the application's idle lock.
class QuickAccessController : public QObject, public QuickAccessPort {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(QuickAccessShortcut shortcut READ shortcut NOTIFY shortcutChanged)
    Q_PROPERTY(std::optional<QString> registrationError READ registrationError WRITE setRegistrationError NOTIFY
                   registrationErrorChanged)
    Q_PROPERTY(bool shortcutActive READ shortcutActive NOTIFY shortcutActiveChanged)
    Q_PROPERTY(bool globalShortcutsUnavailable READ globalShortcutsUnavailable NOTIFY globalShortcutsUnavailableChanged)
    Q_PROPERTY(std::optional<QString> desktopTrigger READ desktopTrigger NOTIFY desktopTriggerChanged)
    Q_PROPERTY(QuickAccessSession session READ session NOTIFY sessionChanged)
    Q_PROPERTY(QuickAccessReturnAction returnAction READ returnAction NOTIFY returnActionChanged)
    Q_PROPERTY(std::optional<QString> authenticationError READ authenticationError NOTIFY authenticationErrorChanged)
    Q_PROPERTY(qint64 focusRequest READ focusRequest NOTIFY focusRequestChanged)

public:
    static QString enabledKey() { return QStringLiteral("quickAccess.enabled"); }
    static QString shortcutKey() { return QStringLiteral("quickAccess.shortcut"); }
    static QString returnActionKey() { return QStringLiteral("quickAccess.returnAction"); }

    // The controller of the running application (the one the composition root made and registered), or
    // nothing before that. Widgets must be gone before the application object, so the process does not
    // keep it in a static.
    static QuickAccessController* shared();
    static void setShared(QuickAccessController* controller);

    explicit QuickAccessController(std::shared_ptr<Preferences> defaults, QuickAccessPorts ports = {},
                                   QuickAccessDurations durations = {}, QObject* parent = nullptr);
    ~QuickAccessController() override;

    // Published state.
    bool enabled() const { return m_enabled; }
    const QuickAccessShortcut& shortcut() const { return m_shortcut; }
    const std::optional<QString>& registrationError() const { return m_registrationError; }
    void setRegistrationError(const std::optional<QString>& error);
    bool shortcutActive() const { return m_shortcutActive; }
    // The registration error says that this session offers no way to make any shortcut global.
    bool globalShortcutsUnavailable() const { return m_globalShortcutsUnavailable; }
    // Where the desktop assigns the keys (the desktop portal) and the shortcut is registered: the trigger it
    // reports, empty while it has assigned none. Nothing elsewhere. The shortcut is active only with a trigger.
    const std::optional<QString>& desktopTrigger() const { return m_desktopTrigger; }
    const QuickAccessSession& session() const { return m_session; }
    QuickAccessReturnAction returnAction() const { return m_returnAction; }
    const std::optional<QString>& authenticationError() const { return m_authenticationError; }
    qint64 focusRequest() const { return m_focusRequest; }

    // Other state read from outside.
    QuickAccessPanel* panel() const { return m_panel; }
    bool panelVisible() const;
    QuickAccessFeedback* feedbackPanel() const { return m_feedbackPanel; }
    const std::function<void()>& openMain() const { return m_openMain; }
    AppModel* model() const { return m_model; }
    bool started() const { return m_started; }
    bool unlockInFlight() const { return m_unlockRequest.has_value(); }
    bool biometricPromptActive() const { return m_biometricPromptActive; }
    const QuickAccessDurations& durations() const { return m_durations; }

    // Start and stop; the settings.
    void start(AppModel& model, std::function<void()> openMain) override;
    void stop() override;
    QString menuTitle() const override;
    void setEnabled(bool value);
    void updateShortcut(const QuickAccessShortcut& shortcut);
    void setReturnAction(QuickAccessReturnAction action);
    void registerHotKey();
    // Releases the global combination to other clients (the shortcut recorder) and takes it back.
    void suspendHotKey(bool suspended);

    // Observers and the idle tick.
    void unlockedChanged(bool unlocked);
    void cloudAccountChanged();
    void sessionResigned();
    void housekeeping(double now);

    // Presentation of the panel.
    void toggle() override;
    void show();
    void dismiss(bool restore) override;
    void windowDidResignKey();
    void showFeedback(const QString& label, const QRect& frame);
    void hideFeedback();

    // The panel's session, keys and actions.
    ItemList results() const;
    std::optional<VaultItem> selectedItem() const;
    QString primaryActionTitle() const;
    void refreshSelection();
    void updateQuery(const QString& query);
    void select(const QUuid& id);
    void moveSelection(int step);
    void performPrimaryAction();
    void copy(const QUuid& id, bool password);
    void open(const QUuid& id);
    // True when the key was the panel's and is consumed.
    bool handleKey(QKeyEvent* event);
    void unlockWithPassword(const QString& password);
    void startBiometricUnlock();

    // The password (or account) of a live item while the vault is unlocked and not busy, when not empty.
    static std::optional<QString> quickAccessValue(const AppModel& model, const QUuid& id, bool password);

signals:
    void enabledChanged();
    void shortcutChanged();
    void registrationErrorChanged();
    void shortcutActiveChanged();
    void globalShortcutsUnavailableChanged();
    void desktopTriggerChanged();
    void sessionChanged();
    void returnActionChanged();
    void authenticationErrorChanged();
    void focusRequestChanged();
    // The panel was shown or hidden.
    void panelVisibilityChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setSession(const QuickAccessSession& session);
    void setAuthenticationError(const std::optional<QString>& error);
    void setShortcutActive(bool active);
    void requestFocus();
    void beep();
    double now() const;
    void beginUnlock(bool biometric, QCoro::Task<std::optional<QString>> operation);
    static QCoro::Task<> awaitUnlock(QPointer<QuickAccessController> self, QUuid request, bool biometric,
                                     QCoro::Task<std::optional<QString>> operation);
    void unlockFinished(const QUuid& request, const std::optional<QString>& message, bool biometric);
    void contextExpired();
    std::function<void()> toggleAction();
    // Registers the shortcut with toggle as its action; the failure, or nothing.
    std::optional<QuickAccessShortcutError> tryRegister(const QuickAccessShortcut& shortcut);
    void reportFailure(const QuickAccessShortcutError& failure);
    void setFailure(const std::optional<QString>& error, bool noGlobalShortcuts);
    void registrationLost(const QuickAccessShortcutError& failure);
    void registrationRestored();
    // After a successful registration: what the registrar reports decides whether the shortcut works.
    void registrationSucceeded();
    void desktopTriggerReported();
    void setDesktopTrigger(const std::optional<QString>& trigger);

    std::shared_ptr<Preferences> m_defaults;
    QuickAccessPorts m_ports;
    QuickAccessDurations m_durations;

    bool m_enabled = true;
    QuickAccessShortcut m_shortcut;
    std::optional<QString> m_registrationError;
    bool m_shortcutActive = false;
    bool m_globalShortcutsUnavailable = false;
    std::optional<QString> m_desktopTrigger;
    QuickAccessSession m_session;
    // The last results and what they were ranked from (the content held, so the same data means the same items):
    // one change of the session reads them several times. Dropped whenever the content changes.
    struct ResultsMemo {
        QString query;
        QList<QUuid> recentIDs;
        QList<VaultItem> items;
        QList<ItemType> types;
        ItemList found;
        // The live items of `items`, searched again (the same list) for the next query.
        ItemList live;
    };
    mutable std::optional<ResultsMemo> m_resultsMemo;
    ItemList resultsFor(const QuickAccessSession& session) const;
    QuickAccessReturnAction m_returnAction = QuickAccessReturnAction::copyPassword;
    std::optional<QString> m_authenticationError;
    qint64 m_focusRequest = 0;

    QPointer<AppModel> m_model;
    QPointer<QuickAccessPanel> m_panel;
    std::function<void()> m_openMain;
    QList<QMetaObject::Connection> m_subscriptions;
    bool m_keyMonitor = false;
    QTimer m_idleTimer;
    std::optional<QUuid> m_unlockRequest;
    bool m_biometricPromptActive = false;
    QTimer m_contextExpiry;
    QTimer m_feedbackTimer;
    QPointer<QuickAccessFeedback> m_feedbackPanel;
    bool m_feedbackNotified = false;
    bool m_started = false;
    bool m_dismissing = false;
};
