#pragma once

#include "settings/BackupRestoreSheet.h"
#include "settings/ImportPreviewSheet.h"
#include "settings/MigrationSheet.h"
#include "settings/PrivacyPolicyView.h"
#include "settings/SettingsFileChooser.h"
#include "vault/ImportPreview.h"
#include "vault/MigrationSource.h"

#include <QByteArray>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AppModel;
class ProgressSpinner;
class QBoxLayout;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class SelectableText;
class SettingsSwitch;
class ToneLabel;

// The widgets of the two sections that other parts of the application provide. Each factory builds the section's
// content; the form gives it its place, header and card. Without a factory the section shows its header only.
struct SettingsSectionFactories {
    std::function<QWidget*()> quickAccess;    // "快速取用"
    std::function<QWidget*()> softwareUpdate; // "软件更新"
};

// The settings form "设置与备份": eight sections (appearance, quick access, locking and privacy, encrypted backup
// and restore, migration, device sync, software update, about), the backup and migration flows with their sheets,
// the privacy policy and the alert "操作未完成". Built only while the vault is unlocked; its state starts anew
// with every form.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(AppModel& model, bool embedded, QWidget* parent = nullptr);
    ~SettingsView() override;

    static void setSectionFactories(SettingsSectionFactories factories);
    // The quick-access section's widget (QuickAccessSettings on the shared controller).
    static void setQuickAccessSectionFactory(std::function<QWidget*()> factory);
    // The software-update block (UpdateSettings on the shared update controller).
    static void setSoftwareUpdateSectionFactory(std::function<QWidget*()> factory);
    static QStringList sectionTitles();

    void setFileChooser(SettingsFileChooser chooser) { m_chooser = std::move(chooser); }
    // Closes the settings window ("完成").
    void setDismissWindow(std::function<void()> dismiss) { m_dismissWindow = std::move(dismiss); }

    // Actions of the form.
    void close();
    void setAppearance(const QString& value);
    void biometricToggleSet(bool on);
    void copyFeedbackAddress();
    void showPrivacyPolicy();
    void exportBackup();
    void exportFinished(const FileChoice& choice, const QByteArray& bytes);
    void chooseBackupFile();
    void importFileChosen(const FileChoice& choice);
    QCoro::Task<> restoreTask();
    void cancelRestore();
    void setMigrationSource(MigrationSource source);
    void setMigrationSheetShown(bool shown);
    void chooseMigrationFile();
    void migrationSheetDismissed();
    void confirmImport();
    QCoro::Task<> importTask();
    void cancelPreview();

    // State, for the window and for tests.
    QString appearance() const { return m_appearance; }
    MigrationSource migrationSource() const { return m_migrationSource; }
    QString exportFileName() const;
    bool importingBackup() const { return m_importingBackup; }
    bool showMigration() const { return m_showMigration; }
    bool showRestore() const { return m_showRestore; }
    bool showPreview() const { return m_showPreview; }
    bool showPrivacy() const { return m_showPrivacyPolicy; }
    bool parsing() const { return m_parsing; }
    bool hasBackupBytes() const { return m_backupBytes.has_value(); }
    const std::optional<ImportPreview>& preview() const { return m_preview; }
    const std::optional<QString>& localError() const { return m_localError; }

    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* section(const QString& title) const;
    QComboBox* appearancePicker() const { return m_appearancePicker; }
    SettingsSwitch* biometricSwitch() const { return m_biometricSwitch; }
    QLabel* biometricLabel() const { return m_biometricLabel; }
    ToneLabel* biometricUnavailable() const { return m_biometricUnavailable; }
    // Shown while the fingerprint check of turning device unlock on runs.
    ToneLabel* biometricWaiting() const { return m_biometricWaiting; }
    QPushButton* exportButton() const { return m_exportButton; }
    QPushButton* restoreButton() const { return m_restoreButton; }
    QComboBox* migrationPicker() const { return m_migrationPicker; }
    QPushButton* importButton() const { return m_importButton; }
    ProgressSpinner* parsingIndicator() const { return m_parsingSpinner; }
    QPushButton* privacyButton() const { return m_privacyButton; }
    QPushButton* copyFeedbackButton() const { return m_copyFeedback; }
    SelectableText* feedbackAddress() const { return m_feedbackAddress; }
    QLabel* versionLabel() const { return m_version; }
    QPushButton* doneButton() const { return m_done; }
    bool feedbackStacked() const;
    BackupRestoreSheet* restoreSheet() const { return m_restoreSheet; }
    MigrationSheet* migrationSheet() const { return m_migrationSheet; }
    ImportPreviewSheet* previewSheet() const { return m_previewSheet; }
    PrivacyPolicyView* privacyPolicy() const { return m_privacySheet; }
    QMessageBox* errorAlert() const { return m_alert; }

