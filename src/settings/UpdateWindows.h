#pragma once

#include "platform/UpdateUserDriver.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QPlainTextEdit;

// The updater's own window: the offer "发现新版本" with the version and its notes, then the download's
// progress and the installation.
class UpdateWindows : public QWidget, public UpdateUserDriver {
    Q_OBJECT
public:
    explicit UpdateWindows(QString installedVersion = {}, QWidget* parent = nullptr);
    // The version this build runs as, the one the updater compares with the feed.
    static QString installedVersionOfThisBuild();

    void showUpdateFound(const UpdateItem& item, std::function<void(bool install)> reply) override;
    void showDownloadProgress(qint64 received, qint64 total, std::function<void()> cancel) override;
    void showPreparing(std::function<void()> cancel) override;
    void showInstalling() override;
    void dismiss() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void answer(bool install);
    void restyle();

    QString m_installedVersion;
    QStackedWidget* m_pages;
    QLabel* m_offerTitle;
    QLabel* m_offerText;
    QPlainTextEdit* m_notes;
    QPushButton* m_later;
    QPushButton* m_install;
    QLabel* m_progressTitle;
    QLabel* m_progressText;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    std::function<void(bool)> m_reply;
    std::function<void()> m_cancelDownload;
};
