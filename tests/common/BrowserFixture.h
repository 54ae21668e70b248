/*
 * Sets up an unlocked vault session for tests without a password or key derivation, and builds the
 * items to put in it. A fixture's constructor prepares the model over a temporary folder, but the
 * session has nothing in it until open() seals the content, writes the file and hands the model
 * the same key and content. Later changes go in through replaceFromElsewhere(). The fixture keeps
 * its own copy of the content last handed over, and item() looks names up in that copy rather than
 * in the model. The free functions build such content and need no fixture.
 */
#pragma once

#include "session/AppModel.h"
#include "session/SyncControlling.h"
#include "vault/VaultContent.h"

#include "vault/VaultCrypto.h"
#include "vault/VaultDisk.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <memory>

// A clock the test moves by hand.
class ManualClock final : public Clock {
public:
    double now() const override { return value; }
    // Counted in seconds from the start of 2001 in UTC, which puts this value on the date shown.
    // The clock stands still until a test assigns a new value.
    double value = 790000000.0; // 2026-01-13
};

// Sync that does nothing.
class IdleSync final : public SyncControlling {
public:
    void scheduleSync() override {}
    void suspend() override {}
    void pause() override {}
    // Always false, so a caller that asks finds no sync pass in progress.
    bool running() const override { return false; }
};

// An unlocked session on a vault file in a temporary folder, opened directly with a random key.
struct BrowserFixture {
    // Declared before the model so that the folder is removed only after the model is destroyed,
    // since members go in reverse order.
    QTemporaryDir dir;
    // Shared with the model through its options, so moving value here changes the time the session
    // reads.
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
    // The reference points into content.items and stops being valid once the list is changed or
    // content is replaced. An edit through it touches the fixture's copy; pass content to
    // replaceFromElsewhere() to give it to the session.
    VaultItem& item(const QString& name);
    VaultContent content;
};

// Items for fixtures; dates from the fixture's clock.
VaultItem makeItem(const QString& name, ItemKind kind = ItemKind::login, const QString& username = {},
                   const QString& password = {}, const QString& category = QStringLiteral("个人生活"));
// The default lies 1000000 seconds, about eleven and a half days, before a fresh ManualClock's
// time.
VaultItem trashed(VaultItem item, double when = 789000000.0);
// The starting content (types and three categories) with these items.
VaultContent contentWith(const QList<VaultItem>& items);
// Thirty items of every kind with Chinese and Latin names, some in the trash.
VaultContent realisticContent();

// Definitions.

inline BrowserFixture::BrowserFixture()
{
    // A new 32-byte key for each fixture; bounded(256) yields 0 to 255, so every byte value can
    // occur.
    key.resize(32);
    for (char& c : key)
        c = char(QRandomGenerator::global()->bounded(256));
    AppModelOptions options;
    // Must stay the same path that open() writes to, or the model's storage and the sealed file
    // would part ways.
    options.storagePath = dir.filePath(QStringLiteral("vault/vault.orvessavault"));
    options.clock = clock;
    options.clipboard = clipboard;
    // A settings file inside the temporary folder keeps tests from sharing preferences with each
    // other.
    options.preferences = std::make_shared<SettingsPreferences>(dir.filePath(QStringLiteral("settings.ini")));
    options.makeSync = [](AppModel&, const QString&) { return std::make_unique<IdleSync>(); };
    model = std::make_unique<AppModel>(options);
}

inline BrowserFixture::~BrowserFixture()
{
    // Ends the session while the key, the content and the folder still exist.
    model.reset();
}

inline void BrowserFixture::open(const VaultContent& c)
{
    content = c;
    // A fixed salt is enough because the key is random and not derived from it; seal() still takes
    // one.
    const QByteArray salt(32, '\x21');
    const QByteArray bytes = VaultCrypto::seal(c, key, vaultID, VaultCrypto::defaultIterations, salt);
    VaultDisk(dir.filePath(QStringLiteral("vault/vault.orvessavault"))).write(bytes, false);
    // The envelope is decoded from the very bytes just written, so the model's envelope and the
    // file agree on vault ID and salt.
    model->adoptVault(key, VaultCrypto::decodeEnvelope(bytes), c);
}

inline void BrowserFixture::replaceFromElsewhere(const VaultContent& c)
{
    content = c;
    // Goes straight to the model; no sealing or file write happens in this function.
    model->replaceContent(c);
}

inline VaultItem& BrowserFixture::item(const QString& name)
{
    // The first match wins when names repeat, and items in the trash are found too.
    for (VaultItem& i : content.items)
        if (i.name == name) return i;
    // Aborts the test program, so no reference has to be returned for an unknown name.
    qFatal("no item %s", qPrintable(name));
}

inline VaultItem makeItem(const QString& name, ItemKind kind, const QString& username, const QString& password,
                          const QString& category)
{
    // A fresh clock at its starting value, so moving a fixture's clock does not alter the time
    // given to items made later.
    ManualClock clock;
    return VaultItem(QUuid::createUuid(), name, username, password, QString(), QString(), category, QString(), kind,
                     std::nullopt, clock);
}

inline VaultItem trashed(VaultItem item, double when)
{
    item.deletedAt = when;
    return item;
}

inline VaultContent contentWith(const QList<VaultItem>& items)
{
    VaultContent c = AppModel::startingContent();
    // Replaces the whole item list and keeps everything else from the starting content.
    c.items = items;
    return c;
}

