#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class CloudPasswordSource;

// What a request to the user's cloud database needs.
struct CloudCredentials {
    QUrl server;
    QString user;
    QString password;
    ~CloudCredentials();
};

// The signed-in cloud account: the server address and user name from "cloud-account.json" in the application's
// configuration folder, the password from a CloudPasswordSource (the Secret Service in the app). No file means no
// account is signed in. Any change of the file's bytes (created, edited, replaced, removed) emits accountChanged.
//
// The file: {"server": "https://couch.example.org:6984", "user": "alice"}
class CloudAccount : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QUrl server;
        QString user;
        bool operator==(const Settings&) const = default;
    };

    static constexpr qsizetype maximumFileBytes = 64 * 1024;

    // ~/.config/cn.corvane.orvessa/cloud-account.json
    static QString defaultPath();

    explicit CloudAccount(QString path = defaultPath(), std::shared_ptr<CloudPasswordSource> passwords = {},
                          QObject* parent = nullptr);
    ~CloudAccount() override;

    QString path() const { return m_path; }

    // The file's settings; nothing when it is missing, unreadable, refused or not a valid account.
    std::optional<Settings> settings() const;
    // Why the file is not used although it is there: other users can change it (the file, or its folder, is
    // writable by group or others, or belongs to someone else). Nothing when it is used or missing.
    std::optional<QString> refusal() const;
    static std::optional<Settings> parse(const QByteArray& json);

    // The settings with the stored password; nothing when no account is signed in or no password is stored.
    QCoro::Task<std::optional<CloudCredentials>> credentials();

signals:
    void accountChanged();

private:
    void watch();
    void rescan();
    std::optional<QByteArray> readFile() const;

    QString m_path;
    std::shared_ptr<CloudPasswordSource> m_passwords;
    QFileSystemWatcher m_watcher;
    std::optional<QByteArray> m_seen;
};
