/*
 * Seals a vault holding one item under a key derived from a password, opens it by key and by
 * password, and checks that one changed letter is refused with wrongPassword.
 */
#include "vault/VaultCrypto.h"
#include "vault/VaultError.h"

#include <QTest>

class SealRoundTrip : public QObject {
    Q_OBJECT
private slots:
    void sealedContentOpensWithTheSameKey()
    {
        VaultContent content = VaultContent::empty();
        content.items.append(VaultItem(QUuid::createUuid(), QStringLiteral("邮箱"), QStringLiteral("me@example.com"),
                                       QStringLiteral("p/ss\"word"), QStringLiteral("https://mail.example.com"),
                                       QStringLiteral("第一行\n第二行"), QStringLiteral("未分类"), QString(),
                                       ItemKind::login, std::nullopt));
        const QByteArray salt = VaultCrypto::randomBytes(32);
        const QByteArray key = VaultCrypto::deriveKey(QStringLiteral("correct horse battery"), salt, 600000);
        const QUuid id = QUuid::createUuid();
        // Salt and round count go in here again because unlock below gets just the sealed bytes
        // and the password, yet must arrive at the same key.
        const QByteArray sealed = VaultCrypto::seal(content, key, id, 600000, salt);
        QCOMPARE(VaultCrypto::open(sealed, key), content);
        const auto unlocked = VaultCrypto::unlock(sealed, QStringLiteral("correct horse battery"));
        QCOMPARE(unlocked.key, key);
        try {
            VaultCrypto::unlock(sealed, QStringLiteral("correct horse batterY"));
            // Reached when unlock does not throw; QFAIL records the failure and returns.
            QFAIL("a wrong password opened the vault");
        } catch (const VaultError& e) {
            QCOMPARE(e.errorCase(), VaultError::wrongPassword);
        }
    }
};

QTEST_GUILESS_MAIN(SealRoundTrip)
#include "tst_smoke_roundtrip.moc"
