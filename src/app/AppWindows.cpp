/*
 * Builds windows on demand from registered factories and tracks them through QPointer, which
 * becomes null once a closed window is destroyed. open therefore treats an id never opened and one
 * since closed alike, and calls the factory again.
 */
#include "app/AppWindows.h"

#include "app/WindowPlacement.h"

AppWindows::AppWindows(QObject* parent)
    : QObject(parent)
{
}

AppWindows::~AppWindows() { closeAll(); }

void AppWindows::registerWindow(const QString& id, Factory factory) { m_factories.insert(id, std::move(factory)); }

QWidget* AppWindows::window(const QString& id) const
{
    const auto it = m_windows.constFind(id);
    return it == m_windows.constEnd() ? nullptr : it->data();
}

QWidget* AppWindows::open(const QString& id)
{
    QWidget* existing = window(id);
    if (!existing) {
        const auto factory = m_factories.constFind(id);
        if (factory == m_factories.constEnd()) return nullptr;
        existing = (*factory)();
        if (!existing) return nullptr;
        existing->setAttribute(Qt::WA_DeleteOnClose);
        WindowPlacement::fit(existing);
        // Stored before the signal goes out, so a handler that calls window(id) already finds it.
        m_windows.insert(id, existing);
        emit opened(id, existing);
    }
    if (existing->isMinimized()) existing->showNormal();
    else existing->show();
    existing->raise();
    existing->activateWindow();
    return existing;
}

void AppWindows::closeAll()
{
    for (auto& w : m_windows) {
        if (w) delete w.data();
    }
    m_windows.clear();
}
