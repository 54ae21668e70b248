#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

// The application's windows by identifier ("main", "settings", "about"): at most one window each; opening an
// identifier again brings the existing window forward. A closed window is destroyed and built anew on the
// next opening. A new window opens centred inside the part of the screen the desktop's panels leave free.
class AppWindows : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*()>;
    explicit AppWindows(QObject* parent = nullptr);
    ~AppWindows() override;

    void registerWindow(const QString& id, Factory factory);
    QWidget* open(const QString& id);
    QWidget* window(const QString& id) const;
    void closeAll();

signals:
    void opened(const QString& id, QWidget* window);

private:
    QHash<QString, Factory> m_factories;
    QHash<QString, QPointer<QWidget>> m_windows;
};