inline VaultContent realisticContent()
{
    struct Row {
        const char* name;
        ItemKind kind;
        const char* user;
        const char* password;
        const char* website;
        const char* category;
        const char* notes;
        bool trash;
    };
    // 26 rows are active (15 logins, 3 Wi-Fi, 4 API, 4 notes) and the last four are trashed, one
    // of each kind. Adding or moving a row shifts these counts and the dates of the rows after it.
    const Row rows[] = {
        {"微信", ItemKind::login, "zhang.wei@qq.com", "W3ch@t-2024!", "https://weixin.qq.com", "个人生活", "", false},
        {"支付宝", ItemKind::login, "13812345678", "Zfb#8848", "https://www.alipay.com", "个人生活", "", false},
        {"GitHub", ItemKind::login, "zhangwei-dev", "gh-P@ss-9912", "https://github.com", "开发工具", "", false},
        {"Apple 账号", ItemKind::login, "zhang.wei@icloud.com", "Appl3-Id!", "https://appleid.apple.com", "个人生活",
         "", false},
        {"公司邮箱", ItemKind::login, "wei.zhang@corvane.cn", "Mail-2025-Q1", "https://mail.corvane.cn", "工作办公",
         "VPN 连接后才能访问", false},
        {"淘宝", ItemKind::login, "小张购物", "Tb!556677", "https://www.taobao.com", "个人生活", "", false},
        {"京东", ItemKind::login, "zw_jd", "Jd$2024", "https://www.jd.com", "个人生活", "", false},
        {"Figma", ItemKind::login, "wei@corvane.cn", "f1gma-Design", "https://figma.com", "工作办公", "", false},
        {"Notion", ItemKind::login, "wei@corvane.cn", "", "https://notion.so", "工作办公", "", false},
        {"招商银行", ItemKind::login, "", "Cmb-778899", "https://www.cmbchina.com", "个人生活",
         "信用卡还款日：每月 8 日", false},
        {"Steam", ItemKind::login, "zw_gamer", "St3am-Key", "https://store.steampowered.com", "个人生活", "", false},
        {"12306 铁路", ItemKind::login, "zhangwei1990", "Rail12306!", "https://www.12306.cn", "个人生活", "", false},
        {"家里 Wi-Fi", ItemKind::wifi, "ZW-Home-5G", "home-wifi-2024", "", "个人生活", "路由器在客厅电视柜下面", false},
        {"办公室 Wi-Fi", ItemKind::wifi, "Corvane-Office", "C0rvane!Office", "", "工作办公", "", false},
        {"咖啡店热点", ItemKind::wifi, "Luckin-Guest", "", "", "未分类", "", false},
        {"OpenAI API", ItemKind::api, "orvessa-prod", "sk-live-8f2a9c0d7e6b5a4f3e2d1c0b", "https://platform.openai.com",
         "开发工具", "每月额度 100 美元", false},
        {"阿里云 AccessKey", ItemKind::api, "LTAI5tXXXX", "aliyun-secret-0099", "https://ram.console.aliyun.com",
         "开发工具", "", false},
        {"Stripe", ItemKind::api, "acct_1Orvessa", "sk_test_51Orvessa", "https://dashboard.stripe.com", "开发工具", "",
         false},
        {"腾讯云 SecretId", ItemKind::api, "AKIDxxxx", "tc-secret-key", "", "开发工具", "", false},
        {"护照信息", ItemKind::note, "", "", "", "个人生活", "护照号码：E12345678\n有效期至：2031 年 5 月", false},
        {"体检记录", ItemKind::note, "", "", "", "个人生活", "2025 年体检：一切正常。\n下次复查：2026 年 3 月。",
         false},
        {"服务器恢复码", ItemKind::note, "", "R3C0V-ERY1-CODE", "", "开发工具", "备用恢复码，妥善保管", false},
        {"会议纪要", ItemKind::note, "", "", "", "工作办公", "", false},
        {"Dropbox", ItemKind::login, "zw@example.com", "Dr0pb0x!", "https://dropbox.com", "工作办公", "", false},
        {"Slack", ItemKind::login, "wei", "Sl@ck-2025", "https://corvane.slack.com", "工作办公", "", false},
        {"小红书", ItemKind::login, "薇薇安", "Xhs-Red-2024", "https://www.xiaohongshu.com", "个人生活", "", false},
        {"旧版论坛", ItemKind::login, "old_user", "forum-pass", "https://bbs.example.cn", "个人生活", "", true},
        {"过期 API Key", ItemKind::api, "legacy", "sk-old-000", "", "开发工具", "", true},
        {"旧路由器", ItemKind::wifi, "TP-LINK_OLD", "12345678", "", "个人生活", "", true},
        {"草稿笔记", ItemKind::note, "", "", "", "未分类", "已经不需要了", true},
    };
    QList<VaultItem> items;
    double t = 780000000.0;
    for (const Row& r : rows) {
        VaultItem item = makeItem(QString::fromUtf8(r.name), r.kind, QString::fromUtf8(r.user),
                                  QString::fromUtf8(r.password), QString::fromUtf8(r.category));
        item.website = QString::fromUtf8(r.website);
        item.notes = QString::fromUtf8(r.notes);
        item.createdAt = t;
        item.updatedAt = t + 86400 * 30;
        // Creation times step by three days: 780000000 for the first row, 780259200 for the
        // second. No two rows tie, so sorting by either date follows the row order.
        t += 86400 * 3;
        if (r.trash) item.deletedAt = 789500000.0;
        items.append(item);
    }
    return contentWith(items);
}
