#include "platform/SystemClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

SystemClipboard::SystemClipboard(QObject* parent)
    : QObject(parent) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    connect(clipboard, &QClipboard::changed, this, [this, clipboard](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard) return;
        // Our own copy was counted when it was set, whenever the platform reports it.
        if (m_own && clipboard->mimeData(QClipboard::Clipboard) == m_own) return;
        ++m_changeCount;
    });
}

void SystemClipboard::setSecretText(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(passwordManagerHintFormat(), QByteArrayLiteral("secret"));
    m_own = data;
    ++m_changeCount;
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void SystemClipboard::clear() {
    m_own = nullptr;
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}
