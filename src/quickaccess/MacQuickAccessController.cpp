/*
 * Runs quick access around the application model: it registers the global shortcut, follows lock
 * state, account and system events, and locks the model after too much idle time. The constructor
 * only loads preferences and prepares timers; start connects the model and the ports, and stop
 * undoes this so that start can run again. Shortcut changes go through tryRegister, and its result
 * decides what is published and what is stored. Most published state passes through small setters
 * that emit a signal on a real change.
 */
#include "quickaccess/MacQuickAccessController.h"

#include "platform/CloudAccount.h"
#include "platform/SystemEvents.h"
#include "quickaccess/QuickAccessShortcutError.h"
#include "session/AppModel.h"
#include "session/Preferences.h"
#include "sync/VaultSyncController.h"

#include <QApplication>
#include <QJsonDocument>

namespace {
// A QPointer turns null when the controller is destroyed, so shared then returns null and not a
// dangling pointer.
QPointer<MacQuickAccessController> g_shared;
}

MacQuickAccessController* MacQuickAccessController::shared()
{
    return g_shared;
}

void MacQuickAccessController::setShared(MacQuickAccessController* controller)
{
    g_shared = controller;
}

MacQuickAccessController::MacQuickAccessController(std::shared_ptr<Preferences> defaults, QuickAccessPorts ports,
                                                   QuickAccessDurations durations, QObject* parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_ports(std::move(ports))
    , m_durations(durations)
    , m_shortcut(QuickAccessShortcut::defaultShortcut())
{
    // With nothing stored, quick access counts as enabled.
    m_enabled = m_defaults->boolValue(enabledKey()).value_or(true);
    if (const std::optional<QString> stored = m_defaults->stringValue(shortcutKey())) {
        // Stored text that does not decode, or decodes to an invalid shortcut, is passed over, and
        // the default from the initializer list stays.
        if (std::optional<QuickAccessShortcut> decoded = QuickAccessShortcut::fromJson(stored->toUtf8());
            decoded && decoded->isValid()) {
            m_shortcut = *decoded;
        }
    }
    m_returnAction =
        QuickAccessReturnActions::fromRawValue(m_defaults->stringValue(returnActionKey()).value_or(QString()));

    m_idleTimer.setInterval(m_durations.tick);
    m_idleTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { housekeeping(now()); });
    m_contextExpiry.setSingleShot(true);
    m_contextExpiry.setInterval(m_durations.contextExpiry);
    connect(&m_contextExpiry, &QTimer::timeout, this, &MacQuickAccessController::contextExpired);
    m_feedbackTimer.setSingleShot(true);
    m_feedbackTimer.setInterval(m_durations.feedback);
    connect(&m_feedbackTimer, &QTimer::timeout, this, &MacQuickAccessController::hideFeedback);
}

MacQuickAccessController::~MacQuickAccessController()
{
    if (m_started) stop();
    delete m_panel;
    delete m_feedbackPanel;
}

// ---- published state

void MacQuickAccessController::setRegistrationError(const std::optional<QString>& error)
{
    if (m_registrationError == error) return;
    m_registrationError = error;
    emit registrationErrorChanged();
}

void MacQuickAccessController::setSession(const QuickAccessSession& session)
{
    if (m_session == session) return;
    m_session = session;
    emit sessionChanged();
}

void MacQuickAccessController::setAuthenticationError(const std::optional<QString>& error)
{
    if (m_authenticationError == error) return;
    m_authenticationError = error;
    emit authenticationErrorChanged();
}

void MacQuickAccessController::setShortcutActive(bool active)
{
    if (m_shortcutActive == active) return;
    m_shortcutActive = active;
    emit shortcutActiveChanged();
}

void MacQuickAccessController::requestFocus()
{
    // A counter and not a flag: two requests in a row give two different values, so an observer
    // can tell them apart.
    ++m_focusRequest;
    emit focusRequestChanged();
}

void MacQuickAccessController::beep()
{
    if (m_ports.beep)
        m_ports.beep();
    else
        QApplication::beep();
}

double MacQuickAccessController::now() const
{
    // Uses the model's clock once start has set a model, and the system clock before that.
    return m_model ? m_model->clock().now() : SystemClock::shared().now();
}

std::function<void()> MacQuickAccessController::toggleAction()
{
    // The registrar keeps this callback for as long as it likes, so it holds a weak pointer and
    // does nothing once the controller is gone.
    QPointer<MacQuickAccessController> self(this);
    return [self] {
        if (self) self->toggle();
    };
}

