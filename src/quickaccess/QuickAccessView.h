#pragma once

#include "vault/VaultItem.h"

#include <QWidget>

class AppModel;
class QuickAccessController;
class SearchField;
class UnlockSecureField;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QuickAccessKeyHint;
class QuickAccessResultModel;
class SymbolView;

// The content of the quick-access panel: one rounded card with the unlock prompt while the vault is locked, or
// the search field, the ranked results with their copy buttons and the footer of key hints. Every action goes to
// the controller; the view keeps only the typed password and the focus.
class QuickAccessView : public QWidget {
    Q_OBJECT
public:
    QuickAccessView(QuickAccessController& controller, AppModel& model, QWidget* parent = nullptr);
    ~QuickAccessView() override;

    // The host of a website text ("" when it has none); a text without "://" is read as https.
    static QString websiteHost(const QString& website);
    // The row's second line: account, website host, category and type name, the empty ones left out.
    static QString subtitle(const AppModel& model, const VaultItem& item);
    // "搜索结果", "最近取用优先" or "全部项目".
    QString resultsTitle() const;

    void openVault();
    void submitPassword();

    // Parts the tests reach.
    SearchField* searchField() const { return m_search; }
    UnlockSecureField* passwordField() const { return m_password; }
    QListView* resultList() const { return m_list; }
    // The rectangles of a row's copy buttons in the list's viewport (empty when the row has none).
    QRect copyButtonRect(int row, bool password) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildUnlocked();
    QWidget* buildLocked();
    QWidget* buildFooter();
    void refresh();
    void refreshResults();
    void focusRequested();
    void scrollToSelection();
    void applyColors();

    QuickAccessController& m_controller;
    AppModel& m_model;
    qint64 m_seenFocusRequest;
    std::optional<QUuid> m_shownSelection;

    SymbolView* m_statusIcon = nullptr;
    QLabel* m_statusText = nullptr;
    QWidget* m_statusCapsule = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_unlocked = nullptr;
    QWidget* m_locked = nullptr;

    SearchField* m_search = nullptr;
    QLabel* m_resultsTitle = nullptr;
    QLabel* m_resultsCount = nullptr;
    QStackedWidget* m_resultsStack = nullptr;
    QListView* m_list = nullptr;
    QuickAccessResultModel* m_results = nullptr;
    SymbolView* m_emptyIcon = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyCaption = nullptr;
    QPushButton* m_emptyButton = nullptr;
    QuickAccessKeyHint* m_primaryHint = nullptr;
    QuickAccessKeyHint* m_accountHint = nullptr;
    QuickAccessKeyHint* m_openHint = nullptr;

    QLabel* m_lockedTitle = nullptr;
    QLabel* m_lockedCaption = nullptr;
    QWidget* m_passwordRow = nullptr;
    UnlockSecureField* m_password = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_unlockButtons = nullptr;
    QPushButton* m_biometric = nullptr;
    QPushButton* m_unlock = nullptr;
    QPushButton* m_openVault = nullptr;
};
