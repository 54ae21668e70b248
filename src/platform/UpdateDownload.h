#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// One bounded HTTPS request: certificate checked against the given configuration, redirects only to https on
// the same host and port, at most `cap` bytes held, and an overall deadline. Emits finished exactly once.
class UpdateDownload : public QObject {
    Q_OBJECT
public:
    UpdateDownload(QNetworkAccessManager& network, const QSslConfiguration& ssl, const QUrl& url, qint64 cap,
                   int deadlineMs, QObject* parent = nullptr);
    ~UpdateDownload() override;

    void start();
    void abort();

signals:
    void progress(qint64 received, qint64 total);
    // ok: the whole body with status 200; otherwise error names the failure.
    void finished(bool ok, const QByteArray& body, const QString& error);

private:
    void read();
    void fail(const QString& error);
    void done();

    QNetworkAccessManager& m_network;
    QSslConfiguration m_ssl;
    QUrl m_url;
    qint64 m_cap;
    QTimer m_deadline;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    bool m_finished = false;
};