// Returns nothing on success and the message to show on failure, turning the registrar's exception
// into a value. It publishes no state itself; its callers decide what a failure changes.
std::optional<QString> MacQuickAccessController::tryRegister(const QuickAccessShortcut& shortcut)
{
    if (!m_ports.registrar) return QuickAccessShortcutError::messageFor(QuickAccessShortcutError::unavailable);
    try {
        m_ports.registrar->registerShortcut(shortcut, toggleAction());
    } catch (const QuickAccessShortcutError& failure) {
        return failure.message();
    }
    return std::nullopt;
}

// ---- start and stop

void MacQuickAccessController::start(AppModel& model, std::function<void()> openMain)
{
    // A second start only replaces the way to open the main window. The model passed with it is
    // ignored, and nothing is connected twice.
    if (m_started) {
        m_openMain = std::move(openMain);
        return;
    }
    m_started = true;
    m_model = &model;
    m_openMain = std::move(openMain);
    // A failed registration does not stop the start: the error is published and the rest is still
    // set up.
    if (m_enabled) registerHotKey();

    // The connections are collected so that stop can cut them one by one; otherwise a later start
    // would add a second set.
    m_subscriptions.append(connect(&model, &AppModel::unlockedChanged, this, [this] {
        if (m_model) unlockedChanged(m_model->unlocked());
    }));
    if (m_ports.cloudAccount) {
        m_subscriptions.append(connect(m_ports.cloudAccount.get(), &CloudAccount::accountChanged, this,
                                       &MacQuickAccessController::iCloudAccountChanged));
    }
    // The remembered results go at once: they must not keep the replaced content's text alive.
    m_subscriptions.append(connect(&model, &AppModel::contentChanged, this, [this] { m_resultsMemo.reset(); }));
    // Queued, unlike the reset above: the selection is refreshed from the event loop, after the
    // code that changed the content has returned.
    m_subscriptions.append(connect(
        &model, &AppModel::contentChanged, this, [this] { refreshSelection(); }, Qt::QueuedConnection));

    qApp->installEventFilter(this);
    m_keyMonitor = true;

    if (m_ports.systemEvents) {
        // Going to sleep and leaving the user session are handled alike: both lock the model and
        // dismiss quick access.
        for (auto signal : {&SystemEvents::willSleep, &SystemEvents::sessionResigned}) {
            m_subscriptions.append(
                connect(m_ports.systemEvents.get(), signal, this, &MacQuickAccessController::sessionResigned));
        }
    }

    m_idleTimer.start();
}

// Leaves m_enabled and the stored preferences alone, so the next start registers the same shortcut
// again. m_started is cleared last, which lets start do its full work again.
void MacQuickAccessController::stop()
{
    m_resultsMemo.reset();
    dismiss(false);
    if (m_ports.registrar) m_ports.registrar->unregister();
    setShortcutActive(false);
    m_contextExpiry.stop();
    hideFeedback();
    delete m_panel;
    m_idleTimer.stop();
    if (m_keyMonitor) {
        qApp->removeEventFilter(this);
        m_keyMonitor = false;
    }
    for (const QMetaObject::Connection& connection : std::as_const(m_subscriptions))
        disconnect(connection);
    m_subscriptions.clear();
    setSession({});
    m_started = false;
}

QString MacQuickAccessController::menuTitle() const
{
    // The shortcut is shown only while it is registered, so the menu does not advertise a key that
    // would do nothing.
    if (!m_shortcutActive) return QStringLiteral("快速取用");
    return QStringLiteral("快速取用 · ") + m_shortcut.displayText();
}

// ---- settings

void MacQuickAccessController::registerHotKey()
{
    // A failure leaves m_enabled as it is: the user's wish stays, and updateShortcut tries again
    // when given the same shortcut.
    if (const std::optional<QString> failure = tryRegister(m_shortcut)) {
        setShortcutActive(false);
        setRegistrationError(failure);
        return;
    }
    setShortcutActive(true);
    setRegistrationError(std::nullopt);
}

void MacQuickAccessController::suspendHotKey(bool suspended)
{
    if (m_ports.registrar) m_ports.registrar->setSuspended(suspended);
}

