/*
 * Generates vault contents from a seeded random generator. realisticContent creates the generator
 * and passes it by reference to realisticItem for each index, which draws from it directly and
 * through pick and randomPassword. They all advance that one sequence, so a draw added or removed
 * in one of them changes the values drawn after it. Names, user names and clock times also carry
 * the index, which keeps them apart.
 */
#pragma once

// Realistic vault contents for the benches: Chinese and Latin names, user names, random passwords, web sites,
// notes of a few lines in either script, all four kinds. The same count and seed give the same items.

#include "vault/VaultContent.h"

#include <QRandomGenerator>
#include <QStringList>
#include <iterator>

namespace BenchVaults {

// Stands still at the time it was given, so what an item takes from it follows from the item's
// index and not from the moment the bench runs.
class FixedClock final : public Clock {
public:
    explicit FixedClock(double t)
        : m_t(t)
    {
    }
    double now() const override { return m_t; }

private:
    double m_t;
};

// The list must not be empty: bounded gives 0 to size - 1, and an empty list has no valid index.
inline QString pick(QRandomGenerator& rng, const QStringList& list) { return list.at(int(rng.bounded(list.size()))); }

inline QString randomPassword(QRandomGenerator& rng, int length)
{
    // Leaves out the look-alikes I, O, l, 0 and 1.
    static const QString alphabet
        = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789!@#$%^&*-_=+?");
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i) out.append(alphabet.at(int(rng.bounded(alphabet.size()))));
    return out;
}

inline VaultItem realisticItem(QRandomGenerator& rng, int index, const QStringList& categories)
{
    static const QStringList chineseNames = {
        QStringLiteral("招商银行网银"), QStringLiteral("支付宝"),     QStringLiteral("微信"),
        QStringLiteral("淘宝"),         QStringLiteral("京东商城"),   QStringLiteral("网易邮箱"),
        QStringLiteral("中国移动"),     QStringLiteral("公司 VPN"),   QStringLiteral("家里的 Wi-Fi"),
        QStringLiteral("阿里云 API"),   QStringLiteral("12306 铁路"), QStringLiteral("个人所得税"),
    };
    static const QStringList latinNames = {
        QStringLiteral("GitHub"),  QStringLiteral("Gmail"),          QStringLiteral("Amazon Web Services"),
        QStringLiteral("Dropbox"), QStringLiteral("Stack Overflow"), QStringLiteral("Notion"),
        QStringLiteral("Figma"),   QStringLiteral("Office Wi-Fi"),   QStringLiteral("Stripe API"),
    };
    static const QStringList noteLines = {
        QStringLiteral("密保问题：第一所学校的名字。"),
        QStringLiteral("每 90 天需要更换一次密码，上次更换是三月。"),
        QStringLiteral("恢复码保存在保险柜里，不要拍照。"),
        QStringLiteral("Recovery codes: 4821-9930, 1177-0452, 6690-3381"),
        QStringLiteral("Shared with the team; rotate after anyone leaves."),
        QStringLiteral("客服电话 95555，工作日 9:00–18:00"),
        QStringLiteral("Router admin at 192.168.1.1, firmware 3.2.7"),
    };
    static const QStringList tags = {QString(), QStringLiteral("工作"), QStringLiteral("重要, 家庭"),
                                     QStringLiteral("finance"), QStringLiteral("dev, 云服务")};
    // Repetition sets the weights: five entries in eight are logins, and the other three kinds
    // have one each.
    static const ItemKind kinds[] = {ItemKind::login, ItemKind::login, ItemKind::login, ItemKind::login,
                                     ItemKind::login, ItemKind::note,  ItemKind::wifi,  ItemKind::api};

    const bool chinese = rng.bounded(2) == 0;
    const QString name
        = (chinese ? pick(rng, chineseNames) : pick(rng, latinNames)) + QLatin1Char(' ') + QString::number(index);
    const ItemKind kind = kinds[rng.bounded(int(std::size(kinds)))];
    QString notes;
    // Zero to three lines, possibly the same one twice, with a line break only between them.
    for (int lines = int(rng.bounded(4)); lines > 0; --lines) {
        if (!notes.isEmpty()) notes += QLatin1Char('\n');
        notes += pick(rng, noteLines);
    }
    const QString user = chinese ? QStringLiteral("zhang.wei%1@163.com").arg(index)
                                 : QStringLiteral("alex.morgan+%1@example.com").arg(index);
    // Sites repeat after 97 items, so items 0 and 97 share login.example0.com.
    const QString site = QStringLiteral("https://login.example%1.com/account").arg(index % 97);
    FixedClock clock(788918400.0 + index * 37.0);
    // Drawn from the seeded generator, since QUuid::createUuid would give other ids on each run;
    // fromRfc4122 needs exactly these 16 bytes.
    const quint64 idBytes[2] = {rng.generate64(), rng.generate64()};
    const QUuid id = QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(idBytes), sizeof(idBytes)));
    // A note gets neither user name nor password; the other kinds get a password of 16 to 27
    // characters.
    return VaultItem(id, name, kind == ItemKind::note ? QString() : user,
                     kind == ItemKind::note ? QString() : randomPassword(rng, 16 + int(rng.bounded(12))), site, notes,
                     pick(rng, categories), pick(rng, tags), kind, std::nullopt, clock);
}

// A content with `count` items that passes the integrity check.
inline VaultContent realisticContent(int count, quint32 seed = 2026)
{
    QRandomGenerator rng(seed);
    VaultContent content = VaultContent::empty();
    // Set before the items, as each one picks its category from this list.
    content.categories = {QStringLiteral("个人生活"), QStringLiteral("工作办公"), QStringLiteral("开发工具")};
    content.items.reserve(count);
    for (int i = 0; i < count; ++i) content.items.append(realisticItem(rng, i, content.categories));
    return content;
}

} // namespace BenchVaults
