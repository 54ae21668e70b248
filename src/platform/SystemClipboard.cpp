#include "platform/SystemClipboard.h"

#include "platform/SecretMimeData.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QMimeData>

SystemClipboard::SystemClipboard(QObject* parent)
    : QObject(parent)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    connect(clipboard, &QClipboard::changed, this, [this, clipboard](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard) return;
        // Our own copy was counted when it was set, whenever the platform reports it.
        if (m_own && clipboard->mimeData(QClipboard::Clipboard) == m_own) return;
        ++m_changeCount;
    });
}

void SystemClipboard::setSecretText(const QString& text, std::chrono::milliseconds lifetime)
{
    if (!m_compositorKeepsCopies) m_compositorKeepsCopies = compositorKeepsCopies();
    auto* data = new SecretMimeData(text, lifetime, *m_compositorKeepsCopies);
    if (m_own) m_own->expire();
    m_own = data;
    ++m_changeCount;
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void SystemClipboard::clear()
{
    // The desktop may keep us as the owner whatever clear() asks for: the data itself stops answering.
    if (m_own) m_own->expire();
    m_own = nullptr;
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

bool SystemClipboard::compositorKeepsCopies()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QStringLiteral("org.gnome.Mutter.DisplayConfig")).value();
}
