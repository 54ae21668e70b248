// Showing and hiding the quick-access panel and its copy feedback.
#include "quickaccess/QuickAccessController.h"

#include "quickaccess/QuickAccessView.h"
#include "quickaccess/QuickAccessFeedback.h"
#include "quickaccess/QuickAccessPanel.h"
#include "platform/DesktopNotification.h"
#include "session/AppModel.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>

// The panel is created by the first show(), so until then there is nothing to ask and the answer
// is false.
bool QuickAccessController::panelVisible() const
{
    return m_panel && m_panel->isVisible();
}

void QuickAccessController::toggle()
{
    if (panelVisible())
        dismiss(true);
    else
        show();
}

// The refusals come first, before any state changes: a call that only beeps leaves the feedback,
// the timer and the session as they were.
void QuickAccessController::show()
{
    if (!m_model) return;
    const bool wasVisible = panelVisible();
    // A modal dialog, or a sheet on one of the windows, keeps the keyboard: the panel does not open over it.
    if (QApplication::activeModalWidget()) {
        beep();
        return;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == m_panel || !window->isVisible()) continue;
        if (window->windowModality() != Qt::NonModal) {
            beep();
            return;
        }
    }
    hideFeedback();
    m_contextExpiry.stop();
    // A vault idle for too long is locked before the session is chosen below, so the panel then
    // starts from an empty session instead of the old query and recent items.
    if (m_model->unlocked() && now() - m_model->lastActivity() > m_durations.idleLimit) m_model->lock(true);
    // Skipped when the panel is already open, so the focus noted at the opening is kept for
    // dismiss().
    if (m_ports.rememberFocus && !wasVisible) m_ports.rememberFocus();
    setAuthenticationError(std::nullopt);

    QuickAccessSession session = m_model->unlocked() ? m_session : QuickAccessSession{};
    // The query and selection survive only a reopening within contextLimit. Without a dismissal
    // time they are cleared too, so show() on an open panel empties the search; the recent ids
    // stay.
    if (!session.dismissedAt || now() - *session.dismissedAt >= m_durations.contextLimit) {
        session.query.clear();
        session.selectedID.reset();
    }
    session.dismissedAt.reset();
    setSession(session);
    refreshSelection();
    m_model->recordActivity();

    if (!m_panel) {
        m_panel = new QuickAccessPanel;
        connect(m_panel, &QuickAccessPanel::resignedKey, this, &QuickAccessController::windowDidResignKey);
    }
    m_panel->setContentView(new QuickAccessView(*this, *m_model));

    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        const QSize size = m_panel->size();
        // QRect::center() rounds down, hence the + 1: on an area from 0 to 1919 it gives 959, and
        // a panel 656 wide starts at 960 - 328 = 632. The last term lifts the panel 60 above the
        // middle.
        m_panel->move(area.center().x() + 1 - size.width() / 2, area.center().y() + 1 - size.height() / 2 - 60);
    }
    m_panel->present();
    requestFocus();
    if (!wasVisible) emit panelVisibilityChanged();

    // Asked only on a real opening, so a repeated show() does not start a second prompt.
    if (!wasVisible && m_model->exists() && m_model->biometricEnabled() && !m_model->biometrics().unavailableReason()) {
        startBiometricUnlock();
    }
}

void QuickAccessController::dismiss(bool restore)
{
    // Hiding the panel can take its keyboard away, which leads back here through
    // windowDidResignKey(); the flag ends such a nested call.
    if (m_dismissing) return;
    m_dismissing = true;
    // Leaving during an unlock drops the request and locks the vault.
    if (m_unlockRequest) {
        m_unlockRequest.reset();
        m_biometricPromptActive = false;
        if (m_model) m_model->lock(true);
    }
    QuickAccessSession session = m_session;
    session.dismissedAt = now();
    setSession(session);
    // Read before hide(), since the focus port and the signal below depend on the earlier state.
    const bool wasVisible = panelVisible();
    if (m_panel) {
        m_panel->hide();
        m_panel->setContentView(nullptr);
    }
    setAuthenticationError(std::nullopt);
    m_contextExpiry.start();
    if (m_ports.returnFocus && wasVisible) m_ports.returnFocus(restore);
    m_dismissing = false;
    if (wasVisible) emit panelVisibilityChanged();
}

// Clears what was typed and selected but keeps the recent ids. dismiss() starts the timer and
// show() stops it.
void QuickAccessController::contextExpired()
{
    if (panelVisible()) return;
    QuickAccessSession session = m_session;
    session.query.clear();
    session.selectedID.reset();
    setSession(session);
}

void QuickAccessController::windowDidResignKey()
{
    // The biometric prompt may itself take the keyboard; dismissing then would cancel the unlock
    // it belongs to.
    if (panelVisible() && !m_biometricPromptActive) dismiss(false);
}

void QuickAccessController::showFeedback(const QString& label, const QRect& frame)
{
    if (!QuickAccessFeedback::showsWithoutFocus()) {
        // The notification replaces the one still shown, if any, rather than closing it first.
        m_feedbackTimer.stop();
        if (!m_ports.notification) return;
        m_ports.notification->show(QuickAccessFeedback::textFor(label), m_durations.feedback);
        // Remembered so that hideFeedback() closes the notification only if one was raised here.
        m_feedbackNotified = true;
        m_feedbackTimer.start();
        return;
    }
    hideFeedback();
    m_feedbackPanel = new QuickAccessFeedback(label);
    m_feedbackPanel->move(frame.center().x() + 1 - QuickAccessFeedback::width / 2, frame.top());
    m_feedbackPanel->present();
    m_feedbackTimer.start();
}

void QuickAccessController::hideFeedback()
{
    m_feedbackTimer.stop();
    if (m_feedbackPanel) {
        m_feedbackPanel->hide();
        m_feedbackPanel->deleteLater();
        m_feedbackPanel = nullptr;
    }
    if (m_feedbackNotified && m_ports.notification) m_ports.notification->close();
    m_feedbackNotified = false;
}
