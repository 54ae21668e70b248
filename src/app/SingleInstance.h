#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// Keeps one running instance per user: the first process listens on a socket in the user's runtime folder,
// a later one asks it to come forward and then ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultSocketPath();
    // What a later launch asks of the running instance.
    enum class Request { activate, quickAccess };

    // True when this process is now the running instance; false when another instance was asked to
    // show itself (or, with Request::quickAccess, to toggle its quick-access panel) instead.
    bool claim(Request request = Request::activate);
    QString socketPath() const { return m_path; }

signals:
    void activationRequested();
    void quickAccessRequested();

private:
    bool askRunningInstance(Request request);
    QString m_path;
    QLocalServer* m_server = nullptr;
};
