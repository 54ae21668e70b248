// A right-click from the X server on a row of the item list opens that row's menu, wherever in the row it lands.
#include "BrowserFixture.h"
#include "WindowManager.h"

#include "browser/VaultList.h"
#include "browser/VaultItemListModel.h"

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QTest>

class RowMenuClick : public QObject {
    Q_OBJECT

private slots:
    void rightClickNearTheTopOfARowDeletesThatRow()
    {
        WindowManager wm;
        QVERIFY(wm.running());
        BrowserFixture f;
        QList<VaultItem> items;
        for (const char* name : {"One", "Two", "Three", "Four"})
            items << trashed(makeItem(QString::fromLatin1(name), ItemKind::login, "user", "secret"));
        f.open(contentWith(items));
        // The items are in the trash, so this filter has to be selected before visibleItems() is
        // read for the list.
        f.model->selectFilter(QStringLiteral("回收站"));
        QList<VaultItem> deleted;
        VaultList list(*f.model, {}, [&deleted](const VaultItem& i) { deleted << i; });
        list.setItems(f.model->visibleItems());
        list.resize(700, 500);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list, 30000));
        QVERIFY(WindowManager::waitUntilPlaced(list.windowHandle()));

        const int row = 2;
        const QRect cell = list.visualRect(list.itemModel()->index(row));
        // visualRect() answers in viewport coordinates, so the viewport does the mapping and not
        // the list. Eight pixels below the cell's top edge is close to the row above, where a
        // small vertical offset would pick the wrong row.
        const QPoint global = list.viewport()->mapToGlobal(QPoint(cell.left() + 120, cell.top() + 8));
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("mousemove"), QString::number(global.x()),
                                    QString::number(global.y()), QStringLiteral("click"), QStringLiteral("3")}),
                 0);
        // The click arrives through the event loop some time after xdotool has exited, so the
        // popup is polled for.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu*>(QApplication::activePopupWidget()), 10000);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QAction* remove = menu->findChild<QAction*>(QStringLiteral("deleteItem"));
        QVERIFY(remove);
        QCOMPARE(remove->text(), QStringLiteral("永久删除"));
        // Triggering the action from code does not dismiss the popup, so the menu is closed
        // separately.
        remove->trigger();
        menu->close();
        QCOMPARE(deleted.size(), 1);
        // Row 2 counts from zero, so with the items in the order given it is "Three"; a click
        // taken for the row above would report "Two".
        QCOMPARE(deleted.first().name, QStringLiteral("Three"));
    }
};

QTEST_MAIN(RowMenuClick)
#include "tst_row_menu_click.moc"
