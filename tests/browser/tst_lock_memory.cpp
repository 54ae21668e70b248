// What a lock leaves in the process's memory of the item the vault window showed: nothing of its password, account
// or notes, in live or freed memory, also after a second unlock and lock.
//
// The vault file is written by a child process, so this process meets the item's texts only the way the
// application does: by unlocking the vault. The test itself knows them only masked.

#include "AwaitTask.h"
#include "BrowserFixture.h"
#include "FreedMemory.h"
#include "ProcessMemory.h"

#include "app/CopyAction.h"
#include "app/SearchField.h"
#include "app/SecretField.h"
#include "app/SelectableText.h"
#include "browser/ItemDetailView.h"
#include "browser/VaultView.h"
#include "platform/SystemClipboard.h"
#include "session/AppModel.h"
#include "session/Preferences.h"
#include "session/SyncControlling.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultDisk.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

const char* const masterPassword = "lock-memory master password";

enum Token { shownPassword, shownAccount, shownNoteFirst, shownNoteSecond, otherPassword, otherNote, tokenCount };

const char* tokenName(int token)
{
    static const char* const names[] = {"shown password",          "shown account",  "shown note, first line",
                                        "shown note, second line", "other password", "other note"};
    return names[token];
}

// The child: writes a vault with two items. The other one sorts first, so the window shows it first too.
int writeVault(const QString& path, quint64 seed)
{
    VaultContent content = AppModel::startingContent();
    const ManualClock clock;
    VaultItem shown(QUuid::createUuid(), QStringLiteral("显示的项目"),
                    QStringLiteral("acct-") + ProcessMemory::distinctiveText(seed, shownAccount),
                    QStringLiteral("Pw!") + ProcessMemory::distinctiveText(seed, shownPassword),
                    QStringLiteral("https://example.com"),
                    QStringLiteral("第一行 ") + ProcessMemory::distinctiveText(seed, shownNoteFirst) +
                        QStringLiteral("\n第二行 ") + ProcessMemory::distinctiveText(seed, shownNoteSecond),
                    QStringLiteral("个人生活"), QString(), ItemKind::login, std::nullopt, clock);
    VaultItem other(QUuid::createUuid(), QStringLiteral("另一个项目"), QStringLiteral("someone"),
                    QStringLiteral("Other!") + ProcessMemory::distinctiveText(seed, otherPassword), QString(),
                    QStringLiteral("另一条备注 ") + ProcessMemory::distinctiveText(seed, otherNote),
                    QStringLiteral("工作办公"), QString(), ItemKind::login, std::nullopt, clock);
    content.items = {shown, other};
    const QByteArray salt = VaultCrypto::randomBytes(VaultCrypto::saltLength);
    const QByteArray key =
        VaultCrypto::deriveKey(QString::fromLatin1(masterPassword), salt, VaultCrypto::defaultIterations);
    const QByteArray bytes = VaultCrypto::seal(content, key, QUuid::createUuid(), VaultCrypto::defaultIterations, salt);
    VaultDisk(path).write(bytes, false);
    return 0;
}

QList<ProcessMemory::Pattern> patternsFor(quint64 seed)
{
    QList<ProcessMemory::Pattern> out;
    for (int t = 0; t < tokenCount; ++t)
        out += ProcessMemory::distinctivePatterns(QString::fromLatin1(tokenName(t)), seed, t);
    return out;
}

} // namespace

class LockMemory : public QObject {
    Q_OBJECT

private slots:
    void theShownItemIsGoneAfterTheLock_data()
    {
        QTest::addColumn<int>("cycles");
        QTest::newRow("one unlock and lock") << 1;
        QTest::newRow("a second unlock and lock") << 2;
    }

    void theShownItemIsGoneAfterTheLock()
    {
        QFETCH(int, cycles);
        const quint64 seed = QRandomGenerator::global()->generate64();
        QTemporaryDir dir;
        const QString vaultPath = dir.filePath(QStringLiteral("vault/vault.orvessavault"));
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--write-vault"), vaultPath, QString::number(seed)});
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitCode(), 0);

        const QList<ProcessMemory::Pattern> patterns = patternsFor(seed);
        // Before the unlock none of the texts is in this process.
        QVERIFY(ProcessMemory::find(patterns).isEmpty());

        AppModelOptions options;
        options.storagePath = vaultPath;
        options.clipboard = std::make_shared<SystemClipboard>();
        options.preferences = std::make_shared<SettingsPreferences>(dir.filePath(QStringLiteral("settings.ini")));
        options.makeSync = [](AppModel&, const QString&) { return std::make_unique<IdleSync>(); };
        AppModel model(options);
        VaultView view(model);
        view.resize(1240, 760);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        for (int cycle = 0; cycle < cycles; ++cycle) {
            const std::optional<QString> failure =
                AwaitTask::wait(model.unlock(QString::fromLatin1(masterPassword), true));
            QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
            QCOMPARE(model.content().items.size(), 2);
            // A search reads (and remembers) every item's account.
            QTest::keyClicks(view.searchField(), QStringLiteral("acct"));
            QCOMPARE(model.query(), QStringLiteral("acct"));
            QCOMPARE(model.visibleItems().size(), 1);
            model.setSelected(model.content().items.at(0).id);
            QCoreApplication::processEvents();
            ItemDetailView* detail = view.detailView();
            QVERIFY(detail);
            QCOMPARE(detail->item().id, model.content().items.at(0).id);
            const QList<SecretField*> fields = detail->secretFields();
            QVERIFY(fields.size() >= 2);
            QTest::mouseClick(fields.at(1)->revealButton(), Qt::LeftButton);
            QVERIFY(fields.at(1)->revealed());
            QVERIFY(fields.at(1)->valueText()->text() != SecretField::maskText());
            QTest::mouseClick(fields.at(0)->copyButton(), Qt::LeftButton);
            QCOMPARE(model.notice().value_or(QString()), QStringLiteral("已复制账号，30 秒后清除本次复制内容"));
            QVERIFY(QGuiApplication::clipboard()->mimeData()->hasText());
            // The notes selected and copied with the keyboard.
            auto* notes = detail->findChild<SelectableText*>(QStringLiteral("notesText"));
            QVERIFY(notes);
            notes->selectAll();
            QTest::keyClick(notes, Qt::Key_C, Qt::ControlModifier);
            QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("第一行")));
            // Drawn, as on screen; the search finds the texts while they are shown.
            QVERIFY(view.grab().width() > 0);
            QVERIFY(!ProcessMemory::find(patterns).isEmpty());

            QTest::mouseClick(view.lockButton(), Qt::LeftButton);
            QVERIFY(!model.unlocked());
            // At once, while the views that showed the item still wait to be torn down.
            const QList<ProcessMemory::Hit> atOnce = ProcessMemory::find(patterns);
            QVERIFY2(atOnce.isEmpty(), qPrintable(ProcessMemory::describe(atOnce)));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        QVERIFY(!QGuiApplication::clipboard()->mimeData() || !QGuiApplication::clipboard()->mimeData()->hasText());

        const QList<ProcessMemory::Hit> hits = ProcessMemory::find(patterns);
        QVERIFY2(hits.isEmpty(), qPrintable(ProcessMemory::describe(hits)));
    }
};

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--write-vault") == 0)
        return writeVault(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toULongLong());
    // As the application does first.
    FreedMemory::wipeOnFree();
    QApplication app(argc, argv);
    LockMemory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lock_memory.moc"
