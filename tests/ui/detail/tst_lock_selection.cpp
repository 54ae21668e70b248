// Text selected in the vault window is the X server's primary selection, served by this process to any application
// that pastes it (a middle click): a lock ends that, whether the text was selected in the item detail or in an open
// editor.
#include "BrowserFixture.h"

#include "app/SecretField.h"
#include "app/SelectableText.h"
#include "browser/EditorSheets.h"
#include "browser/ItemDetailView.h"
#include "browser/VaultView.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

class LockSelection : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { VaultView::setSheets({}); }

    void aLockEndsThePrimarySelection_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("the account in the detail") << QStringLiteral("detail");
        QTest::newRow("the account in an open editor") << QStringLiteral("editor");
    }

    void aLockEndsThePrimarySelection()
    {
        QFETCH(QString, where);
        QClipboard* clipboard = QGuiApplication::clipboard();
        QVERIFY(clipboard->supportsSelection());
        BrowserFixture f;
        f.open(realisticContent());
        VaultView::setSheets(EditorSheets::all());
        VaultView view(*f.model);
        view.resize(1240, 760);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const VaultItem item = f.item(QStringLiteral("公司邮箱"));
        f.model->setSelected(item.id);
        QVERIFY(view.detailView());

        // Selected with the mouse, from the first character to beyond the last.
        QWidget* target = nullptr;
        if (where == QLatin1String("detail")) {
            target = view.detailView()->secretFields().at(0)->valueText()->viewport();
        } else {
            view.setEditing(item);
            QVERIFY(view.presentedSheet());
            QVERIFY(QTest::qWaitForWindowExposed(view.presentedSheet()));
            target = view.presentedSheet()->findChild<QLineEdit*>(QStringLiteral("itemUsername"));
        }
        QVERIFY(target);
        const QPoint from(2, target->height() / 2);
        QTest::mousePress(target, Qt::LeftButton, {}, from);
        QTest::mouseMove(target, QPoint(target->width() - 2, target->height() / 2));
        QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(target->width() - 2, target->height() / 2));
        QTRY_VERIFY(clipboard->ownsSelection());
        QCOMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("wei.zhang@corvane.cn"));

        f.model->lock(true);
        QVERIFY(!clipboard->ownsSelection());
        QVERIFY(clipboard->text(QClipboard::Selection).isEmpty());
    }
};

QTEST_MAIN(LockSelection)
#include "tst_lock_selection.moc"
