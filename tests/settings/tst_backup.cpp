/*
 * Drives encrypted backup export and restore through the settings window and checks the results in
 * files, model and widgets. Export is expected to copy the vault file byte for byte, and restore
 * to take a file, check its format, then ask for that backup's own password in a sheet. Tests
 * queue file choices before clicking; what happens within the click is checked directly, while
 * restores and alerts that finish later are polled. Each test builds its own session, so no vault
 * is shared between them.
 */
#include "SettingsFixture.h"

#include "app/NoticeToast.h"
#include "app/SecretTextField.h"
#include "browser/EditorPrimaryButtonStyle.h"
#include "settings/EncryptedBackup.h"
#include "vault/VaultCrypto.h"

#include <QLabel>
#include <QPushButton>
#include <QThreadPool>
#include <QTimeZone>
#include <sys/stat.h>

namespace {

// Returns the permission bits alone, so a regular file with st_mode 0100600 gives 0600. A missing
// file gives -1, which equals no mode.
int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

// Saves through the model as the editor would, starting from a draft. The password is derived from
// the name, so "邮箱" gets "secret-邮箱".
bool addItem(AppModel& model, const QString& name)
{
    VaultItem item = model.newItemDraft();
    item.name = name;
    item.username = QStringLiteral("user");
    item.password = QStringLiteral("secret-") + name;
    return model.save(item);
}

} // namespace

