/*
 * Drives the import of password exports through the settings form, from the choice of a source to
 * the items in the vault. A typical test creates a session, opens the settings on its model,
 * writes a file and lets importFile() choose it; the outcome is then either the form's
 * localError() or a preview sheet. Items reach the model only after the sheet is confirmed and the
 * vault is written. Files are read off the event loop, so some tests work the sheet and the
 * chooser by hand to act during the read. FileWatch tells through inotify whether a file was
 * opened at all.
 */
#include "PipeAtPath.h"
#include "SettingsFixture.h"

#include "app/ProgressSpinner.h"
#include "vault/MigrationError.h"
#include "vault/PasswordImport.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// Makes the type known to QVariant, so that it can be a column of test data and be fetched with
// QFETCH.
Q_DECLARE_METATYPE(MigrationSource)

namespace {

// Records the opening and reading of one file.
class FileWatch {
public:
    // Build it only once the file is written and closed. inotify needs an existing path, and
    // opening the file to write it would itself count as a touch.
    explicit FileWatch(const QString& path)
    {
        // Without IN_NONBLOCK, touched() would hang when nothing has happened to the file.
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0) m_watch = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~FileWatch()
    {
        // Closing the inotify descriptor also ends the watch.
        if (m_fd >= 0) ::close(m_fd);
    }
    bool valid() const { return m_fd >= 0 && m_watch >= 0; }
    // Whether the file was opened or read since the watch began.
    bool touched() const
    {
        alignas(struct inotify_event) char buffer[4096];
        // Reading takes the waiting events out of the queue, so a later call may answer
        // differently. With no event the read fails and the file counts as untouched. A watch that
        // could not be set up gives the same answer, so check valid() before relying on a false.
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        return n > 0;
    }

private:
    int m_fd = -1;
    int m_watch = -1;
};

// Builds the line the preview sheet shows, in the order new, duplicate, unsupported: countsText(5,
// 1, 8) gives "可新增 5 条 · 疑似重复 1 条 · 不支持或已删除 8 条".
QString countsText(int added, int duplicates, int unsupported)
{
    return QStringLiteral("可新增 %1 条 · 疑似重复 %2 条 · 不支持或已删除 %3 条")
        .arg(added)
        .arg(duplicates)
        .arg(unsupported);
}

} // namespace

