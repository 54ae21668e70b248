#pragma once

#include "app/UnsavedChanges.h"
#include "vault/VaultItem.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AppModel;
class EditorFieldSurface;
class ItemAvatar;
class NotesEditor;
class ParagraphLabel;
class QLabel;
class QLineEdit;
class QMenu;
#include <QMessageBox>
class QPushButton;
class QToolButton;
class SymbolView;

// The sheet that creates or edits one item. Every control edits a private working copy; only "保存" hands it,
// with the version the sheet started from, to the session, which saves an edit of an item that changed
// meanwhile as a separate copy. Leaving with unsaved changes asks first. The sheet is window-modal and opened
// with open(); it closes itself when the vault locks.
class ItemEditor : public QDialog, public UnsavedChanges {
    Q_OBJECT
public:
    enum class Field { name, username, password, website };

    ItemEditor(AppModel& model, const VaultItem& item, QWidget* parent = nullptr);
    ~ItemEditor() override;

    // Opens a new editor as a sheet of the parent's window; it deletes itself when closed.
    static ItemEditor* present(AppModel& model, const VaultItem& item, QWidget* parent);

    const VaultItem& item() const { return m_item; }
    const VaultItem& original() const { return m_original; }
    bool isExistingItem() const;
    bool changed() const { return m_item != m_original; }
    QString selectedTypeID() const { return m_item.effectiveTypeID(); }
    QString currentTypeName() const;
    std::optional<QString> editorError() const { return m_editorError; }
    std::optional<bool> wasExisting() const { return m_wasExisting; }
    bool revealed() const { return m_reveal; }
    bool notesFocused() const { return m_notesFocused; }
    // A save runs: the sheet stays, says so and takes no other action until the file is written.
    bool saving() const { return m_saving; }
    std::optional<Field> focused() const;
    int notesHeight() const;

    void save();
    void cancel();
    void selectType(const QString& id);
    void chooseCategory(const QString& name);
    void advanceFocus(Field from);
    void focus(std::optional<Field> field);
    void toggleReveal();

    // Asked before the application quits: an open sheet with a changed working copy asks the discard question.
    bool hasUnsavedChanges() const override;
    void askToDiscard(std::function<void()> discarded) override;

    // The controls, for tests and automation.
    QLabel* titleLabel() const { return m_title; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* usernameField() const { return m_username; }
    QLineEdit* passwordField() const { return m_password; }
    QLineEdit* websiteField() const { return m_website; }
    NotesEditor* notesEditor() const { return m_notes; }
    QPushButton* typeMenuButton() const { return m_typeButton; }
    QPushButton* categoryMenuButton() const { return m_categoryButton; }
    QMenu* typeMenu() const { return m_typeMenu; }
    QMenu* categoryMenu() const { return m_categoryMenu; }
    QToolButton* revealButton() const { return m_revealButton; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QWidget* credentialRows() const { return m_credentials; }
    QWidget* errorLine() const { return m_errorLine; }
    QLabel* usernameLabel() const { return m_usernameLabel; }
    QLabel* passwordLabel() const { return m_passwordLabel; }
    QLabel* notesLabel() const { return m_notesLabel; }
    QLabel* notesOptionalLabel() const { return m_notesOptional; }
    // The discard question while it is up.
    QMessageBox* discardAlert() const { return m_discard; }

    static constexpr int sheetWidth = 640;
    static constexpr int sheetHeight = 660;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void appeared();
    void edit(const std::function<void(VaultItem&)>& change);
    void itemChanged();
    void refresh();
    void refreshTitle();
    void refreshSaveButton();
    void rebuildTypeMenu();
    void rebuildCategoryMenu();
    void showDiscardQuestion();
    void dismiss();
    QCoro::Task<> runSave();
    void setSaving(bool saving);
    void vaultLocked();
    QLineEdit* fieldWidget(Field field) const;

    AppModel& m_model;
    VaultItem m_item;
    const VaultItem m_original;
    bool m_reveal = false;
    bool m_notesFocused = false;
    std::optional<QString> m_editorError;
    std::optional<bool> m_wasExisting;
    bool m_dismissed = false;
    bool m_saving = false;
    // Where the keyboard was when the save began.
    QPointer<QWidget> m_focusBeforeSave;

    ItemAvatar* m_avatar = nullptr;
    QLabel* m_title = nullptr;
    QLineEdit* m_name = nullptr;
    QPushButton* m_typeButton = nullptr;
    QPushButton* m_categoryButton = nullptr;
    QMenu* m_typeMenu = nullptr;
    QMenu* m_categoryMenu = nullptr;
    QWidget* m_credentials = nullptr;
    QWidget* m_credentialDivider = nullptr;
    QLabel* m_usernameLabel = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLineEdit* m_username = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_website = nullptr;
    QToolButton* m_revealButton = nullptr;
    QLabel* m_notesLabel = nullptr;
    QLabel* m_notesRequired = nullptr;
    QLabel* m_notesOptional = nullptr;
    NotesEditor* m_notes = nullptr;
    EditorFieldSurface* m_notesSurface = nullptr;
    QWidget* m_errorLine = nullptr;
    ParagraphLabel* m_errorText = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    QPointer<QMessageBox> m_discard;
    // Runs once the user discards the changes through the question asked before quitting.
    std::function<void()> m_afterDiscard;
    class QScrollArea* m_scroll = nullptr;
};
