/*
 * Keeps the global shortcut registered, stores the quick-access settings and ties the controller
 * to one model between start and stop. Each registration attempt goes through tryRegister and ends
 * in registrationSucceeded or reportFailure, and the registrar's later notices feed the same
 * state. Published values change through small setters that compare before they signal. Locking
 * the vault clears the session and the remembered results. A periodic tick locks an idle vault and
 * otherwise starts a sync pass.
 */
#include "quickaccess/QuickAccessController.h"

#include "platform/CloudAccount.h"
#include "platform/SystemEvents.h"
#include "quickaccess/QuickAccessShortcutError.h"
#include "session/AppModel.h"
#include "session/Preferences.h"
#include "sync/VaultSyncController.h"

#include <QApplication>
#include <QJsonDocument>

namespace {
// Doesn't own the controller, and turns null by itself when the controller is destroyed.
QPointer<QuickAccessController> g_shared;
}

QuickAccessController* QuickAccessController::shared()
{
    return g_shared;
}

void QuickAccessController::setShared(QuickAccessController* controller)
{
    g_shared = controller;
}

QuickAccessController::QuickAccessController(std::shared_ptr<Preferences> defaults, QuickAccessPorts ports,
                                             QuickAccessDurations durations, QObject* parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_ports(std::move(ports))
    , m_durations(durations)
    , m_shortcut(QuickAccessShortcut::defaultShortcut())
{
    m_enabled = m_defaults->boolValue(enabledKey()).value_or(true);
    if (const std::optional<QString> stored = m_defaults->stringValue(shortcutKey())) {
        // A stored shortcut replaces the default only if it can be decoded and is valid. Otherwise
        // the default stays in force and the preference is left as it was.
        if (std::optional<QuickAccessShortcut> decoded = QuickAccessShortcut::fromJson(stored->toUtf8());
            decoded && decoded->isValid()) {
            m_shortcut = *decoded;
        }
    }
    m_returnAction =
        QuickAccessReturnActions::fromRawValue(m_defaults->stringValue(returnActionKey()).value_or(QString()));

    if (m_ports.registrar) {
        // The registrar is shared and may outlive this controller, and its callbacks are not taken
        // back, so each one checks a weak pointer first.
        QPointer<QuickAccessController> self(this);
        m_ports.registrar->onLost = [self](const QuickAccessShortcutError& failure) {
            if (self) self->registrationLost(failure);
        };
        m_ports.registrar->onRestored = [self] {
            if (self) self->registrationRestored();
        };
        m_ports.registrar->onDesktopTriggerChanged = [self] {
            if (self) self->desktopTriggerReported();
        };
    }

    // The timers are only configured here. The idle timer doesn't run until start.
    m_idleTimer.setInterval(m_durations.tick);
    // A coarse timer may be off by about 5 percent, roughly 0.75 seconds on the default 15-second
    // tick, which doesn't matter for an idle limit in minutes.
    m_idleTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { housekeeping(now()); });
    m_contextExpiry.setSingleShot(true);
    m_contextExpiry.setInterval(m_durations.contextExpiry);
    connect(&m_contextExpiry, &QTimer::timeout, this, &QuickAccessController::contextExpired);
    m_feedbackTimer.setSingleShot(true);
    m_feedbackTimer.setInterval(m_durations.feedback);
    connect(&m_feedbackTimer, &QTimer::timeout, this, &QuickAccessController::hideFeedback);
}

QuickAccessController::~QuickAccessController()
{
    // stop deletes the panel as well, but m_panel is a QPointer and is null by then, so the delete
    // below does nothing. The feedback panel is only hidden by stop and is deleted here.
    if (m_started) stop();
    delete m_panel;
    delete m_feedbackPanel;
}

// ---- published state

void QuickAccessController::setRegistrationError(const std::optional<QString>& error)
{
    setFailure(error, false);
}

void QuickAccessController::reportFailure(const QuickAccessShortcutError& failure)
{
    setFailure(failure.message(), failure.noGlobalShortcuts());
}

