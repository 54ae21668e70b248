/*
 * Ties the window's content to the lock state of the session. The constructor builds the permanent
 * parts (placeholder, notice, activity watcher) and then listens to the model. Each
 * unlockedChanged builds or deletes the form, refreshes the notice and, after a lock, closes the
 * window. The model is held by reference, so it must outlive the window.
 */
#include "settings/SettingsWindowRoot.h"

#include "app/TrayIcon.h"
#include "app/NoticeToast.h"
#include "app/Palette.h"
#include "browser/ContentUnavailableView.h"
#include "browser/SheetParts.h"
#include "session/AppModel.h"
#include "settings/SettingsActivity.h"
#include "settings/SettingsView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace {
std::function<void(SettingsView*)>& viewDecorator()
{
    // Built on first use, so it does not depend on the order in which static objects of other
    // files are set up.
    static std::function<void(SettingsView*)> decorator;
    return decorator;
}
} // namespace

void SettingsWindowRoot::setViewDecorator(std::function<void(SettingsView*)> decorator)
{
    // Takes effect with the next form built; an existing form is not decorated again.
    viewDecorator() = std::move(decorator);
}

SettingsWindowRoot::SettingsWindowRoot(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("设置与备份"));
    setWindowIcon(TrayIcon::icon(Palette::brandPurple()));
    setLocale(QLocale(QLocale::Chinese, QLocale::China));
    setMinimumSize(600, 520);
    QSize size(640, 720);
    // The screen limits the size first and the minimum wins last: 1366x728 available leaves
    // 1326x668, so the window becomes 640x668; 600x500 leaves 560x440, which grows back to
    // 600x520.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(40, 60)).expandedTo(minimumSize());
    resize(size);
    SheetParts::paintBackground(this, [] { return Palette::windowBackground(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_placeholder = new ContentUnavailableView;
    m_placeholder->setObjectName(QStringLiteral("settingsLocked"));
    m_placeholder->setContent(QStringLiteral("密码库已锁定"), QStringLiteral("lock"),
                              QStringLiteral("解锁密码库后可打开设置。"));
    layout->addWidget(m_placeholder);

    m_notice = new NoticeToast(this);
    m_notice->setObjectName(QStringLiteral("settingsNotice"));
    m_activity = new SettingsActivity(this, [this] { recordActivity(); });

    connect(&m_model, &AppModel::unlockedChanged, this, [this] {
        rebuildContent();
        refreshNotice();
        closeWhenLocked(m_model.unlocked());
    });
    connect(&m_model, &AppModel::noticeChanged, this, &SettingsWindowRoot::refreshNotice);
    // The signals report later changes only, so the first state is applied by hand. Both calls use
    // the placeholder or the notice, which must exist by now.
    rebuildContent();
    refreshNotice();
}

SettingsWindowRoot::~SettingsWindowRoot() = default;

void SettingsWindowRoot::rebuildContent()
{
    const bool unlocked = m_model.unlocked();
    // The test of m_view makes a repeated signal harmless: a form is built only if none exists.
    if (unlocked && !m_view) {
        m_view = new SettingsView(m_model, true);
        m_view->setDismissWindow([this] { close(); });
        if (viewDecorator()) viewDecorator()(m_view);
        layout()->addWidget(m_view);
        m_view->show();
    } else if (!unlocked && m_view) {
        // Deleting clears the QPointer, so the next unlock builds a new form.
        delete m_view.data();
    }
    m_placeholder->setVisible(!unlocked);
    // The form just added would otherwise lie above the notice, its sibling.
    m_notice->raise();
}

void SettingsWindowRoot::refreshNotice()
{
    // A notice set while locked is not shown here.
    m_notice->setNotice(m_model.unlocked() ? m_model.notice() : std::nullopt);
    m_notice->raise();
}

void SettingsWindowRoot::recordActivity()
{
    if (m_model.unlocked()) m_model.recordActivity();
}

void SettingsWindowRoot::closeWhenLocked(bool unlocked)
{
    if (!unlocked) close();
}

void SettingsWindowRoot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Opening the window counts as activity once; showing it again after hiding does not.
    if (!m_shown) {
        m_shown = true;
        recordActivity();
    }
    m_notice->reposition();
}

void SettingsWindowRoot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_notice->reposition();
}
