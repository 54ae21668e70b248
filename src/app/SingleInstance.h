#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>

class QDeadlineTimer;
class QLocalServer;
class QLocalSocket;

// Keeps one running instance per user. The instance is whoever holds an exclusive lock (flock) on
// "<socket>.lock" in the user's private runtime folder; only that process removes and creates the socket.
// A later launch hands its arguments over the socket to the running instance and then ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // "<runtime folder>/cn.corvane.orvessa.instance": $XDG_RUNTIME_DIR when it is a private folder of this user,
    // else a 0700 folder of ours in the user's cache folder. Empty when neither can be used.
    static QString defaultSocketPath();
    QString socketPath() const { return m_path; }
    QString lockPath() const { return m_path + QStringLiteral(".lock"); }

    // True when this process is now the running instance. False when the running instance took the
    // arguments (or, after `handOverTimeout`, did not answer: this process must not run then either).
    bool claim(const QStringList& arguments = {});
    bool isPrimary() const { return m_lockFd >= 0; }

    // How long a later launch waits for a running instance that is starting or ending.
    void setHandOverTimeout(std::chrono::milliseconds timeout) { m_handOverTimeout = timeout; }

    static constexpr qsizetype maximumMessageBytes = 16 * 1024;

signals:
    // A later launch handed over its arguments (without the program name).
    void argumentsReceived(const QStringList& arguments);
    // A later launch without arguments: bring the application forward.
    void activationRequested();

private:
    enum class HandOver { delivered, noAnswer };
    enum class Lock { taken, heldElsewhere, unusable };
    Lock tryLock();
    HandOver handOver(const QStringList& arguments, const QDeadlineTimer& deadline);
    bool listen();
    void serve(QLocalSocket* socket);

    QString m_path;
    int m_lockFd = -1;
    QLocalServer* m_server = nullptr;
    std::chrono::milliseconds m_handOverTimeout{10000};
};
