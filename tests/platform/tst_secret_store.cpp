/*
 * Checks storing, looking up and removing secrets in a running keyring, where items are filed by
 * service name and account. Two stores with different service names share that keyring, so a test
 * can show that work on one leaves the other alone. init() empties both before every test, because
 * items outlive the test that wrote them and the counts assume an empty start.
 */
#include "KeyringTool.h"
#include "platform/SecretStore.h"

#include <QTest>

// Against the real gnome-keyring of the private session (tests/support/keyring-session.sh).
class SecretStoreTest : public QObject {
    Q_OBJECT

private:
    const SecretStore m_store{QStringLiteral("cn.corvane.orvessa.test.store")};
    const SecretStore m_other{QStringLiteral("cn.corvane.orvessa.test.other")};
    const QString m_a = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    const QString m_b = QStringLiteral("11111111-2222-3333-4444-555555555555");

    // Builds 32 bytes from the seed: key(1) starts 1, 8, 15, 22, 29, then the forced zero, then
    // 43. Two different seeds differ at every index but 5, so a mix-up between stored keys shows
    // in the comparison.
    static QByteArray key(char seed)
    {
        QByteArray bytes(32, '\0');
        for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(seed + i * 7);
        // A zero inside the key would cut it to five bytes if any step treated it as a C string.
        bytes[5] = '\0'; // binary, not text
        return bytes;
    }

private slots:
    void init()
    {
        QCOMPARE(m_store.remove(std::nullopt), SecretStore::success);
        QCOMPARE(m_other.remove(std::nullopt), SecretStore::success);
    }

    void storeAndRead()
    {
        QCOMPARE(m_store.store(m_a, key(1), QStringLiteral("测试")), SecretStore::success);
        const auto found = m_store.lookup(m_a);
        QCOMPARE(found.status, SecretStore::success);
        QCOMPARE(found.secret, key(1));
        QCOMPARE(keyringItemCount(m_store.service()), 1);
    }

    void readMissingItem()
    {
        const auto found = m_store.lookup(m_a);
        QCOMPARE(found.status, SecretStore::itemNotFound);
        QVERIFY(found.secret.isEmpty());
    }

    void storeReplacesTheItemOfTheAccount()
    {
        QCOMPARE(m_store.store(m_a, key(1), QStringLiteral("一")), SecretStore::success);
        QCOMPARE(m_store.store(m_a, key(2), QStringLiteral("二")), SecretStore::success);
        // Both checks are needed: the lookup shows that the newer key wins, the count that the
        // older item is not left beside it.
        QCOMPARE(m_store.lookup(m_a).secret, key(2));
        QCOMPARE(keyringItemCount(m_store.service()), 1);
    }

    void extraAttributesMustMatch()
    {
        QCOMPARE(m_store.store(m_a, key(3), QStringLiteral("x"), {{QStringLiteral("enrolled"), QStringLiteral("a")}}),
                 SecretStore::success);
        QCOMPARE(m_store.lookup(m_a, {{QStringLiteral("enrolled"), QStringLiteral("a")}}).secret, key(3));
        // An attribute value has to match as a whole: the item stored with "a" is not found by
        // "a,b", though service and account agree.
        QCOMPARE(m_store.lookup(m_a, {{QStringLiteral("enrolled"), QStringLiteral("a,b")}}).status,
                 SecretStore::itemNotFound);
    }

    void removeOneAccount()
    {
        QCOMPARE(m_store.store(m_a, key(1), QStringLiteral("a")), SecretStore::success);
        QCOMPARE(m_store.store(m_b, key(2), QStringLiteral("b")), SecretStore::success);
        QCOMPARE(m_other.store(m_a, key(3), QStringLiteral("other")), SecretStore::success);

        QCOMPARE(m_store.remove(m_a), SecretStore::success);
        QCOMPARE(m_store.lookup(m_a).status, SecretStore::itemNotFound);
        QCOMPARE(m_store.lookup(m_b).secret, key(2));
        QCOMPARE(m_other.lookup(m_a).secret, key(3));
    }

    void removeEveryAccountOfTheService()
    {
        QCOMPARE(m_store.store(m_a, key(1), QStringLiteral("a")), SecretStore::success);
        QCOMPARE(m_store.store(m_b, key(2), QStringLiteral("b")), SecretStore::success);
        QCOMPARE(m_other.store(m_a, key(3), QStringLiteral("other")), SecretStore::success);

        QCOMPARE(m_store.remove(std::nullopt), SecretStore::success);
        QCOMPARE(m_store.lookup(m_a).status, SecretStore::itemNotFound);
        QCOMPARE(m_store.lookup(m_b).status, SecretStore::itemNotFound);
        QCOMPARE(keyringItemCount(m_store.service()), 0);
        QCOMPARE(m_other.lookup(m_a).secret, key(3));
    }

    // init() has emptied the store, so this remove() matches no item and must still report
    // success.
    void removingNothingSucceeds() { QCOMPARE(m_store.remove(m_a), SecretStore::success); }
};

QTEST_GUILESS_MAIN(SecretStoreTest)
#include "tst_secret_store.moc"
