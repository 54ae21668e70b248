// Three devices make seeded random edits, moves to the trash, restores and deletions with random sync
// interleavings and faults of the CouchDB test server; some concurrent uploads are accepted side by side, as the
// nodes of a cluster do, leaving conflicting revisions. In the end they agree byte for byte, the record has a
// single history and no edit is lost unless it was deleted on purpose.

#include "CloudSyncFixture.h"

#include <QRandomGenerator>
#include <QSet>

namespace {

QStringList tokensOf(const VaultItem& item)
{
    return item.notes.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

class CloudSyncRandomTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        (void)TestVaultKey::key();
        QVERIFY(m_server.start());
    }
    void randomHistoriesConverge_data();
    void randomHistoriesConverge();

private:
    CouchServer m_server;
};

void CloudSyncRandomTest::randomHistoriesConverge_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {11u, 2024u, 77777u, 5u, 314159u})
        QTest::addRow("seed %u", seed) << seed;
}

void CloudSyncRandomTest::randomHistoriesConverge()
{
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    const QString user = QStringLiteral("random%1").arg(seed);
    QVERIFY(m_server.addUser(user, cloudUserPassword()));

    std::vector<std::unique_ptr<CloudMachine>> machines;
    for (int i = 0; i < 3; ++i)
        machines.push_back(std::make_unique<CloudMachine>(m_server.url(), user));
    QList<VaultItem> initial;
    for (int i = 0; i < 3; ++i)
        initial.append(makeItem(QStringLiteral("item %1").arg(i), QStringLiteral("t%1").arg(i)));
    int nextToken = 3;
    QSet<QString> allTokens = {QStringLiteral("t0"), QStringLiteral("t1"), QStringLiteral("t2")};
    QSet<QString> deletedOnPurpose;
    const QUuid vaultID = QUuid::createUuid();
    for (auto& m : machines) {
        m->device->openVault(contentWith(initial), vaultID);
        runToEnd(m->sync().enable());
        QCOMPARE(m->sync().error(), std::nullopt);
    }

    int failures = 0;
    for (auto& m : machines)
        connect(&m->sync(), &VaultSyncController::errorChanged, this, [&failures, mm = m.get()] {
            if (mm->sync().error()) ++failures;
        });
    auto settle = [&] {
        for (auto& m : machines)
            QTRY_VERIFY_WITH_TIMEOUT(!m->sync().running(), 60000);
    };
    auto pick = [&](const QList<VaultItem>& items) { return items.at(int(rng.bounded(quint32(items.size())))); };
    int conflictsInjected = 0;
    const std::function<bool(const QByteArray&, const QString&)> acceptOnAnotherNode = [&](const QByteArray& bytes,
                                                                                           const QString& expected) {
        if (writeRevisionAfter(m_server, user, cloudUserPassword(), expected, bytes).isEmpty()) return false;
        if (!conflictingRevisions(m_server, user, cloudUserPassword()).isEmpty()) ++conflictsInjected;
        return true;
    };

    for (int step = 0; step < 90; ++step) {
        CloudMachine& m = *machines[rng.bounded(3u)];
        QList<VaultItem> active, trashed;
        for (const VaultItem& i : m.model().content().items)
            (i.isDeleted() ? trashed : active).append(i);
        const quint32 op = rng.bounded(100u);
        if (op < 22 || (op < 50 && active.isEmpty())) {
            const QString token = QStringLiteral("t%1").arg(nextToken++);
            allTokens.insert(token);
            m.device->add(QStringLiteral("item %1").arg(nextToken), token);
        } else if (op < 50) {
            const QString token = QStringLiteral("t%1").arg(nextToken++);
            allTokens.insert(token);
            m.device->edit(pick(active).id, [&](VaultItem& i) { i.notes += QLatin1Char(' ') + token; });
        } else if (op < 60) {
            m.model().removeItem(pick(active).id, false);
        } else if (op < 66 && !trashed.isEmpty()) {
            m.model().restoreItem(pick(trashed).id);
        } else if (op < 72 && !trashed.isEmpty()) {
            const VaultItem doomed = pick(trashed);
            for (const QString& t : tokensOf(doomed))
                deletedOnPurpose.insert(t);
            m.model().removeItem(doomed.id, true);
        } else if (op < 80) {
            static const int statuses[] = {409, 500, 503};
            static const char* paths[] = {"encryptedVault", "_session", "primary-vault-v1"};
            QVERIFY(m_server.failRequests(statuses[rng.bounded(3u)], QString::fromLatin1(paths[rng.bounded(3u)]),
                                          int(rng.bounded(1u, 3u))));
        } else if (op < 85) {
            // A lock while the pass may be anywhere.
            QCoro::Task<> pass = m.sync().syncNow();
            Q_UNUSED(pass);
            QTest::qWait(int(rng.bounded(40u)));
            m.model().lock(true);
            settle();
            m.device->reopen();
        } else {
            // One to three devices sync at once; half of the time their uploads reach nodes of a cluster that each
            // accept them on the version they downloaded.
            const quint32 mask = rng.bounded(1u, 8u);
            const bool cluster = rng.bounded(2u) == 1;
            for (auto& other : machines)
                other->transport->acceptElsewhere = cluster ? acceptOnAnotherNode : nullptr;
            for (int i = 0; i < 3; ++i)
                if (mask & (1u << i)) {
                    QCoro::Task<> pass = machines[i]->sync().syncNow();
                    Q_UNUSED(pass);
                }
            settle();
            for (auto& other : machines)
                other->transport->acceptElsewhere = nullptr;
        }
        QCOMPARE(m.model().error(), std::nullopt);
    }

    // Without faults a few rounds bring every device and the cloud to the same bytes.
    QVERIFY(m_server.clearFault());
    settle();
    // Whether random passes overlapped depends on timing: make sure the history met side-by-side revisions.
    for (int round = 0; round < 5 && conflictsInjected == 0; ++round) {
        for (auto& m : machines) {
            const QString token = QStringLiteral("t%1").arg(nextToken++);
            allTokens.insert(token);
            m->device->add(QStringLiteral("item %1").arg(nextToken), token);
        }
        for (auto& m : machines)
            m->transport->acceptElsewhere = acceptOnAnotherNode;
        for (auto& m : machines) {
            QCoro::Task<> pass = m->sync().syncNow();
            Q_UNUSED(pass);
        }
        settle();
        for (auto& m : machines)
            m->transport->acceptElsewhere = nullptr;
    }
    bool converged = false;
    for (int round = 0; round < 6 && !converged; ++round) {
        for (auto& m : machines) {
            runToEnd(m->sync().syncNow());
            QCOMPARE(m->sync().error(), std::nullopt);
        }
        settle();
        const QByteArray cloud = machines.front()->cloudSnapshot()->bytes;
        converged = std::all_of(machines.begin(), machines.end(),
                                [&](const auto& m) { return m->device->fileBytes() == cloud; });
    }
    QVERIFY(converged);
    QCOMPARE(conflictingRevisions(m_server, user, cloudUserPassword()), QStringList());
    const VaultContent final = machines.front()->model().content();
    for (auto& m : machines)
        QCOMPARE(m->model().content(), final);

    // Every edit survives (in its item or a conflict copy) unless its item was deleted for good on purpose.
    QSet<QString> present;
    for (const VaultItem& i : final.items)
        for (const QString& t : tokensOf(i))
            present.insert(t);
    for (const QString& t : allTokens)
        if (!deletedOnPurpose.contains(t)) QVERIFY2(present.contains(t), qPrintable(t + QStringLiteral(" was lost")));
    QVERIFY(nextToken > 20);
    int copies = 0;
    for (const VaultItem& i : final.items)
        copies += i.name.endsWith(QStringLiteral("（冲突副本）")) ? 1 : 0;
    // The history did meet conflicts and failed passes.
    QVERIFY(copies > 0);
    QVERIFY(failures > 0);
    QVERIFY2(conflictsInjected > 0, "no concurrent uploads were accepted side by side");
}

QTEST_GUILESS_MAIN(CloudSyncRandomTest)
#include "tst_cloud_sync_random.moc"
