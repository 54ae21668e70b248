#pragma once

#include "settings/SettingsView.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class AppModel;
class ContentUnavailableView;
class SettingsActivity;
class NoticeToast;

// The settings window "设置与备份": the settings form while the vault is unlocked, the placeholder "密码库已锁定"
// otherwise; the session's notice as a capsule at the bottom; closes itself when the vault locks. Clicks, keys and
// wheel turns in the window, its sheets and child windows count as activity of the session.
class SettingsWindowRoot : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindowRoot(AppModel& model, QWidget* parent = nullptr);
    ~SettingsWindowRoot() override;

    // Lets the application or a test prepare every new form (for example with its own file chooser).
    static void setViewDecorator(std::function<void(SettingsView*)> decorator);

    void recordActivity();
    void closeWhenLocked(bool unlocked);

    SettingsView* settingsView() const { return m_view; }
    ContentUnavailableView* placeholder() const { return m_placeholder; }
    NoticeToast* noticeCapsule() const { return m_notice; }
    SettingsActivity* activity() const { return m_activity; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildContent();
    void refreshNotice();

    AppModel& m_model;
    QPointer<SettingsView> m_view;
    ContentUnavailableView* m_placeholder;
    NoticeToast* m_notice;
    SettingsActivity* m_activity;
    bool m_shown = false;
};
