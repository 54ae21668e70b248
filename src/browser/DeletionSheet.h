#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AppModel;
class QComboBox;
class QLabel;
class QPushButton;
class SheetNavigation;
class ToneLabel;

// The sheet that deletes one named thing of the vault after choosing where its items (trash included) go: a
// count of those items, a destination picker, the confirming button and a place for the failure. A destination
// the user chose stays chosen when the vault changes while the sheet is open; should it disappear, the picker
// shows no choice and the deletion is refused until another one is made. A subclass says what it deletes and
// arranges the parts.
class DeletionSheet : public QDialog {
    Q_OBJECT
public:
    // What the sheet deletes, in its words and names.
    struct Subject {
        QString objectName;  // of the sheet; its title and error label are named after it
        QString noun;        // in the buttons' names: "cancelDelete<noun>", "confirmDelete<noun>"
        QString title;       // of the window and its navigation
        QString pickerName;  // object name of the destination picker
        QString placeholder; // the picker without a choice
        QString explanation; // above the picker, %1 the number of items
        QString moveAndDelete;
        QString deleteOnly;
    };

    std::optional<QString> localError() const { return m_localError; }
    void confirmDelete();
    // The deletion's write runs.
    bool deleting() const { return m_deleting; }
    void reject() override;

    QLabel* explanationLabel() const;
    QLabel* errorLabel() const;
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    DeletionSheet(AppModel& model, const Subject& subject, QWidget* parent);

    // "删除“name”？" as the sheet's title line.
    ToneLabel* titleLabel(const QString& name) const;
    // Puts the arranged content under the sheet's navigation, chooses the first destination and starts following
    // the vault.
    SheetNavigation* finish(QWidget* content, const QString& destination);

    virtual int itemCount() const = 0;
    // The destinations offered now, each a shown name and the key it is chosen by.
    virtual QList<std::pair<QString, QString>> destinations() const = 0;
    // Deletes towards the destination with this key, the write in the background; false with the session's error
    // when refused or failed.
    virtual QCoro::Task<bool> deleteTowards(QString key) = 0;
    virtual void counted(int) {}

    const QString& destinationKey() const { return m_destination; }
    void setDestinationKey(const QString& key);

    AppModel& m_model;
    ToneLabel* m_explanation = nullptr;
    QWidget* m_pickerRow = nullptr;
    QComboBox* m_picker = nullptr;
    ToneLabel* m_error = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;

private:
    void refresh();
    QCoro::Task<> runDelete();
    void setDeleting(bool deleting);

    const Subject m_subject;
    QString m_destination;
    std::optional<QString> m_localError;
    bool m_deleting = false;
};
