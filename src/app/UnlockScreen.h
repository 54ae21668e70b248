#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class AppModel;
class UnlockSecureField;
class ParagraphLabel;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SecretRow;

// The screen of the locked main window: creates the vault when none exists (create mode), otherwise unlocks
// it. A passive form: the typed texts belong to the host, which receives submit and restore requests.
class UnlockScreen : public QWidget {
    Q_OBJECT
public:
    explicit UnlockScreen(AppModel& model, QWidget* parent = nullptr);

    // The host's texts (two-way: edits are announced through the two signals).
    void setPassword(const QString& text);
    void setConfirmation(const QString& text);
    QString password() const { return m_password; }
    QString confirmation() const { return m_confirmation; }

    bool createMode() const;
    // Calls onSubmit when the form is complete.
    void submit();
    void passwordSubmitted();
    void startBiometricUnlock();
    // Embeds the cloud-connection entry in create mode (the screen takes ownership).
    void setCloudEntry(QWidget* entry);

    int focusRequest() const { return m_focusRequest; }
    // Asks the first field for focus, as after a refused submit whose fields were emptied.
    void requestPasswordFocus();
    int confirmationRequest() const { return m_confirmationRequest; }

    UnlockSecureField* passwordField() const;
    UnlockSecureField* confirmationField() const;
    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* biometricButton() const { return m_biometric; }
    QPushButton* restoreButton() const { return m_restore; }
    QString titleText() const;
    QString subtitleText() const;

signals:
    void passwordEdited(const QString& text);
    void confirmationEdited(const QString& text);
    void submitRequested();
    void restoreRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void refresh();
    void refreshColors();
    void updateColumnHeight();

    AppModel& m_model;
    QString m_password;
    QString m_confirmation;
    int m_focusRequest = 0;
    int m_confirmationRequest = 0;
    int m_busyPhase = 0;
    QTimer m_busyTimer;

    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QWidget* m_card = nullptr;
    QLabel* m_productName = nullptr;
    QLabel* m_productTag = nullptr;
    QLabel* m_title = nullptr;
    ParagraphLabel* m_subtitle = nullptr;
    QLabel* m_passwordLabel = nullptr;
    SecretRow* m_passwordRow = nullptr;
    QWidget* m_confirmationBlock = nullptr;
    QLabel* m_confirmationLabel = nullptr;
    SecretRow* m_confirmationRow = nullptr;
    ParagraphLabel* m_creationNotice = nullptr;
    QPushButton* m_primary = nullptr;
    QPushButton* m_biometric = nullptr;
    QWidget* m_cloudSlot = nullptr;
    QPointer<QWidget> m_cloudEntry;
    QPushButton* m_restore = nullptr;
    QLabel* m_footer = nullptr;
    QWidget* m_footerRow = nullptr;
};
