/*
 * Fetches one https address into memory and reports the result through finished. start sends the
 * request, read moves arriving data into m_body, and done checks the outcome. Every failure,
 * including the deadline and abort, goes through fail. m_finished is set before finished is
 * emitted, so whichever ending comes first wins and later ones do nothing.
 */
#include "platform/UpdateDownload.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
// Also the reply's buffer size, so a fast server cannot pile up much data outside m_body, where
// the cap is checked.
constexpr qint64 readChunk = 64 * 1024;
}

UpdateDownload::UpdateDownload(QNetworkAccessManager& network, const QSslConfiguration& ssl, const QUrl& url,
                               qint64 cap, int deadlineMs, QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_ssl(ssl)
    , m_url(url)
    , m_cap(cap)
{
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(deadlineMs);
    connect(&m_deadline, &QTimer::timeout, this, [this] { fail(QStringLiteral("deadline passed")); });
}

UpdateDownload::~UpdateDownload()
{
    if (m_reply) {
        // Disconnected first, because abort makes the reply emit finished, which would call done
        // on an object being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void UpdateDownload::start()
{
    if (m_url.scheme() != QLatin1String("https") || m_url.host().isEmpty()) {
        // Queued, so finished is never emitted from inside start and the caller may connect after
        // calling it.
        QMetaObject::invokeMethod(
            this, [this] { fail(QStringLiteral("not an https address")); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(m_url);
    request.setSslConfiguration(m_ssl);
    // Under this policy a redirect is followed only once redirectAllowed is emitted, which the
    // handler below does after its check.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Asks for an uncompressed body, so the declared length and the cap count the same bytes.
    request.setRawHeader("Accept-Encoding", "identity");
    // Limits a stalled transfer to 30 seconds, while m_deadline limits the whole download even if
    // data keeps trickling in.
    request.setTransferTimeout(30000);
    m_reply = m_network.get(request);
    m_reply->setReadBufferSize(readChunk);
    m_deadline.start();
    connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl& next) {
        // Compared with the first address, not the previous hop. The default of 443 makes an
        // address without a port equal to one that spells it out.
        const bool sameOrigin = next.scheme() == QLatin1String("https") &&
                                next.host().compare(m_url.host(), Qt::CaseInsensitive) == 0 &&
                                next.port(443) == m_url.port(443) && next.userInfo().isEmpty();
        if (!sameOrigin) {
            fail(QStringLiteral("redirect to another place refused"));
            return;
        }
        emit m_reply->redirectAllowed();
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateDownload::read);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (!m_finished) emit progress(received, total);
    });
    connect(m_reply, &QNetworkReply::finished, this, &UpdateDownload::done);
}

void UpdateDownload::abort()
{
    fail(QStringLiteral("cancelled"));
}

void UpdateDownload::read()
{
    if (m_finished || !m_reply) return;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // A declared length over the cap ends the download early; the header may be absent, so the
    // loop below counts as well.
    if (length.isValid() && length.toLongLong() > m_cap) {
        fail(QStringLiteral("response larger than allowed"));
        return;
    }
    while (m_reply && m_reply->bytesAvailable() > 0) {
        m_body += m_reply->read(std::min(m_reply->bytesAvailable(), readChunk));
        // With a cap of 100000, two full chunks make 131072 bytes and fail, so m_body exceeds the
        // cap by less than one chunk.
        if (m_body.size() > m_cap) {
            fail(QStringLiteral("response larger than allowed"));
            return;
        }
    }
}

void UpdateDownload::done()
{
    if (m_finished || !m_reply) return;
    // Takes in data still buffered when the reply ended. This may itself fail on the cap, hence
    // the second look at m_finished.
    read();
    if (m_finished) return;
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(m_reply->errorString());
        return;
    }
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Other success codes are refused too, such as 206, which carries only part of a body.
    if (status != 200) {
        fail(QStringLiteral("HTTP status %1").arg(status));
        return;
    }
    m_finished = true;
    m_deadline.stop();
    m_reply->deleteLater();
    m_reply = nullptr;
    emit finished(true, m_body, QString());
}

void UpdateDownload::fail(const QString& error)
{
    if (m_finished) return;
    m_finished = true;
    m_deadline.stop();
    m_body.clear();
    if (m_reply) {
        // Without this, abort would bring done back in while the failure is still being handled.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    emit finished(false, {}, error);
}