class MigrationTest : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(); }

    // The three numbers are the expected split of the fixture's records, so they have to change
    // together with the fixture. oneName is an item that must be in the vault after the import.
    void realisticExportsImportExactlyTheNewItems_data()
    {
        QTest::addColumn<MigrationSource>("source");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("duplicates");
        QTest::addColumn<int>("unsupported");
        QTest::addColumn<QString>("oneName");
        QTest::newRow("Bitwarden") << MigrationSource::bitwarden << "bitwarden_export.json" << 5 << 1 << 8
                                   << QStringLiteral("知乎");
        QTest::newRow("1Password") << MigrationSource::onePassword << "onepassword_export.csv" << 5 << 1 << 3
                                   << QStringLiteral("公司 VPN");
        QTest::newRow("Apple Passwords") << MigrationSource::applePasswords << "apple_passwords.csv" << 4 << 0 << 2
                                         << QStringLiteral("微信网页版 (李娜)");
        QTest::newRow("Chrome") << MigrationSource::chrome << "chrome_passwords.csv" << 6 << 1 << 2
                                << QStringLiteral("京东");
    }

    void realisticExportsImportExactlyTheNewItems()
    {
        QFETCH(MigrationSource, source);
        QFETCH(QString, file);
        QFETCH(int, added);
        QFETCH(int, duplicates);
        QFETCH(int, unsupported);
        QFETCH(QString, oneName);
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        const QString path = s.path(file);
        QVERIFY(writeFile(path, importFixture(file)));
        QVERIFY(w.importFile(source, path));
        // Of the four sources only Bitwarden is read as JSON; the chooser offers CSV files for the
        // others.
        QCOMPARE(w.files.requests.last().nameFilters,
                 QStringList{source == MigrationSource::bitwarden ? QStringLiteral("JSON 文件 (*.json *.JSON)")
                                                                  : QStringLiteral("CSV 文件 (*.csv *.CSV)")});
        QVERIFY2(!w.view()->localError(), qPrintable(w.view()->localError().value_or(QString())));
        ImportPreviewSheet* sheet = w.view()->previewSheet();
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->headline(), QStringLiteral("来源：") + MigrationSources::title(source) + QStringLiteral(" · ") +
                                        MigrationSources::formatName(source));
        QCOMPARE(sheet->counts(), countsText(added, duplicates, unsupported));
        // The list holds the new items only. Duplicates and unsupported records appear just in the
        // counts line.
        QCOMPARE(sheet->listModel()->rowCount(), added);
        QCOMPARE(sheet->confirmButton()->text(), QStringLiteral("确认导入 %1 个项目").arg(added));
        QVERIFY(s.model->content().items.isEmpty()); // nothing written before the confirmation

        // The checks after the click do not retry: they catch the state between the confirmation
        // and the end of the write, before the event loop can deliver the result.
        sheet->confirmButton()->click();
        // The sheet stays, saying so, until the file is written; nothing is published before.
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->confirmButton()->text(), QStringLiteral("正在导入…"));
        QVERIFY(!sheet->confirmButton()->isEnabled());
        QVERIFY(!sheet->cancelButton()->isEnabled());
        QVERIFY(s.model->content().items.isEmpty());
        // The sheet hides itself only after a successful write, so this is the signal that the
        // items may be looked for in the model.
        QTRY_VERIFY(!sheet->isVisible());
        QVERIFY(!w.view()->preview());
        QCOMPARE(s.model->content().items.size(), added);
        QVERIFY(s.itemNames().contains(oneName));
        QCOMPARE(s.model->notice().value_or(QString()), QStringLiteral("已导入 %1 个项目").arg(added));

        // The vault file holds them: it opens with the master password after a lock.
        const QStringList names = s.itemNames();
        s.model->lock(true);
        QVERIFY(s.unlock());
        QCOMPARE(s.itemNames(), names);

        // Importing the same file again finds only duplicates and adds nothing.
        OpenSettings again(*s.model);
        QVERIFY(again.importFile(source, path));
        ImportPreviewSheet* second = again.view()->previewSheet();
        QVERIFY(second && second->isVisible());
        // What was new the first time now counts as duplicate as well. For Bitwarden, 5 new and 1
        // duplicate become 0 new and 6 duplicates, while the 8 unsupported stay as they were.
        QCOMPARE(second->counts(), countsText(0, added + duplicates, unsupported));
        QCOMPARE(second->confirmButton()->text(), QStringLiteral("确认导入 0 个项目"));
        QVERIFY(!second->confirmButton()->isEnabled());
        second->cancelButton()->click();
        QVERIFY(!again.view()->preview());
        QCOMPARE(s.itemNames(), names);
    }

    void aFailedWriteKeepsThePreviewWithItsMessage()
    {
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        const QString path = s.path(QStringLiteral("chrome.csv"));
        QVERIFY(writeFile(path, importFixture(QStringLiteral("chrome_passwords.csv"))));
        QVERIFY(w.importFile(MigrationSource::chrome, path));
        ImportPreviewSheet* sheet = w.view()->previewSheet();
        QVERIFY(sheet && sheet->isVisible());
        // The vault's folder is replaced by a file: the vault cannot be written.
        const QString folder = QFileInfo(s.vaultPath()).absolutePath();
        // Both paths are absolute, so the directory the QDir object stands for plays no part in
        // the rename.
        QVERIFY(QDir(folder).rename(folder, folder + QStringLiteral(".moved")));
        // With a plain file in the folder's place, any path below it fails to open, and the folder
        // cannot be created anew because its name is taken. This also holds for a process run as
        // root, which permission bits would not stop.
        QVERIFY(writeFile(folder, "not a folder"));
        sheet->confirmButton()->click();
        // The write is still pending here; its failure arrives through the event loop.
        QVERIFY(sheet->importing());
        QTRY_VERIFY(!sheet->importing());
        QVERIFY(sheet->isVisible());
        QVERIFY(sheet->error().has_value());
        QVERIFY(sheet->error()->startsWith(QStringLiteral("无法")));
        QVERIFY(!s.model->error()); // taken over by the sheet
        QVERIFY(w.view()->preview().has_value());
        QVERIFY(s.model->content().items.isEmpty());
        // The preview is kept with its items, so the user can confirm again without choosing the
        // file a second time.
        QVERIFY(sheet->confirmButton()->isEnabled());

        // Once the folder is back, confirming again imports.
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir(folder).rename(folder + QStringLiteral(".moved"), folder));
        sheet->confirmButton()->click();
        QTRY_VERIFY(!sheet->isVisible());
        // 6 is the number of new items in the Chrome fixture. The failed attempt left neither a
        // part of them nor a second copy.
        QCOMPARE(s.model->content().items.size(), 6);
    }

    // The button's object name changes with the source, so other code that looks the button up by
    // name must know which source is selected.
    void sourceDecidesButtonSheetAndChooser_data()
    {
        QTest::addColumn<MigrationSource>("source");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("choose");
        QTest::addColumn<QString>("filter");
        QTest::newRow("Chrome") << MigrationSource::chrome << "import-chrome"
                                << "选择 CSV 文件"
                                << "CSV 文件 (*.csv *.CSV)";
        QTest::newRow("Bitwarden") << MigrationSource::bitwarden << "import-bitwarden"
                                   << "选择 JSON 文件"
                                   << "JSON 文件 (*.json *.JSON)";
        QTest::newRow("1Password") << MigrationSource::onePassword << "import-onePassword"
                                   << "选择 CSV 文件"
                                   << "CSV 文件 (*.csv *.CSV)";
    }

    void sourceDecidesButtonSheetAndChooser()
    {
        QFETCH(MigrationSource, source);
        QFETCH(QString, identifier);
        QFETCH(QString, choose);
        QFETCH(QString, filter);
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        w.view()->setMigrationSource(source);
        QCOMPARE(w.view()->importButton()->objectName(), identifier);
        w.view()->importButton()->click();
        MigrationSheet* sheet = w.view()->migrationSheet();
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->size(), QSize(520, 360));
        QCOMPARE(sheet->chooseButton()->text(), choose);
        QCOMPARE(sheet->titleText(), MigrationSources::title(source));
        QCOMPARE(sheet->instructionsText(), MigrationSources::instructions(source));
        sheet->chooseButton()->click(); // cancelled in the chooser
        QVERIFY(!sheet->isVisible());
        // The chooser may be asked for only after the sheet has closed, hence the retry. No answer
        // was given to w.files beforehand, and such a cancelled choice must end with neither an
        // error nor a preview.
        QTRY_COMPARE(w.files.requests.size(), 1);
        QCOMPARE(w.files.requests[0].nameFilters, QStringList{filter});
        QVERIFY(!w.view()->localError());
        QVERIFY(!w.view()->previewSheet());
    }

    void cancellingTheInstructionsOpensNoChooser()
    {
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        w.view()->importButton()->click();
        QVERIFY(w.view()->migrationSheet()->isVisible());
        w.view()->migrationSheet()->cancelButton()->click();
        QVERIFY(!w.view()->migrationSheet()->isVisible());
        QVERIFY(!w.view()->showMigration());
        // An absence can only be checked after some time: the event loop runs for 50 ms so that a
        // request made late would still show up.
        QTest::qWait(50);
        QVERIFY(w.files.requests.isEmpty());
    }

    void fileOverTheLimitIsRefusedBeforeItIsRead()
    {
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        const QString big = s.path(QStringLiteral("big.csv"));
        {
            // The block closes the file before the watch begins, so its creation is not counted as
            // a touch.
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // resize() sets the length without writing any content, so the large file is made
            // quickly. It is one byte over the limit of 25 × 1024 × 1024 = 26 214 400 bytes.
            QVERIFY(f.resize(PasswordImport::maximumBytes + 1)); // 26 214 401 bytes
        }
        FileWatch watch(big);
        QVERIFY(watch.valid());
        // True only means that the steps ran to their end. Whether the file was accepted shows in
        // localError() and previewSheet().
        QVERIFY(w.importFile(MigrationSource::chrome, big));
        QCOMPARE(w.view()->localError().value_or(QString()),
                 QStringLiteral("导入文件超过 25 MB 或 10 万条记录，请分批导出后重试。"));
        QVERIFY(!watch.touched()); // never opened
        QVERIFY(!w.view()->previewSheet());
        QTRY_VERIFY(w.view()->errorAlert() && w.view()->errorAlert()->isVisible());
    }

    void aPipeChosenAsTheExportIsNotWaitedOn()
    {
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        const QString path = s.path(QStringLiteral("export.csv"));
        // Opening a named pipe for reading normally blocks until someone opens it for writing. An
        // import that simply opened the chosen path could therefore hang.
        PipeAtPath pipe(path);
        QVERIFY(pipe.made());
        QVERIFY(w.importFile(MigrationSource::chrome, path));
        QVERIFY(!pipe.readerWaited());
        QCOMPARE(w.view()->localError().value_or(QString()), MigrationError(MigrationError::invalidFile).message());
        QVERIFY(!w.view()->previewSheet());
    }

    void fileAtTheLimitIsRead()
    {
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        const QString path = s.path(QStringLiteral("limit.csv"));
        QByteArray bytes("name,url,username,password,note\n");
        // Rows long enough that the file holds fewer records than the record limit.
        const QByteArray row("site,https://example.com/,user,pass," + QByteArray(300, 'n') + "\n");
        // Stopping 1000 bytes early leaves a remainder that is at least 1000 bytes long, so the
        // number of padding spaces below cannot become negative.
        while (bytes.size() + row.size() <= PasswordImport::maximumBytes - 1000)
            bytes += row;
        // One line of spaces brings the file to exactly the limit. Here 77 784 rows and the
        // 32-byte header leave 1160 bytes: 1159 spaces and the line end. The line must not count
        // as an item.
        bytes += QByteArray(PasswordImport::maximumBytes - bytes.size() - 1, ' ') + '\n';
        QCOMPARE(bytes.size(), PasswordImport::maximumBytes);
        QVERIFY(writeFile(path, bytes));
        FileWatch watch(path);
        QVERIFY(w.importFile(MigrationSource::chrome, path));
        QVERIFY(watch.touched());
        QVERIFY2(!w.view()->localError(), qPrintable(w.view()->localError().value_or(QString())));
        QVERIFY(w.view()->previewSheet() && w.view()->previewSheet()->isVisible());
        QCOMPARE(w.view()->preview()->items.size(), 1); // every further row repeats the first
    }

    void malformedFilesShowTheirExactMessage_data()
    {
        QTest::addColumn<MigrationSource>("source");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // The message names the source the user chose, not the one the file came from.
        QTest::newRow("1Password export chosen as Chrome")
            << MigrationSource::chrome << importFixture(QStringLiteral("onepassword_export.csv"))
            << QStringLiteral("文件表头不符合Chrome的导出格式，请确认迁移来源并重新导出。");
        QTest::newRow("Chrome export chosen as Apple Passwords")
            << MigrationSource::applePasswords << importFixture(QStringLiteral("chrome_passwords.csv"))
            << QStringLiteral("文件表头不符合苹果“密码” / Safari的导出格式，请确认迁移来源并重新导出。");
        // The quote opened before the password is still open at the end of the file, so the last
        // record has no end.
        QTest::newRow("unclosed quote") << MigrationSource::chrome
                                        << QByteArray(
                                               "name,url,username,password,note\nsite,https://a.example/,u,\"pw\n")
                                        << QStringLiteral("CSV 文件格式不完整或引号不匹配，请从原软件重新导出。");
        // The bad bytes stand after a proper header, not at the start where 0xFF 0xFE would be a
        // UTF-16 byte order mark. Neither 0xFF nor 0xFE can occur in UTF-8.
        QTest::newRow("not UTF-8") << MigrationSource::onePassword
                                   << QByteArray("Title,Url,Username,Password\n\xff\xfe\xfa,x,y,z\n")
                                   << QStringLiteral("无法读取导出文件，请选择原软件导出的 UTF-8 或 UTF-16 文件。");
        // This is well-formed JSON, but its items are a string and not a list, so the refusal has
        // to come from the check of the format and not from the JSON parser.
        QTest::newRow("JSON that is no Bitwarden export")
            << MigrationSource::bitwarden << QByteArray(R"({"items": "none"})")
            << QStringLiteral("导入文件不符合支持的 Bitwarden JSON 格式。");
    }

    void malformedFilesShowTheirExactMessage()
    {
        QFETCH(MigrationSource, source);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        // The neutral extension gives no hint of the format; the chosen source alone decides how
        // the bytes are read.
        const QString path = s.path(QStringLiteral("export.file"));
        QVERIFY(writeFile(path, bytes));
        QVERIFY(w.importFile(source, path));
        QCOMPARE(w.view()->localError().value_or(QString()), message);
        QTRY_VERIFY(w.view()->errorAlert() && w.view()->errorAlert()->isVisible());
        QCOMPARE(w.view()->errorAlert()->informativeText(), message);
        QVERIFY(!w.view()->previewSheet());
        QVERIFY(!w.view()->preview());
        QVERIFY(s.model->content().items.isEmpty());
    }

    void aPipeOrAFolderIsNoExport_data()
    {
        QTest::addColumn<bool>("pipe");
        QTest::newRow("named pipe") << true;
        QTest::newRow("folder") << false;
    }

    void aPipeOrAFolderIsNoExport()
    {
        QFETCH(bool, pipe);
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        const QString path = s.path(QStringLiteral("export.csv"));
        // Both cases carry a .csv name, so only the kind of the file system entry can give them
        // away. Nothing ever opens this pipe for writing.
        if (pipe)
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkdir(path));
        QVERIFY(w.importFile(MigrationSource::chrome, path)); // returns: nothing waits for a writer
        QCOMPARE(w.view()->localError().value_or(QString()),
                 QStringLiteral("无法读取导出文件，请选择原软件导出的 UTF-8 或 UTF-16 文件。"));
        QVERIFY(!w.view()->previewSheet());
    }

    void aLargeExportIsReadWhileTheWindowStaysResponsive()
    {
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        const QString path = s.path(QStringLiteral("large.csv"));
        QByteArray bytes("name,url,username,password,note\n");
        // The number goes into name, address, user and password, so no row is a duplicate of
        // another. At roughly 138 bytes a row the file has about 8 MB and 60 000 records, within
        // both limits. The comma inside the quoted note must not split the field.
        for (int i = 0; i < 60000; ++i)
            bytes += "site" + QByteArray::number(i) + ",https://s" + QByteArray::number(i) +
                     ".example.com/login/path/that/is/long,user" + QByteArray::number(i) + "@example.com,Pa55word-" +
                     QByteArray::number(i) + "-with-some-length,\"a note, with a comma\"\n";
        QVERIFY(writeFile(path, bytes));
        SettingsView* v = w.view();
        v->setMigrationSource(MigrationSource::chrome);
        v->importButton()->click();
        // The answer is set before the chooser is asked for. The steps are done one by one here
        // because the timer has to be running before the read begins.
        w.files.answer(path);
        int ticks = 0;
        bool sawIndicator = false;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] {
            ++ticks;
            // All three must hold in the same tick: a read under way, its indicator on screen, and
            // the import button blocked against a second start.
            if (v->parsing() && v->parsingIndicator()->isVisible() && !v->importButton()->isEnabled())
                sawIndicator = true;
        });
        timer.start(1);
        v->migrationSheet()->chooseButton()->click();
        // parsing() is also false before the read has begun. The check for a chooser request keeps
        // the wait from ending there.
        QTRY_VERIFY_WITH_TIMEOUT(!w.files.requests.isEmpty() && !v->parsing(), 120000);
        timer.stop();
        QVERIFY(sawIndicator); // the event loop ran while the file was read
        QVERIFY(ticks > 1);
        QVERIFY(!v->parsingIndicator()->isVisible());
        QVERIFY(v->importButton()->isEnabled());
        QVERIFY(v->previewSheet() && v->previewSheet()->isVisible());
        QCOMPARE(v->previewSheet()->counts(), countsText(60000, 0, 0));
    }

    void theSourceStaysWhatTheFileIsReadAs_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error");
        QTest::newRow("Chrome export") << "chrome_passwords.csv" << QString();
        QTest::newRow("1Password export read as Chrome")
            << "onepassword_export.csv" << QStringLiteral("文件表头不符合Chrome的导出格式，请确认迁移来源并重新导出。");
    }
    void theSourceStaysWhatTheFileIsReadAs()
    {
        QFETCH(QString, file);
        QFETCH(QString, error);
        SettingsSession s;
        QVERIFY(s.create());
        OpenSettings w(*s.model);
        const QString path = s.path(file);
        QVERIFY(writeFile(path, importFixture(file)));
        SettingsView* v = w.view();
        QComboBox* picker = v->migrationPicker();
        int starts = 0;
        // Starts as true so that the test fails if the signal is not sent and the lambda never
        // looks at the picker.
        bool pickerEnabledWhileReading = true;
        // The signal is sent at the start and at the end of a read; only the start is counted. The
        // picker is looked at in here because it is enabled again by the time importFile()
        // returns.
        connect(v, &SettingsView::parsingChanged, this, [&] {
            if (!v->parsing()) return;
            ++starts;
            pickerEnabledWhileReading = picker->isEnabled();
            // The user turns to the picker meanwhile, and the source changes under the running read.
            QTest::keyClick(picker, Qt::Key_Up);
            // From here the form's source is Bitwarden while the file is still read as Chrome. The
            // Chrome headline, or the message naming Chrome, shows that the source was fixed when
            // the read began.
            v->setMigrationSource(MigrationSource::bitwarden);
        });
        QVERIFY(w.importFile(MigrationSource::chrome, path));
        QCOMPARE(starts, 1);
        QVERIFY(!pickerEnabledWhileReading);
        QVERIFY(picker->isEnabled()); // again once the read is over, however it ended
        if (error.isEmpty()) {
            QVERIFY2(!v->localError(), qPrintable(v->localError().value_or(QString())));
            QVERIFY(v->previewSheet() && v->previewSheet()->isVisible());
            QCOMPARE(v->previewSheet()->headline(), QStringLiteral("来源：Chrome · CSV"));
        } else {
            QCOMPARE(v->localError().value_or(QString()), error);
            QVERIFY(!v->previewSheet());
        }
    }

    void lockingWhileReadingDropsTheOutcome()
    {
        SettingsSession s;
        QVERIFY(s.create());
        // Held by pointer so that the window can be destroyed in the middle of the test, while the
        // session lives on.
        auto w = std::make_unique<OpenSettings>(*s.model);
        const QString path = s.path(QStringLiteral("chrome.csv"));
        QVERIFY(writeFile(path, importFixture(QStringLiteral("chrome_passwords.csv"))));
        QPointer<SettingsWindowRoot> root = w->root.get();
        SettingsView* v = w->view();
        // These steps are done by hand because importFile() returns only when the outcome is
        // there, too late to lock during the read.
        v->setMigrationSource(MigrationSource::chrome);
        v->importButton()->click();
        w->files.answer(path);
        v->migrationSheet()->chooseButton()->click();
        QTRY_VERIFY(!w->files.requests.isEmpty());
        s.model->lock(true);
        QVERIFY(!root->isVisible());
        // The form goes away while its read may still be running. Waiting for the pool lets the
        // worker finish, and the short wait after it lets a result already queued be delivered.
        // Only then does an empty vault prove that the outcome was dropped.
        w.reset();
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(20);
        QVERIFY(s.unlock());
        QVERIFY(s.model->content().items.isEmpty());
    }
};

QTEST_MAIN(MigrationTest)
#include "tst_migration.moc"