void QuickAccessController::setFailure(const std::optional<QString>& error, bool noGlobalShortcuts)
{
    // The flag can't be set without an error, so clearing the error clears it too.
    noGlobalShortcuts = noGlobalShortcuts && error.has_value();
    const bool unavailableChanged = m_globalShortcutsUnavailable != noGlobalShortcuts;
    const bool errorChanged = m_registrationError != error;
    // Both fields are stored before either signal goes out, so a listener that reads the two
    // together gets a matching pair.
    m_globalShortcutsUnavailable = noGlobalShortcuts;
    m_registrationError = error;
    if (unavailableChanged) emit globalShortcutsUnavailableChanged();
    if (errorChanged) emit registrationErrorChanged();
}

void QuickAccessController::setSession(const QuickAccessSession& session)
{
    if (m_session == session) return;
    m_session = session;
    emit sessionChanged();
}

void QuickAccessController::setAuthenticationError(const std::optional<QString>& error)
{
    if (m_authenticationError == error) return;
    m_authenticationError = error;
    emit authenticationErrorChanged();
}

void QuickAccessController::setShortcutActive(bool active)
{
    if (m_shortcutActive == active) return;
    m_shortcutActive = active;
    emit shortcutActiveChanged();
}

void QuickAccessController::requestFocus()
{
    // A counter rather than a flag, so that every request is a change, even when the one before it
    // was never acted on.
    ++m_focusRequest;
    emit focusRequestChanged();
}

void QuickAccessController::beep()
{
    if (m_ports.beep)
        m_ports.beep();
    else
        QApplication::beep();
}

double QuickAccessController::now() const
{
    // housekeeping subtracts the model's lastActivity from this time, so the model's own clock is
    // used whenever there is a model.
    return m_model ? m_model->clock().now() : SystemClock::shared().now();
}

std::function<void()> QuickAccessController::toggleAction()
{
    // The registrar keeps this action and may call it after the controller is gone, when it does
    // nothing.
    QPointer<QuickAccessController> self(this);
    return [self] {
        if (self) self->toggle();
    };
}

std::optional<QuickAccessShortcutError> QuickAccessController::tryRegister(const QuickAccessShortcut& shortcut)
{
    // Having no registrar is reported like a session that can't make shortcuts global.
    if (!m_ports.registrar) return QuickAccessShortcutError::noGlobalShortcutsError();
    // The registrar reports failure by throwing. Only its own error type is turned into a return
    // value, and other exceptions pass through.
    try {
        m_ports.registrar->registerShortcut(shortcut, toggleAction());
    } catch (const QuickAccessShortcutError& failure) {
        return failure;
    }
    return std::nullopt;
}

void QuickAccessController::registrationLost(const QuickAccessShortcutError& failure)
{
    // A late notice must not show an error for a shortcut that has been turned off. m_enabled
    // stays true on a loss, which lets registrationRestored bring the shortcut back.
    if (!m_enabled) return;
    setDesktopTrigger(std::nullopt);
    setShortcutActive(false);
    reportFailure(failure);
}

void QuickAccessController::registrationRestored()
{
    if (!m_enabled || m_shortcutActive) return;
    registrationSucceeded();
    setRegistrationError(std::nullopt);
}

void QuickAccessController::setDesktopTrigger(const std::optional<QString>& trigger)
{
    if (m_desktopTrigger == trigger) return;
    m_desktopTrigger = trigger;
    emit desktopTriggerChanged();
}

void QuickAccessController::registrationSucceeded()
{
    if (m_ports.registrar && m_ports.registrar->desktopAssigns()) {
        const QString trigger = m_ports.registrar->desktopTrigger();
        // An empty trigger is stored as a value, not as nothing: the shortcut is registered but
        // inactive until the desktop assigns keys.
        setDesktopTrigger(trigger);
        setShortcutActive(!trigger.isEmpty());
        return;
    }
    setDesktopTrigger(std::nullopt);
    setShortcutActive(true);
}

void QuickAccessController::desktopTriggerReported()
{
    // Without a stored trigger there is no registration the report could belong to. An empty one
    // passes, which is how a first assignment of keys makes the shortcut active.
    if (!m_enabled || !m_desktopTrigger) return;
    registrationSucceeded();
}

// ---- start and stop

