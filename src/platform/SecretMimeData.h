#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QMimeData>
#include <chrono>

// Clipboard contents that hold a secret for a limited time. The desktop asks the owner for the bytes on every
// paste, and a compositor may ignore the owner's request to drop the selection (GNOME does for a client
// without the keyboard): once expired, this answers every request with nothing and offers no text any more.
// The secret is kept only here, as UTF-8, and overwritten when it expires or the object goes.
class SecretMimeData final : public QMimeData {
    Q_OBJECT
public:
    // With firstReadIsTheDesktops, the first request for the text gets nothing: GNOME's mutter reads a new
    // selection at once to keep a copy of its own, which on Wayland it serves after the owner has gone (a clear,
    // or the end of the process), long after this copy ended.
    SecretMimeData(const QString& secret, std::chrono::milliseconds lifetime, bool firstReadIsTheDesktops = false);
    ~SecretMimeData() override;

    // Overwrites the secret now; every later request gets nothing.
    void expire();
    bool expired() const;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    bool isTextFormat(const QString& mimeType) const;
    // Expires the secret once its time has run out; const because the request paths are.
    void expireIfDue() const;

    mutable QByteArray m_secret;
    mutable bool m_withholdNextRead;
    QDeadlineTimer m_deadline;
};
