#pragma once

#include <QWidget>
#include <optional>

class QuickAccessController;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QuickAccessShortcutRecorder;

// The content of the settings form's quick-access section (the form adds the header "快速取用" and the card): the
// global-shortcut toggle, the shortcut recorder with "恢复默认",
// the "回车操作" picker, the registration error and the caption. It keeps no state: every control shows a
// published property of the controller and writes through the controller's setting operations.
class QuickAccessSettings : public QWidget {
    Q_OBJECT
public:
    explicit QuickAccessSettings(QuickAccessController& controller, QWidget* parent = nullptr);

    void reportInvalidShortcut();
    void restoreDefaultShortcut();

    QCheckBox* enabledToggle() const { return m_enabled; }
    QuickAccessShortcutRecorder* recorder() const { return m_recorder; }
    QPushButton* restoreDefaultButton() const { return m_restore; }
    QComboBox* returnActionPicker() const { return m_returnAction; }
    QLabel* errorLabel() const { return m_error; }
    // In place of the error when another combination cannot help (no global shortcuts in this session, or the
    // desktop's portal refused): the message, which names what works instead.
    QLabel* noGlobalShortcutsLabel() const { return m_noGlobalShortcuts; }
    static QString noGlobalShortcutsText();
    // Where the desktop assigns the keys: the key it reports, or where to assign one.
    QLabel* desktopBindingLabel() const { return m_desktopBinding; }
    static QString unassignedText();
    static QString assignedText(const QString& trigger);
    static QString unassignedRecorderText();
    QLabel* captionLabel() const { return m_caption; }

    // The caption names only the ways to quick access that exist now: the tray menu while a tray icon is shown,
    // the global shortcut while it is registered, and the command line always.
    static QString captionText(bool trayShown, const std::optional<QString>& shortcut);

private:
    void refresh();
    void applyColors();
    void refreshCaption();

    QuickAccessController& m_controller;
    QCheckBox* m_enabled;
    QuickAccessShortcutRecorder* m_recorder;
    QPushButton* m_restore;
    QComboBox* m_returnAction;
    QLabel* m_error;
    QLabel* m_noGlobalShortcuts;
    QLabel* m_desktopBinding;
    QLabel* m_caption;
    QList<QLabel*> m_rowLabels;
};
