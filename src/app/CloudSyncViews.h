#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

class ProgressSpinner;
class QLabel;
#include <QMessageBox>
class QPushButton;
class SecretTextField;
class SymbolView;
class VaultSyncController;

// The sheet that asks for the cloud vault's own master password and connects with it.
class CloudPasswordSheet : public QDialog {
    Q_OBJECT
public:
    CloudPasswordSheet(VaultSyncController& sync, QWidget* parent);

    void confirm();
    SecretTextField* passwordField() const { return m_password; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* errorLabel() const { return m_error; }

    void reject() override;

protected:
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    VaultSyncController& m_sync;
    SecretTextField* m_password;
    QLabel* m_error;
    QLabel* m_title;
    ProgressSpinner* m_spinner;
    QPushButton* m_confirm;
    QPushButton* m_cancel;
};

// Shows the password sheet while the controller asks for it, and the controller's error as an alert once no
// sheet is up; both views of sync use one.
class CloudSyncPresenter : public QObject {
    Q_OBJECT
public:
    CloudSyncPresenter(VaultSyncController& sync, QWidget* host, QString alertTitle);
    ~CloudSyncPresenter() override;
    CloudPasswordSheet* sheet() const { return m_sheet; }
    QMessageBox* alert() const { return m_alert; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();
    bool hostOnScreen();
    void presentAlert();
    VaultSyncController& m_sync;
    QPointer<VaultSyncController> m_syncAlive;
    QWidget* m_host;
    QString m_alertTitle;
    QPointer<CloudPasswordSheet> m_sheet;
    QPointer<QMessageBox> m_alert;
    bool m_alertPending = false;
    // The sheet was opened and has not finished since.
    bool m_sheetOpen = false;
    bool m_recheckPending = false;
    int m_rechecks = 0;
};

// The sync section of the settings: status, last sync and the buttons that switch sync on, sync now or pause.
class CloudSyncSettings : public QWidget {
    Q_OBJECT
public:
    explicit CloudSyncSettings(VaultSyncController& sync, QWidget* parent = nullptr);

    QPushButton* enableButton() const { return m_enable; }
    QPushButton* syncNowButton() const { return m_syncNow; }
    QPushButton* pauseButton() const { return m_pause; }
    QLabel* statusLabel() const { return m_status; }
    QWidget* lastSyncRow() const { return m_lastSyncRow; }
    QLabel* lastSyncValue() const { return m_lastSyncValue; }
    ProgressSpinner* spinner() const { return m_spinner; }
    CloudSyncPresenter* presenter() const { return m_presenter; }
    static QString formatLastSync(double timestamp);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    VaultSyncController& m_sync;
    SymbolView* m_symbol;
    QLabel* m_status;
    ProgressSpinner* m_spinner;
    QWidget* m_lastSyncRow;
    QLabel* m_lastSyncLabel;
    QLabel* m_lastSyncValue;
    QWidget* m_onRow;
    QPushButton* m_syncNow;
    QPushButton* m_pause;
    QPushButton* m_enable;
    QLabel* m_caption;
    CloudSyncPresenter* m_presenter;
};

// The create screen's entry for joining a vault that already lives in the cloud.
class CloudConnectionEntry : public QWidget {
    Q_OBJECT
public:
    explicit CloudConnectionEntry(VaultSyncController& sync, QWidget* parent = nullptr);
    QPushButton* connectButton() const { return m_connect; }
    ProgressSpinner* spinner() const { return m_spinner; }
    CloudSyncPresenter* presenter() const { return m_presenter; }

private:
    void refresh();
    VaultSyncController& m_sync;
    QPushButton* m_connect;
    ProgressSpinner* m_spinner;
    CloudSyncPresenter* m_presenter;
};
