#pragma once

#include "vault/ImportPreview.h"
#include "vault/MigrationSource.h"

#include <QAbstractListModel>
#include <QDialog>
#include <optional>

class QListView;
class QPushButton;
class ToneLabel;

// The new items of a preview, one row each: the name, then the kind's title and the category.
class ImportPreviewListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { DetailRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;
    void setItems(const QList<VaultItem>& items);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<VaultItem> m_items;
};

// The import preview sheet: what a migration would add, what it leaves out, and the confirmation.
class ImportPreviewSheet : public QDialog {
    Q_OBJECT
public:
    explicit ImportPreviewSheet(QWidget* parent);

    void setPreview(MigrationSource source, const ImportPreview& preview);
    void setError(const std::optional<QString>& message);
    // The import's write runs: the confirmation says so and the sheet stays until it ends.
    void setImporting(bool importing);
    bool importing() const { return m_importing; }
    void reject() override;
    std::optional<QString> error() const;

    QString headline() const;
    QString counts() const;
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }
    QListView* list() const { return m_list; }
    ImportPreviewListModel* listModel() const { return m_model; }

signals:
    void confirmRequested();
    void cancelRequested();

private:
    ToneLabel* m_headline;
    ToneLabel* m_counts;
    QListView* m_list;
    ImportPreviewListModel* m_model;
    ToneLabel* m_error;
    QPushButton* m_confirm;
    QPushButton* m_cancel;
    QString m_confirmText;
    bool m_importing = false;
};
