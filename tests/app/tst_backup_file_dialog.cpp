// The unlock screen's file dialog for a backup: where it opens and that it speaks Chinese on a system whose locale
// is not Chinese (the tests run under LC_ALL=C.UTF-8).
#include "LockedWindow.h"
#include "AppFixture.h"

#include "app/UnlockScreen.h"
#include "app/QtChinese.h"
#include "app/RootView.h"
#include "app/UnlockView.h"

#include <QAbstractItemModel>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QTreeView>

namespace {

// Clicks the restore button, then polls the main window's children for up to 10 seconds. Returns
// null when no visible dialog turned up, so callers must check the pointer. The click has to
// return before the polling can begin, so the dialog must open without blocking in a nested
// exec().
QFileDialog* openBackupDialog(LockedWindow& w)
{
    QTest::mouseClick(w.screen()->restoreButton(), Qt::LeftButton);
    QFileDialog* dialog = nullptr;
    QTest::qWaitFor(
        [&] {
            // Looked up afresh on each poll, since the dialog may not exist yet when the click
            // returns.
            dialog = w.main.findChild<QFileDialog*>(QStringLiteral("backupOpenDialog"));
            return dialog && dialog->isVisible();
        },
        10000);
    // The wait's own result is dropped, so visibility is tested again here: a dialog that exists
    // but stayed hidden counts as not opened.
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

// The detail view's row of a name in the dialog's current folder, once the folder has been read.
QModelIndex rowOf(QFileDialog* dialog, const QString& name)
{
    // This is the object name inside Qt's own widget dialog. A native platform dialog has no such
    // child, and the result is then an invalid index.
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree || !tree->model()) return {};
    QModelIndex found;
    QTest::qWaitFor(
        [&] {
            // The root and the row count are read again on each poll, because the file system
            // model fills its rows in from a background thread.
            const QModelIndex root = tree->rootIndex();
            for (int row = 0; row < tree->model()->rowCount(root); ++row) {
                const QModelIndex index = tree->model()->index(row, 0, root);
                if (index.data().toString() == name) {
                    found = index;
                    return true;
                }
            }
            return false;
        },
        10000);
    // Still the default, invalid index after a timeout. It is a plain QModelIndex, so use it
    // before the model changes.
    return found;
}

} // namespace

class BackupFileDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Precondition for the language test: under a Chinese system locale, Chinese dates would
        // appear without any help from the application.
        QCOMPARE(QLocale::system().name(), QStringLiteral("C"));
        QtChinese::install();
    }

    // Lets background tasks end before the application object is destroyed after the last test.
    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(); }

    void opensWhereTheBackupsAre_data()
    {
        QTest::addColumn<bool>("copiesExist");
        QTest::newRow("the folder of the automatic copies") << true;
        QTest::newRow("home when there are none") << false;
    }

    void opensWhereTheBackupsAre()
    {
        QFETCH(bool, copiesExist);
        AppFixture f;
        const QString copies = f.model->disk().backupFolder();
        // The second row creates nothing and relies on the folder being absent in a new fixture.
        if (copiesExist) QVERIFY(QDir().mkpath(copies));
        LockedWindow w(*f.model);
        QVERIFY(QTest::qWaitForWindowExposed(&w.main));
        QFileDialog* dialog = openBackupDialog(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->directory().absolutePath(),
                 copiesExist ? QDir(copies).absolutePath() : QDir(QDir::homePath()).absolutePath());
        // Qt falls back to the working directory when a file dialog is given no folder. The tests
        // must therefore not be run from the home folder, or the second row fails here.
        QVERIFY(dialog->directory().absolutePath() != QDir::currentPath());
        dialog->reject();
    }

    void speaksChineseOnANonChineseSystem()
    {
        AppFixture f;
        const QString copies = f.model->disk().backupFolder();
        // mkpath creates the parents too, so this makes both the copies folder and the subfolder
        // whose row is inspected below.
        QVERIFY(QDir().mkpath(copies + QStringLiteral("/older")));
        QFile file(copies + QStringLiteral("/copy.orvessavault"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        LockedWindow w(*f.model);
        QVERIFY(QTest::qWaitForWindowExposed(&w.main));
        QFileDialog* dialog = openBackupDialog(w);
        QVERIFY(dialog);

        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"))->text(), QStringLiteral("查找范围："));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("fileTypeLabel"))->text(), QStringLiteral("文件类型："));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));

        // The detail view's kind and date columns.
        const QModelIndex folder = rowOf(dialog, QStringLiteral("older"));
        QVERIFY(folder.isValid());
        // In Qt's file system model, column 0 is the name, 1 the size, 2 the kind and 3 the
        // modification date.
        QCOMPARE(folder.siblingAtColumn(2).data().toString(), QStringLiteral("文件夹"));
        const QDateTime modified = QFileInfo(copies + QStringLiteral("/older")).lastModified();
        const QString date = folder.siblingAtColumn(3).data().toString();
        QCOMPARE(date, QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat));
        // Shows that the two locales really format this moment differently; otherwise the
        // comparison above would prove nothing.
        QVERIFY(date != QLocale::system().toString(modified, QLocale::ShortFormat));
        auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        QCOMPARE(tree->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("修改日期"));
        dialog->reject();
    }
};

QTEST_MAIN(BackupFileDialog)
#include "tst_backup_file_dialog.moc"
