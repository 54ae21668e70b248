#pragma once

#include "vault/VaultItem.h"

#include <QScrollArea>
#include <functional>

class AppModel;
class BrowserLabel;
class ParagraphLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SecretField;

// The detail column: one item, read-only. Editing, restoring and deleting go to the owner. The view belongs
// to one item id; the owner builds a new one for another item, so the details block starts collapsed and
// every secret starts hidden again.
class ItemDetailView : public QScrollArea {
    Q_OBJECT
public:
    ItemDetailView(AppModel& model, const VaultItem& item, std::function<void()> onEdit, std::function<void()> onDelete,
                   std::function<void()> onRestore, QWidget* parent = nullptr);

    // A newer copy of the same item (same id): redraws, keeping the disclosure and the reveal states.
    void setItem(const VaultItem& item);
    const VaultItem& item() const { return m_item; }

    // Labels by kind.
    static QString accountLabel(ItemKind kind);
    static QString secretLabel(ItemKind kind);
    static QString notesHeading(ItemKind kind);
    // A date as zh_CN shows year, abbreviated month and day, whatever the system language.
    static QString formatDate(double timestamp);

    // Another item (another id), shown exactly as a new view of it would show it.
    void showItem(const VaultItem& item);

    // Back to how a new view of the item looks: details collapsed, every secret hidden, scrolled to the top.
    void startOver();

    // Lets go of the item and clears every text that showed it (the session is locking).
    void forget();

    bool detailsExpanded() const { return m_expanded; }
    void setDetailsExpanded(bool expanded);

    QPushButton* editButton() const { return m_edit; }
    QPushButton* restoreButton() const { return m_restore; }
    QPushButton* deleteButton() const { return m_delete; }
    QToolButton* detailsToggle() const { return m_detailsToggle; }
    QWidget* trashBanner() const { return m_banner; }
    QWidget* credentialCard() const { return m_card; }
    QWidget* notesSection() const { return m_notes; }
    QList<SecretField*> secretFields() const { return m_fields; }
    QString nameText() const;
    QString typeText() const;
    QString notesHeadingText() const;
    QString notesText() const;
    QStringList detailRows() const; // "title：value" per row of the details block

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void refresh();
    void rebuildCard();
    void refreshColors();

    AppModel& m_model;
    VaultItem m_item;
    std::function<void()> m_onEdit;
    std::function<void()> m_onDelete;
    std::function<void()> m_onRestore;
    bool m_expanded = false;

    QWidget* m_content = nullptr;
    QPushButton* m_edit = nullptr;
    QWidget* m_avatar = nullptr;
    ParagraphLabel* m_name = nullptr;
    BrowserLabel* m_type = nullptr;
    QWidget* m_banner = nullptr;
    QWidget* m_card = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    // The fields shown: account and secret, then the web site when the item has one.
    QList<SecretField*> m_fields;
    SecretField* m_accountField = nullptr;
    SecretField* m_secretField = nullptr;
    SecretField* m_websiteField = nullptr;
    QWidget* m_websiteDivider = nullptr;
    QWidget* m_notes = nullptr;
    BrowserLabel* m_notesHeading = nullptr;
    ParagraphLabel* m_notesBody = nullptr;
    QWidget* m_details = nullptr;
    QToolButton* m_detailsToggle = nullptr;
    QWidget* m_detailsBody = nullptr;
    QList<std::pair<BrowserLabel*, BrowserLabel*>> m_detailRows;
    QPushButton* m_restore = nullptr;
    QPushButton* m_delete = nullptr;
};
