// Operations that refuse to start while another long operation of the session runs.

#include "SessionFixture.h"

#include "vault/VaultDisk.h"

#include <QTest>

namespace {

QByteArray backupBytes()
{
    return VaultCrypto::seal(contentWith({makeItem(QStringLiteral("备份里的"))}), TestKey::key(), QUuid::createUuid(),
                             VaultCrypto::defaultIterations, TestKey::salt());
}

} // namespace

class BusyGuards : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(!TestKey::key().isEmpty()); }

    void refusedWhileBusy_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("create a vault") << "createVault";
        QTest::newRow("restore a backup while locked") << "restoreBackup";
        QTest::newRow("restore a backup into the open vault") << "restoreBackupIntoOpenVault";
    }

    void refusedWhileBusy()
    {
        QFETCH(QString, operation);
        SessionHarness h;
        const bool open = operation == QLatin1String("restoreBackupIntoOpenVault");
        if (open) h.openWith(contentWith({makeItem(QStringLiteral("原有"))}));

        // A restore that decrypts in the background keeps the session busy meanwhile.
        QCoro::Task<bool> running = open ? h.model->restoreBackupIntoOpenVault(backupBytes(), TestKey::password())
                                         : h.model->restoreBackup(backupBytes(), TestKey::password());
        QVERIFY(h.model->busy());
        const QStringList syncCallsBefore = h.sync->calls;
        const bool pendingBefore = h.model->automaticBiometricUnlockPending();

        // Each call would fail loudly if it ran: a too short password, bytes that are no vault.
        std::optional<bool> refused;
        if (operation == QLatin1String("createVault")) {
            await(h.model->createVault(QStringLiteral("short"), QStringLiteral("short")));
        } else if (operation == QLatin1String("restoreBackup")) {
            refused = await(h.model->restoreBackup(QByteArray("no vault"), QStringLiteral("whatever")));
        } else {
            refused = await(h.model->restoreBackupIntoOpenVault(QByteArray("no vault"), QStringLiteral("whatever")));
        }
        if (refused) QCOMPARE(*refused, false);
        QCOMPARE(h.model->error(), std::nullopt);
        QVERIFY(h.model->busy());
        QCOMPARE(h.sync->calls, syncCallsBefore);
        QCOMPARE(h.model->automaticBiometricUnlockPending(), pendingBefore);

        // The operation that was running ends as if nothing had come in between.
        QVERIFY(await(std::move(running)));
        QCOMPARE(h.model->error(), std::nullopt);
        QVERIFY(!h.model->busy());
        QVERIFY(h.model->unlocked());
        QCOMPARE(h.model->content().items.last().name, QStringLiteral("备份里的"));
    }
};

QTEST_GUILESS_MAIN(BusyGuards)
#include "tst_busy_guards.moc"