void QuickAccessController::start(AppModel& model, std::function<void()> openMain)
{
    // A second start only replaces the callback. The model passed with it is ignored until stop
    // has run.
    if (m_started) {
        m_openMain = std::move(openMain);
        return;
    }
    m_started = true;
    m_model = &model;
    m_openMain = std::move(openMain);
    if (m_enabled) registerHotKey();

    m_subscriptions.append(connect(&model, &AppModel::unlockedChanged, this, [this] {
        if (m_model) unlockedChanged(m_model->unlocked());
    }));
    if (m_ports.cloudAccount) {
        m_subscriptions.append(connect(m_ports.cloudAccount.get(), &CloudAccount::accountChanged, this,
                                       &QuickAccessController::cloudAccountChanged));
    }
    // The remembered results go at once: they must not keep the replaced content's text alive.
    m_subscriptions.append(connect(&model, &AppModel::contentChanged, this, [this] { m_resultsMemo.reset(); }));
    // Queued, so the selection is refreshed from the event loop, after the code that emitted the
    // signal has finished its change.
    m_subscriptions.append(connect(
        &model, &AppModel::contentChanged, this, [this] { refreshSelection(); }, Qt::QueuedConnection));

    // Installed on the application, the filter sees key presses before the focused widget does.
    qApp->installEventFilter(this);
    m_keyMonitor = true;

    if (m_ports.systemEvents) {
        // Sleep and leaving the login session are treated alike: both lock the vault and dismiss
        // the panel.
        for (auto signal : {&SystemEvents::willSleep, &SystemEvents::sessionResigned}) {
            m_subscriptions.append(
                connect(m_ports.systemEvents.get(), signal, this, &QuickAccessController::sessionResigned));
        }
    }

    m_idleTimer.start();
}

void QuickAccessController::stop()
{
    m_resultsMemo.reset();
    // Comes before the panel is deleted, so that the dismissal can still work with it.
    dismiss(false);
    if (m_ports.registrar) m_ports.registrar->unregister();
    setShortcutActive(false);
    setDesktopTrigger(std::nullopt);
    m_contextExpiry.stop();
    hideFeedback();
    delete m_panel;
    m_idleTimer.stop();
    if (m_keyMonitor) {
        qApp->removeEventFilter(this);
        m_keyMonitor = false;
    }
    // Without this, a later start would connect a second time and each signal would be handled
    // twice.
    for (const QMetaObject::Connection& connection : std::as_const(m_subscriptions))
        disconnect(connection);
    m_subscriptions.clear();
    setSession({});
    m_started = false;
}

QString QuickAccessController::menuTitle() const
{
    // An inactive shortcut is left out of the title, so the menu doesn't offer keys that do
    // nothing. With a reported trigger of "Ctrl+K" the title ends in "· Ctrl+K".
    if (!m_shortcutActive) return QStringLiteral("快速取用");
    // Where the desktop assigns the keys, the keys it reports.
    if (m_desktopTrigger && !m_desktopTrigger->isEmpty()) return QStringLiteral("快速取用 · ") + *m_desktopTrigger;
    return QStringLiteral("快速取用 · ") + m_shortcut.displayText();
}

// ---- settings

void QuickAccessController::registerHotKey()
{
    // A failure here leaves m_enabled and the saved preference alone: quick access stays switched
    // on, with an inactive shortcut and an error.
    if (const std::optional<QuickAccessShortcutError> failure = tryRegister(m_shortcut)) {
        setShortcutActive(false);
        setDesktopTrigger(std::nullopt);
        reportFailure(*failure);
        return;
    }
    registrationSucceeded();
    setRegistrationError(std::nullopt);
}

void QuickAccessController::suspendHotKey(bool suspended)
{
    if (m_ports.registrar) m_ports.registrar->setSuspended(suspended);
}