signals:
    void parsingChanged();
    void localErrorChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildAppearanceSection();
    QWidget* buildHostedSection(const QString& title, const std::function<QWidget*()>& factory, const QString& id);
    QWidget* buildLockSection();
    QWidget* buildBackupSection();
    QWidget* buildMigrationSection();
    QWidget* buildSyncSection();
    QWidget* buildAboutSection();
    QWidget* addSection(const QString& title, QWidget* card, const QString& id);
    void refresh();
    void layoutFeedback();
    void setLocalError(const std::optional<QString>& message);
    void presentAlert();
    void presentRestoreSheet();
    void presentPreviewSheet();
    void setParsing(bool parsing);
    QCoro::Task<> enableBiometrics();
    QCoro::Task<> loadImportFile(QString path);
    void dropBackupBytes();

    AppModel& m_model;
    bool m_embedded;
    SettingsFileChooser m_chooser;
    std::function<void()> m_dismissWindow;

    QString m_appearance;
    bool m_importingBackup = false;
    bool m_importing = false; // an import's write runs
    MigrationSource m_migrationSource = MigrationSource::bitwarden;
    bool m_showMigration = false;
    bool m_openMigrationFile = false;
    std::optional<QByteArray> m_backupBytes;
    std::optional<ImportPreview> m_preview;
    MigrationSource m_previewSource = MigrationSource::bitwarden; // what the file of m_preview was read as
    bool m_showPreview = false;
    bool m_showRestore = false;
    bool m_showPrivacyPolicy = false;
    std::optional<QString> m_restoreError;
    std::optional<QString> m_previewError;
    std::optional<QString> m_localError;
    bool m_parsing = false;
    bool m_enablingBiometrics = false;

    QScrollArea* m_scroll = nullptr;
    QHash<QString, QWidget*> m_sections;
    QComboBox* m_appearancePicker = nullptr;
    SettingsSwitch* m_biometricSwitch = nullptr;
    QLabel* m_biometricLabel = nullptr;
    ToneLabel* m_biometricUnavailable = nullptr;
    ToneLabel* m_biometricWaiting = nullptr;
    QPushButton* m_exportButton = nullptr;
    QPushButton* m_restoreButton = nullptr;
    QComboBox* m_migrationPicker = nullptr;
    QPushButton* m_importButton = nullptr;
    QWidget* m_parsingRow = nullptr;
    ProgressSpinner* m_parsingSpinner = nullptr;
    QPushButton* m_privacyButton = nullptr;
    QPushButton* m_copyFeedback = nullptr;
    SelectableText* m_feedbackAddress = nullptr;
    QBoxLayout* m_feedbackRow = nullptr;
    QWidget* m_feedbackSpacer = nullptr;
    QLabel* m_version = nullptr;
    QPushButton* m_done = nullptr;
    QPointer<BackupRestoreSheet> m_restoreSheet;
    QPointer<MigrationSheet> m_migrationSheet;
    QPointer<ImportPreviewSheet> m_previewSheet;
    QPointer<PrivacyPolicyView> m_privacySheet;
    QPointer<QMessageBox> m_alert;
};
