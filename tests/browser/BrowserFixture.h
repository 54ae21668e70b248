#pragma once

#include "session/AppModel.h"
#include "session/SyncControlling.h"
#include "vault/VaultContent.h"

#include <QTemporaryDir>
#include <memory>

// A clock the test moves by hand.
class ManualClock final : public Clock {
public:
    double now() const override { return value; }
    double value = 790000000.0; // 2026-01-13
};

// Sync that does nothing.
class IdleSync final : public SyncControlling {
public:
    void scheduleSync() override {}
    void suspend() override {}
    void pause() override {}
    bool running() const override { return false; }
};

// An unlocked session on a vault file in a temporary folder, opened directly with a random key.
struct BrowserFixture {
    QTemporaryDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<LocalClipboard> clipboard = std::make_shared<LocalClipboard>();
    std::unique_ptr<AppModel> model;
    QByteArray key;
    QUuid vaultID = QUuid::createUuid();

    BrowserFixture();
    ~BrowserFixture();
    // Writes the content as the vault file and opens the session on it.
    void open(const VaultContent& content);
    // Writes new content behind the session's back and hands it in, as a sync pass would.
    void replaceFromElsewhere(const VaultContent& content);
    VaultItem& item(const QString& name);
    VaultContent content;
};

// Items for fixtures; dates from the fixture's clock.
VaultItem makeItem(const QString& name, ItemKind kind = ItemKind::login, const QString& username = {},
                   const QString& password = {}, const QString& category = QStringLiteral("个人生活"));
VaultItem trashed(VaultItem item, double when = 789000000.0);
// The starting content (types and three categories) with these items.
VaultContent contentWith(const QList<VaultItem>& items);
// Thirty items of every kind with Chinese and Latin names, some in the trash.
VaultContent realisticContent();
