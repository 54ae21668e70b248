#include "app/RootView.h"

#include "app/AlertText.h"
#include "app/NoticeToast.h"
#include "app/UnlockView.h"
#include "session/AppModel.h"

#include <QApplication>
#include <QEvent>
#include <QHideEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

RootView::ContentFactory& vaultViewFactory()
{
    static RootView::ContentFactory factory;
    return factory;
}

std::function<void(UnlockView*)>& unlockViewDecorator()
{
    static std::function<void(UnlockView*)> decorator;
    return decorator;
}

} // namespace

void RootView::setVaultViewFactory(ContentFactory factory) { vaultViewFactory() = std::move(factory); }

void RootView::setUnlockViewDecorator(std::function<void(UnlockView*)> decorator)
{
    unlockViewDecorator() = std::move(decorator);
}

RootView::RootView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("rootView"));
    setLocale(QLocale(QLocale::Chinese, QLocale::China));
    m_toast = new NoticeToast(this);
    rebuildContent();
    m_toast->setNotice(m_model.notice());

    connect(&m_model, &AppModel::unlockedChanged, this, &RootView::rebuildContent);
    connect(&m_model, &AppModel::noticeChanged, this, [this] { m_toast->setNotice(m_model.notice()); });
    connect(&m_model, &AppModel::errorChanged, this, &RootView::errorChanged);
    connect(&m_model, &AppModel::busyChanged, this, &RootView::busyChanged);
    qApp->installEventFilter(this);
    // The scene leaves the active phase when the whole application does: focus moving between its own windows (an
    // alert, a sheet, a file dialog closing) changes nothing.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] {
        if (m_launched) scenePhaseChanged(applicationActive());
    });
    if (m_model.error()) errorChanged();
}

RootView::~RootView()
{
    qApp->removeEventFilter(this);
    if (m_alert) delete m_alert.data();
}

UnlockView* RootView::unlockView() const { return qobject_cast<UnlockView*>(m_content.data()); }

void RootView::rebuildContent()
{
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    QWidget* next = nullptr;
    if (m_model.unlocked()) {
        // The application always registers the vault browser; without one the window stays blank.
        next = vaultViewFactory() ? vaultViewFactory()(m_model) : new QWidget;
    } else {
        auto* unlock = new UnlockView(m_model);
        if (unlockViewDecorator()) unlockViewDecorator()(unlock);
        next = unlock;
    }
    next->setParent(this);
    next->setGeometry(rect());
    m_content = next;
    next->show();
    m_toast->raise();
}

void RootView::resizeEvent(QResizeEvent*)
{
    if (m_content) m_content->setGeometry(rect());
    m_toast->reposition();
}

void RootView::errorChanged()
{
    if (!m_model.error()) {
        if (m_alert && m_alert->isVisible()) {
            QMessageBox* alert = m_alert;
            alert->blockSignals(true);
            alert->hide();
            alert->blockSignals(false);
        }
        return;
    }
    if (m_alert && m_alert->isVisible()) {
        AlertText::setInformative(m_alert, *m_model.error());
        return;
    }
    // Presented on the next turn of the event loop, so an error that a sheet takes over at once never flashes.
    if (m_alertPending) return;
    m_alertPending = true;
    QTimer::singleShot(0, this, [this] {
        m_alertPending = false;
        presentError();
    });
}

void RootView::presentError()
{
    if (!m_model.error()) return;
    if (!m_alert) {
        m_alert = new QMessageBox(window());
        m_alert->setObjectName(QStringLiteral("errorAlert"));
        m_alert->setIcon(QMessageBox::Warning);
        m_alert->setWindowTitle(QStringLiteral("操作未完成"));
        m_alert->setWindowModality(Qt::WindowModal);
        AlertText::setMinimumTextWidth(m_alert, 280);
        QPushButton* ok = m_alert->addButton(QStringLiteral("知道了"), QMessageBox::AcceptRole);
        ok->setObjectName(QStringLiteral("errorAlertOK"));
        m_alert->setDefaultButton(ok);
        m_alert->setEscapeButton(ok);
        // Any way the alert goes away clears the error.
        connect(m_alert, &QMessageBox::finished, this, [this] { m_model.setError(std::nullopt); });
    }
    AlertText::set(m_alert, QStringLiteral("操作未完成"), *m_model.error());
    m_alert->open();
}

void RootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_launched) {
        m_launched = true;
        m_sceneActive = window()->isActiveWindow();
        QTimer::singleShot(0, this, &RootView::launchTaskBody);
    } else {
        scenePhaseChanged(window()->isActiveWindow());
    }
}

void RootView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden window's scene is in the background.
    if (m_launched && !event->spontaneous()) scenePhaseChanged(false);
}

bool RootView::applicationActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive && window()->isVisible();
}

void RootView::launchTaskBody()
{
    const bool active = m_sceneActive;
    m_model.setBiometricUnlockSceneIsActive(active);
    if (!active && !m_model.biometricAuthenticationInProgress()) m_model.setAutomaticBiometricUnlockPending(true);
    QCoro::Task<> task = m_model.attemptAutomaticBiometricUnlock();
    Q_UNUSED(task);
}

void RootView::busyChanged()
{
    if (m_model.busy()) return;
    QCoro::Task<> task = m_model.attemptAutomaticBiometricUnlock();
    Q_UNUSED(task);
}

void RootView::scenePhaseChanged(bool active)
{
    if (active == m_sceneActive) return;
    m_sceneActive = active;
    m_model.setBiometricUnlockSceneIsActive(active);
    if (!active && !m_model.biometricAuthenticationInProgress()) m_model.setAutomaticBiometricUnlockPending(true);
    if (active) {
        m_model.sync().scheduleSync();
        QCoro::Task<> task = m_model.attemptAutomaticBiometricUnlock();
        Q_UNUSED(task);
    }
}

bool RootView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // A click anywhere in this window's content counts as activity; the click itself goes on unchanged.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == this || isAncestorOf(widget))) m_model.recordActivity();
        break;
    }
    case QEvent::WindowActivate:
        // The window's own activation makes its scene active (the first one after showing it); losing it to
        // another window of the application does not make it inactive.
        if (watched == window() && m_launched) scenePhaseChanged(true);
        break;
    default: break;
    }
    return false;
}
