#pragma once

#include "AppFixture.h"

#include "vault/VaultCrypto.h"
#include "vault/VaultDisk.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTest>

// A session opened on a vault file in a temporary folder without a key derivation per test, and a shown main
// window that sheets attach to.
struct EditorFixture : AppFixture {
    QMainWindow window;

    explicit EditorFixture(const VaultContent& content = AppModel::startingContent())
    {
        open(content);
        window.resize(1000, 720);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window, 30000);
    }

    static const QByteArray& salt()
    {
        static const QByteArray s(32, '\x42');
        return s;
    }
    static const QByteArray& key()
    {
        static const QByteArray k = VaultCrypto::deriveKey(kPassword, salt(), VaultCrypto::defaultIterations);
        return k;
    }

    void open(const VaultContent& content)
    {
        const QByteArray bytes =
            VaultCrypto::seal(content, key(), QUuid::createUuid(), VaultCrypto::defaultIterations, salt());
        VaultDisk(vaultPath()).write(bytes, false);
        model->adoptVault(key(), VaultCrypto::decodeEnvelope(bytes), content);
    }

    VaultContent onDisk() const
    {
        QFile file(vaultPath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return VaultCrypto::open(file.readAll(), key());
    }

    // Writing the vault fails from now on: a plain file stands where the vault folder was.
    void breakWrites()
    {
        const QString folder = QFileInfo(vaultPath()).absolutePath();
        QDir(folder).removeRecursively();
        QFile blocker(folder);
        (void)blocker.open(QIODevice::WriteOnly);
    }

    // Writing works again; the vault file holds the session's content.
    void repairWrites()
    {
        QFile::remove(QFileInfo(vaultPath()).absolutePath());
        open(model->content());
    }

    const VaultItem* stored(const QUuid& id) const
    {
        for (const VaultItem& item : model->content().items)
            if (item.id == id) return &item;
        return nullptr;
    }
};

inline VaultItem sampleItem(const QString& name, ItemKind kind = ItemKind::login,
                            const QString& category = QStringLiteral("个人生活"))
{
    const bool note = kind == ItemKind::note;
    return VaultItem(QUuid::createUuid(), name, note ? QString() : QStringLiteral("me@example.com"),
                     note ? QString() : QStringLiteral("s3cret!"), note ? QString() : QStringLiteral("example.com"),
                     QStringLiteral("旧备注"), category, QString(), kind, std::nullopt);
}

inline VaultContent contentWithItems(const QList<VaultItem>& items)
{
    VaultContent content = AppModel::startingContent();
    content.items = items;
    return content;
}

// Types text as key presses; characters beyond ASCII (Chinese) arrive as key events carrying their text.
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80 && c != QLatin1Char('\n')) {
            QTest::keyClick(widget, c.toLatin1());
        } else if (c == QLatin1Char('\n')) {
            QTest::keyClick(widget, Qt::Key_Return);
        } else {
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}