class BackupTest : public QObject {
    Q_OBJECT

private slots:
    // Lets work still on the global thread pool finish before the application object goes away.
    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(); }

    void exportWritesTheVaultFileUnchangedAndOwnerOnly()
    {
        SettingsSession s;
        QVERIFY(s.create());
        QVERIFY(addItem(*s.model, QStringLiteral("邮箱")));
        OpenSettings w(*s.model);
        // Under 022 a file created with the usual 0666 would end up 0644, so 0600 has to come from
        // the export itself. The mask belongs to the whole process and is put back before the
        // first check, since a failed check returns from the function.
        const mode_t previous = ::umask(022); // a permissive umask must not widen the backup
        const QString target = s.path(QStringLiteral("exported.orvessavault"));
        const QString again = s.path(QStringLiteral("again.orvessavault"));
        // Answers are used in order: the first click writes target, the second writes again.
        w.files.answer(target);
        w.files.answer(again);
        w.view()->exportButton()->click();
        w.view()->exportButton()->click();
        ::umask(previous);

        QCOMPARE(w.files.requests.size(), 2);
        QCOMPARE(w.files.requests[0].mode, FileRequest::save);
        // The date comes from the session's clock, not the system's.
        QCOMPARE(w.files.requests[0].defaultName, QStringLiteral("Orvessa加密备份-2025-03-02.orvessavault"));
        const QByteArray vault = readFile(s.vaultPath());
        // Without this, two unreadable files would compare as equal.
        QVERIFY(!vault.isEmpty());
        QCOMPARE(readFile(target), vault);
        QCOMPARE(readFile(again), vault);
        QCOMPARE(modeOf(target), 0600);
        QCOMPARE(modeOf(again), 0600);
        // Nothing but the backups themselves is left in the folder (no temporary file).
        QCOMPARE(QDir(s.dir.path())
                     .entryList({QStringLiteral("*again*"), QStringLiteral("*exported*")}, QDir::Files | QDir::Hidden)
                     .size(),
                 2);
        QCOMPARE(s.model->notice().value_or(QString()), QStringLiteral("独立加密备份已导出"));
        // The model has its notice at once, but the capsule may show it later, so it is polled.
        QTRY_COMPARE(w.root->noticeCapsule()->text(), QStringLiteral("独立加密备份已导出"));
        QVERIFY(w.root->noticeCapsule()->isVisible());
    }

    void exportReplacesAnExistingFileWhole()
    {
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        const QString target = s.path(QStringLiteral("old.orvessavault"));
        // If the export merely wrote over the start of a longer file, a tail of x bytes would
        // remain and the comparison would fail.
        QVERIFY(writeFile(target, QByteArray(200000, 'x')));
        QVERIFY(
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        w.files.answer(target);
        w.view()->exportButton()->click();
        QCOMPARE(readFile(target), readFile(s.vaultPath()));
        // The old file was 0604, so its permissions must not carry over to the backup.
        QCOMPARE(modeOf(target), 0600);
    }

    void defaultNameUsesTheUtcDate_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("name");
        // A fixed offset in seconds, which needs no time zone database on the test machine.
        const QTimeZone shanghai(8 * 3600);
        // This is 07:30 on 3 March in UTC+8, so a name built from local time would say 2025-03-03.
        QTest::newRow("23:30 UTC is the next morning in UTC+8")
            << QDateTime(QDate(2025, 3, 2), QTime(23, 30), Qt::UTC)
            << QStringLiteral("Orvessa加密备份-2025-03-02.orvessavault");
        // Eight hours back is 23:00 UTC on 2 March, hence the earlier date.
        QTest::newRow("07:00 on 3 March in UTC+8") << QDateTime(QDate(2025, 3, 3), QTime(7, 0), shanghai)
                                                   << QStringLiteral("Orvessa加密备份-2025-03-02.orvessavault");
        // Here it is 15:30 UTC, so both zones agree on the date.
        QTest::newRow("23:30 in UTC+8") << QDateTime(QDate(2025, 12, 31), QTime(23, 30), shanghai)
                                        << QStringLiteral("Orvessa加密备份-2025-12-31.orvessavault");
        // Eight hours back is 23:30 UTC on 31 December, so the year changes along with the day.
        QTest::newRow("07:30 on New Year's Day in UTC+8") << QDateTime(QDate(2026, 1, 1), QTime(7, 30), shanghai)
                                                          << QStringLiteral("Orvessa加密备份-2025-12-31.orvessavault");
    }

    void defaultNameUsesTheUtcDate()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, name);
        // Puts the process in UTC+8 so that a local date would really differ from the UTC one.
        // tzset makes the C library read the new value.
        qputenv("TZ", "Asia/Shanghai");
        ::tzset();
        SettingsSession s;
        s.clock->value = timestampFromDateTime(now);
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        w.files.answers.append(FileChoice{}); // cancelled
        w.view()->exportButton()->click();
        QCOMPARE(w.files.requests.size(), 1);
        QCOMPARE(w.files.requests[0].defaultName, name);
        QCOMPARE(w.view()->exportFileName(), name);
        // Some rows pass a time in UTC+8, so the function has to convert to UTC itself.
        QCOMPARE(EncryptedBackup::defaultFileName(now), name);
        // Cancelling the dialog is not an error.
        QVERIFY(!w.view()->localError());
        qunsetenv("TZ");
        ::tzset();
    }

    void exportWithoutVaultFileShowsTheAlertAndNoDialog()
    {
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        // Removes the file under an open session. The vault is therefore read before the dialog is
        // requested, and the user is not asked for a target that cannot be filled.
        QVERIFY(QFile::remove(s.vaultPath()));
        w.view()->exportButton()->click();
        QVERIFY(w.files.requests.isEmpty());
        QCOMPARE(w.view()->localError().value_or(QString()), QStringLiteral("无法读取文件：文件或文件夹不存在。"));
        QTRY_VERIFY(w.view()->errorAlert() && w.view()->errorAlert()->isVisible());
        QCOMPARE(w.view()->errorAlert()->windowTitle(), QStringLiteral("操作未完成"));
        QCOMPARE(w.view()->errorAlert()->informativeText(), QStringLiteral("无法读取文件：文件或文件夹不存在。"));
        // Dismissing the alert has to clear the view's error too, or it would still be set after
        // the user had closed it.
        w.view()->errorAlert()->findChild<QPushButton*>(QStringLiteral("settingsErrorDismiss"))->click();
        QTRY_VERIFY(!w.view()->localError());
    }

    void exportIntoAMissingFolderShowsTheAlertAndNoNotice()
    {
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        w.files.answer(s.path(QStringLiteral("no-such-folder/backup.orvessavault")));
        w.view()->exportButton()->click();
        // Just the start of the message is compared, as the reason after it may vary.
        QVERIFY(w.view()->localError().value_or(QString()).startsWith(QStringLiteral("无法写入文件")));
        QVERIFY(!s.model->notice());
        // The export must not create the missing folder on its own.
        QVERIFY(!QFile::exists(s.path(QStringLiteral("no-such-folder/backup.orvessavault"))));
    }

    void restoreBackupOfAnotherVaultKeepsTheCurrentPassword()
    {
        // A backup exported from another vault, under another master password.
        const QString otherPassword = QStringLiteral("another long master password");
        // A second session in its own folder stands for the other vault, with a password that the
        // first never uses.
        SettingsSession other;
        QVERIFY(other.create(otherPassword));
        QVERIFY(addItem(*other.model, QStringLiteral("备份里的项目")));
        const QString backup = other.path(QStringLiteral("backup.orvessavault"));
        {
            OpenSettings w(*other.model);
            w.files.answer(backup);
            w.view()->exportButton()->click();
        }
        QCOMPARE(readFile(backup), readFile(other.vaultPath()));

        SettingsSession s;
        QVERIFY(s.create());
        QVERIFY(addItem(*s.model, QStringLiteral("本机项目")));
        // Kept to show that a restore brings in the items but not the identity of the backup's
        // vault.
        const QUuid ownVault = *s.model->vaultID();
        OpenSettings w(*s.model);
        w.files.answer(backup);
        w.view()->restoreButton()->click();
        QCOMPARE(w.files.requests.last().mode, FileRequest::open);
        QVERIFY(w.view()->showRestore());
        BackupRestoreSheet* sheet = w.view()->restoreSheet();
        QVERIFY(sheet && sheet->isVisible());
        QVERIFY(!sheet->confirmButton()->isEnabled()); // empty password
        QTest::keyClicks(sheet->passwordField(), otherPassword);
        QVERIFY(sheet->confirmButton()->isEnabled());
        QTest::keyClick(sheet->passwordField(), Qt::Key_Return); // Return runs nothing
        // Had Return started the restore, the model would be busy by now.
        QVERIFY(!s.model->busy());
        sheet->confirmButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.view()->showRestore(), 60000);
        QVERIFY(!sheet->isVisible());
        // The sheet object survives closing, so the password has to be cleared from its field
        // explicitly.
        QCOMPARE(sheet->password(), QString());
        QVERIFY(!w.view()->hasBackupBytes());
        // The backup replaces the content instead of merging with it: "本机项目" is gone.
        QCOMPARE(s.itemNames(), QStringList{QStringLiteral("备份里的项目")});
        QCOMPARE(*s.model->vaultID(), ownVault);
        QCOMPARE(s.model->notice().value_or(QString()), QStringLiteral("备份已恢复，恢复前的本机密文已自动留存"));

        // The open vault keeps its own password: the backup's no longer opens it.
        s.model->lock(true);
        QVERIFY(!s.unlock(otherPassword));
        // Clears the refusal just provoked, because the session's unlock also stops waiting when
        // it finds an error on an idle model.
        s.model->setError(std::nullopt);
        QVERIFY(s.unlock(kPassword));
        QCOMPARE(s.itemNames(), QStringList{QStringLiteral("备份里的项目")});
    }

    void fileThatIsNoEnvelopeAlertsBeforeTheSheet_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("plain text") << QByteArray("这不是备份\n");
        // Valid JSON with a format field, so parsing alone is not enough to accept a file.
        QTest::newRow("other JSON") << QByteArray(R"({"format":1,"items":[]})");
        QTest::newRow("empty") << QByteArray();
        // If the fixture could not be read, this row would silently repeat the empty one.
        QTest::newRow("CSV export") << importFixture(QStringLiteral("chrome_passwords.csv"));
    }

    void fileThatIsNoEnvelopeAlertsBeforeTheSheet()
    {
        QFETCH(QByteArray, bytes);
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        const QString path = s.path(QStringLiteral("not-a-backup.orvessavault"));
        QVERIFY(writeFile(path, bytes));
        w.files.answer(path);
        w.view()->restoreButton()->click();
        QCOMPARE(w.view()->localError().value_or(QString()),
                 QStringLiteral("密码库格式不支持或文件已损坏。原文件未被覆盖。"));
        QVERIFY(!w.view()->showRestore());
        // No sheet has been created at all, as opposed to one created and hidden.
        QVERIFY(!w.view()->restoreSheet());
        QTRY_VERIFY(w.view()->errorAlert() && w.view()->errorAlert()->isVisible());
    }

    void aPipeIsNoBackup()
    {
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        const QString path = s.path(QStringLiteral("pipe.orvessavault"));
        // Opening a pipe for reading normally blocks until someone opens it for writing, so a
        // plain read would hang the window and this test.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        w.files.answer(path);
        w.view()->restoreButton()->click(); // returns: nothing waits for a writer
        QCOMPARE(w.view()->localError().value_or(QString()),
                 QStringLiteral("密码库格式不支持或文件已损坏。原文件未被覆盖。"));
        QVERIFY(!w.view()->restoreSheet());
    }

    void wrongPasswordKeepsTheSheetWithItsMessage()
    {
        SettingsSession s;
        QVERIFY(s.create());
        QVERIFY(addItem(*s.model, QStringLiteral("本机项目")));
        const QString backup = s.path(QStringLiteral("backup.orvessavault"));
        // The backup's password differs from the session's, so success later on proves that the
        // typed one was used.
        QVERIFY(writeFile(backup, makeBackup(QStringLiteral("the backup's own password"), QStringLiteral("旧项目"))));
        OpenSettings w(*s.model);
        w.files.answer(backup);
        w.view()->restoreButton()->click();
        BackupRestoreSheet* sheet = w.view()->restoreSheet();
        QVERIFY(sheet && sheet->isVisible());
        QVERIFY(!sheet->error());
        QTest::keyClicks(sheet->passwordField(), QStringLiteral("not the password"));
        sheet->confirmButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(sheet->error().has_value(), 60000);
        QCOMPARE(*sheet->error(), QStringLiteral("无法解锁：主密码不正确，或文件完整性校验未通过。"));
        QVERIFY(sheet->isVisible());
        QVERIFY(w.view()->showRestore());
        // The bytes stay so that another password can be tried without picking the file again,
        // while the typed password is dropped.
        QVERIFY(w.view()->hasBackupBytes());
        QCOMPARE(sheet->password(), QString());
        QVERIFY(!s.model->error()); // taken over by the sheet
        QCOMPARE(s.itemNames(), QStringList{QStringLiteral("本机项目")});

        // The right password then restores and closes the sheet.
        QTest::keyClicks(sheet->passwordField(), QStringLiteral("the backup's own password"));
        // The field was emptied after the failure, so it now holds the right password alone and
        // not both texts joined.
        sheet->confirmButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->isVisible(), 60000);
        QCOMPARE(s.itemNames(), QStringList{QStringLiteral("旧项目")});
    }

    void confirmIsThePurplePrimaryButton()
    {
        SettingsSession s;
        QVERIFY(s.create());
        const QString backup = s.path(QStringLiteral("backup.orvessavault"));
        QVERIFY(writeFile(backup, makeBackup(QStringLiteral("the backup's own password"), QStringLiteral("旧项目"))));
        OpenSettings w(*s.model);
        w.files.answer(backup);
        w.view()->restoreButton()->click();
        BackupRestoreSheet* sheet = w.view()->restoreSheet();
        QVERIFY(sheet && sheet->isVisible());
        // The button is disabled while the password is empty, so something is typed before its
        // look is checked.
        QTest::keyClicks(sheet->passwordField(), QStringLiteral("typed"));
        QPushButton* confirm = sheet->confirmButton();
        QVERIFY(confirm->isEnabled());
        QVERIFY(qobject_cast<EditorPrimaryButtonStyle*>(confirm->style()));
        // An unset property reads as false, so this passes whether the flag is absent or
        // explicitly off.
        QVERIFY(!confirm->property("destructive").toBool());
        // Drawn as the violet primary: the fill beside the label, not a red or plain button.
        const QImage image = confirm->grab().toImage();
        // Six pixels from the left edge at half height lies inside the button but clear of the
        // centred label.
        const QColor fill = image.pixelColor(6, image.height() / 2);
        const QColor violet = EditorPrimaryButtonStyle::fill();
        // Each channel may differ by up to 8, which allows for rounding in drawing while still
        // telling violet from red or grey.
        QVERIFY2(qAbs(fill.red() - violet.red()) <= 8 && qAbs(fill.green() - violet.green()) <= 8 &&
                     qAbs(fill.blue() - violet.blue()) <= 8,
                 qPrintable(fill.name()));
    }

    void cancelDropsTheBytesAndTheNextPickStartsClean()
    {
        SettingsSession s;
        QVERIFY(s.create());
        const QString backup = s.path(QStringLiteral("backup.orvessavault"));
        QVERIFY(writeFile(backup, makeBackup(QStringLiteral("the backup's own password"), QStringLiteral("旧项目"))));
        OpenSettings w(*s.model);
        w.files.answer(backup);
        w.view()->restoreButton()->click();
        BackupRestoreSheet* sheet = w.view()->restoreSheet();
        QTest::keyClicks(sheet->passwordField(), QStringLiteral("wrong"));
        sheet->confirmButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(sheet->error().has_value(), 60000);
        // Leaves both an error and a typed password in the sheet, so cancelling has something of
        // each to clear.
        QTest::keyClicks(sheet->passwordField(), QStringLiteral("typed again"));
        sheet->cancelButton()->click();
        QVERIFY(!sheet->isVisible());
        QVERIFY(!w.view()->hasBackupBytes());
        QCOMPARE(sheet->password(), QString());

        w.files.answer(backup);
        w.view()->restoreButton()->click();
        // The same pointer is used again: the view reopens its existing sheet, so anything not
        // reset on cancel would show up here.
        QVERIFY(sheet->isVisible());
        QVERIFY(!sheet->error());
        QCOMPARE(sheet->password(), QString());
    }
};

// Generates main with the QApplication that the windows and key events need.
QTEST_MAIN(BackupTest)
#include "tst_backup.moc"
