#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class AppModel;
class NoticeToast;
#include <QMessageBox>
class UnlockView;

// The content of the main window: the unlock screen while locked, the vault browser while unlocked; the
// session's notice as a capsule at the bottom and its error as the alert "操作未完成". Every click in the
// window counts as activity; the application's activation drives the automatic biometric prompt and sync.
class RootView : public QWidget {
    Q_OBJECT
public:
    using ContentFactory = std::function<QWidget*(AppModel& model)>;

    explicit RootView(AppModel& model, QWidget* parent = nullptr);
    ~RootView() override;

    // Builds the view shown while unlocked (the vault browser, which lives in a library above this one).
    static void setVaultViewFactory(ContentFactory factory);
    // Lets the application prepare every new unlock view (for example with its own file chooser).
    static void setUnlockViewDecorator(std::function<void(UnlockView*)> decorator);

    QWidget* content() const { return m_content; }
    UnlockView* unlockView() const;
    NoticeToast* noticeToast() const { return m_toast; }
    QMessageBox* errorAlert() const { return m_alert; }
    bool sceneActive() const { return m_sceneActive; }

    // Scene activity, as the window reports it; public for tests.
    void scenePhaseChanged(bool active);
    void launchTaskBody();
    void busyChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildContent();
    void presentError();
    void errorChanged();
    bool applicationActive() const;

    AppModel& m_model;
    QPointer<QWidget> m_content;
    NoticeToast* m_toast;
    QPointer<QMessageBox> m_alert;
    bool m_sceneActive = false;
    bool m_launched = false;
    bool m_alertPending = false;
};