void QuickAccessController::setEnabled(bool value)
{
    if (value == m_enabled) return;
    if (!value) {
        if (m_ports.registrar) m_ports.registrar->unregister();
        setShortcutActive(false);
        setDesktopTrigger(std::nullopt);
        setRegistrationError(std::nullopt);
        m_enabled = false;
        emit enabledChanged();
        m_defaults->setBool(enabledKey(), false);
        return;
    }
    // Registration is tried before anything is stored, so a failure leaves the setting off and the
    // preference unwritten.
    if (const std::optional<QuickAccessShortcutError> failure = tryRegister(m_shortcut)) {
        reportFailure(*failure);
        // The toggle that asked springs back.
        emit enabledChanged();
        return;
    }
    registrationSucceeded();
    setRegistrationError(std::nullopt);
    m_enabled = true;
    emit enabledChanged();
    m_defaults->setBool(enabledKey(), true);
}

void QuickAccessController::updateShortcut(const QuickAccessShortcut& shortcut)
{
    if (!shortcut.isValid()) {
        setRegistrationError(QuickAccessShortcutError::messageFor(QuickAccessShortcutError::invalid));
        return;
    }
    // Choosing the current shortcut again serves as a retry when it is enabled but not working.
    if (shortcut == m_shortcut) {
        if (m_enabled && !m_shortcutActive) registerHotKey();
        return;
    }
    // While quick access is off, the shortcut is only saved, and setEnabled tries to register it
    // later.
    if (m_enabled) {
        if (const std::optional<QuickAccessShortcutError> failure = tryRegister(shortcut)) {
            reportFailure(*failure);
            // The recorder goes back to the shortcut in force.
            emit shortcutChanged();
            return;
        }
        registrationSucceeded();
    }
    // Reached only after a successful registration or while disabled, so a refused shortcut never
    // replaces the current one or its saved value.
    m_shortcut = shortcut;
    emit shortcutChanged();
    m_defaults->setString(shortcutKey(), QString::fromUtf8(shortcut.toJson()));
    setRegistrationError(std::nullopt);
}

void QuickAccessController::setReturnAction(QuickAccessReturnAction action)
{
    const bool changed = action != m_returnAction;
    m_returnAction = action;
    // Written even when the value is unchanged. Only the signal depends on a change.
    m_defaults->setString(returnActionKey(), QuickAccessReturnActions::rawValue(action));
    if (changed) emit returnActionChanged();
}

// ---- observers and the idle tick

void QuickAccessController::unlockedChanged(bool unlocked)
{
    if (!unlocked) m_resultsMemo.reset();
    if (unlocked) {
        QPointer<QuickAccessController> self(this);
        // Waits for the event loop, so the other handlers of the unlock finish first. If the vault
        // is locked again by then, refreshSelection empties the session.
        QTimer::singleShot(0, this, [self] {
            if (!self) return;
            self->refreshSelection();
            self->requestFocus();
        });
        return;
    }
    // On locking, the query, the recents and the selection are dropped at once, not deferred.
    setSession({});
    setAuthenticationError(std::nullopt);
    hideFeedback();
    requestFocus();
}

void QuickAccessController::cloudAccountChanged()
{
    if (!m_model) return;
    // Sync is suspended whether or not it is enabled. Only the status message depends on that.
    m_model->sync().suspend();
    if (VaultSyncController* sync = VaultSyncController::of(*m_model); sync && sync->enabled()) {
        sync->setStatus(QStringLiteral("同步账号已变化，已停止同步"));
    }
}

void QuickAccessController::sessionResigned()
{
    if (m_model) m_model->lock(true);
    dismiss(false);
}

void QuickAccessController::housekeeping(double now)
{
    if (!m_model || !m_model->unlocked()) return;
    // Checked before busy, so running work doesn't put off the lock. With a limit of 300 and a
    // tick of 15 seconds, the lock comes about 300 to 315 seconds after the last activity, as
    // exactly 300 isn't yet enough.
    if (now - m_model->lastActivity() > m_durations.idleLimit) {
        m_model->lock(true);
        return;
    }
    // A busy model skips this sync pass, and the next tick tries again.
    if (m_model->busy()) return;
    if (m_ports.syncPass) {
        m_ports.syncPass(*m_model);
    } else if (VaultSyncController* sync = VaultSyncController::of(*m_model)) {
        // The pass runs on after the task object is dropped, so the tick doesn't wait for it.
        QCoro::Task<> pass = sync->syncNow();
        Q_UNUSED(pass);
    }
}