void MacQuickAccessController::setEnabled(bool value)
{
    if (value == m_enabled) return;
    // Switching off cannot fail, so it is stored directly. Switching on registers first, and a
    // refusal leaves both m_enabled and the preference off.
    if (!value) {
        if (m_ports.registrar) m_ports.registrar->unregister();
        setShortcutActive(false);
        setRegistrationError(std::nullopt);
        m_enabled = false;
        emit enabledChanged();
        m_defaults->setBool(enabledKey(), false);
        return;
    }
    if (const std::optional<QString> failure = tryRegister(m_shortcut)) {
        setRegistrationError(failure);
        // The toggle that asked springs back.
        emit enabledChanged();
        return;
    }
    setShortcutActive(true);
    setRegistrationError(std::nullopt);
    m_enabled = true;
    emit enabledChanged();
    m_defaults->setBool(enabledKey(), true);
}

void MacQuickAccessController::updateShortcut(const QuickAccessShortcut& shortcut)
{
    if (!shortcut.isValid()) {
        setRegistrationError(QuickAccessShortcutError::messageFor(QuickAccessShortcutError::invalid));
        return;
    }
    if (shortcut == m_shortcut) {
        // Choosing the shortcut already set is a way to retry a registration that failed earlier.
        if (m_enabled && !m_shortcutActive) registerHotKey();
        return;
    }
    // The new shortcut is registered before it is stored, so after a refusal m_shortcut and the
    // preference still hold the old one. While quick access is disabled it is only stored, and
    // setEnabled registers it later.
    if (m_enabled) {
        if (const std::optional<QString> failure = tryRegister(shortcut)) {
            setRegistrationError(failure);
            // The recorder goes back to the shortcut in force.
            emit shortcutChanged();
            return;
        }
        setShortcutActive(true);
    }
    m_shortcut = shortcut;
    emit shortcutChanged();
    m_defaults->setString(shortcutKey(), QString::fromUtf8(shortcut.toJson()));
    setRegistrationError(std::nullopt);
}

void MacQuickAccessController::setReturnAction(QuickAccessReturnAction action)
{
    const bool changed = action != m_returnAction;
    m_returnAction = action;
    // Written even when the action is unchanged; only the signal depends on a change.
    m_defaults->setString(returnActionKey(), QuickAccessReturnActions::rawValue(action));
    if (changed) emit returnActionChanged();
}

// ---- observers and the idle tick

void MacQuickAccessController::unlockedChanged(bool unlocked)
{
    if (!unlocked) m_resultsMemo.reset();
    if (unlocked) {
        QPointer<MacQuickAccessController> self(this);
        // Waits for the next turn of the event loop, so that the other handlers of the unlock have
        // run before the selection is refreshed.
        QTimer::singleShot(0, this, [self] {
            if (!self) return;
            self->refreshSelection();
            self->requestFocus();
        });
        return;
    }
    // Locking drops what belonged to the unlocked session: the remembered results above, the
    // session, its error and the feedback.
    setSession({});
    setAuthenticationError(std::nullopt);
    hideFeedback();
    requestFocus();
}

void MacQuickAccessController::iCloudAccountChanged()
{
    if (!m_model) return;
    m_model->sync().suspend();
    // Syncing is suspended in any case, but the status is set only where sync is enabled.
    if (VaultSyncController* sync = VaultSyncController::of(*m_model); sync && sync->enabled()) {
        sync->setStatus(QStringLiteral("iCloud 账号已变化，已停止同步"));
    }
}

void MacQuickAccessController::sessionResigned()
{
    if (m_model) m_model->lock(true);
    dismiss(false);
}

void MacQuickAccessController::housekeeping(double now)
{
    if (!m_model || !m_model->unlocked()) return;
    // Strictly greater: with a limit of 300 and the last activity at 1000, a tick at 1300 does not
    // lock and one at 1301 does. The test comes before the busy check, so running work does not
    // put off the lock.
    if (now - m_model->lastActivity() > m_durations.idleLimit) {
        m_model->lock(true);
        return;
    }
    if (m_model->busy()) return;
    // A pass supplied through the ports takes the place of the built-in sync.
    if (m_ports.syncPass) {
        m_ports.syncPass(*m_model);
    } else if (VaultSyncController* sync = VaultSyncController::of(*m_model)) {
        // A QCoro task starts running at once, and dropping its handle does not cancel it, so the
        // tick need not wait for the sync.
        QCoro::Task<> pass = sync->syncNow();
        Q_UNUSED(pass);
    }
}
