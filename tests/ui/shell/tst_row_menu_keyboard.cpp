// The menu keys of the X server (Menu, Shift+F10) open the selected row's menu at that row, wherever the pointer is.
#include "BrowserFixture.h"
#include "WindowManager.h"

#include "browser/VaultList.h"
#include "browser/VaultItemListModel.h"

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QTest>

namespace {

bool xdotool(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// Null when no popup is open and also when the open popup is not a menu, so callers can poll it.
QMenu* openMenu()
{
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

} // namespace

class RowMenuKeyboard : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowManager> m_wm;

    // The list as a window of its own that holds the keyboard.
    static bool showFocused(VaultList& list)
    {
        // The order matters: a widget gets keyboard focus only while its window is active, and
        // xdotool sends keys to whichever window holds the focus. Each stage is therefore awaited
        // before the next, and false tells the caller that typing would go elsewhere.
        list.resize(700, 500);
        list.show();
        if (!QTest::qWaitForWindowExposed(&list)) return false;
        list.activateWindow();
        if (!QTest::qWaitFor([&list] { return list.isActiveWindow(); }, 10000)) return false;
        list.setFocus();
        return QTest::qWaitFor([&list] { return list.hasFocus(); }, 10000);
    }

private slots:
    void initTestCase()
    {
        m_wm = std::make_unique<WindowManager>();
        QVERIFY(m_wm->running());
    }
    void cleanupTestCase() { m_wm.reset(); }

    void menuKeyActsOnTheSelectedRow_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("selectedRow");
        QTest::addColumn<int>("pointerRow"); // -1: below the last row
        QTest::addColumn<QString>("action");
        // Two keys, two actions and two layouts make eight rows. In the larger layout row 1 is
        // selected while the pointer rests on row 4, so a menu that followed the pointer would act
        // on a different item and fail the final checks.
        for (const char* key : {"Menu", "shift+F10"}) {
            for (const char* action : {"copyAccount", "deleteItem"}) {
                QTest::addRow("%s, one row, %s", key, action)
                    << QString::fromLatin1(key) << 1 << 0 << -1 << QString::fromLatin1(action);
                QTest::addRow("%s, many rows, pointer on another row, %s", key, action)
                    << QString::fromLatin1(key) << 5 << 1 << 4 << QString::fromLatin1(action);
            }
        }
    }
    void menuKeyActsOnTheSelectedRow()
    {
        QFETCH(QString, key);
        QFETCH(int, rows);
        QFETCH(int, selectedRow);
        QFETCH(int, pointerRow);
        QFETCH(QString, action);
        BrowserFixture f;
        QList<VaultItem> items;
        const QStringList names{"One", "Two", "Three", "Four", "Five"};
        for (int i = 0; i < rows; ++i)
            items << makeItem(names[i], ItemKind::login, names[i].toLower() + QStringLiteral("@example.com"), "pw");
        f.open(contentWith(items));
        QList<VaultItem> deleted;
        VaultList list(*f.model, {}, [&deleted](const VaultItem& i) { deleted << i; });
        list.setItems(f.model->visibleItems());
        QCOMPARE(list.items().size(), rows);
        QVERIFY(showFocused(list));

        // The expected item is read back from the list and not from the names above, so the test
        // holds whatever order visibleItems() returns.
        const VaultItem target = list.items().at(selectedRow);
        f.model->setSelected(target.id);
        const QRect last = list.visualRect(list.itemModel()->index(rows - 1));
        // Moving the last cell down by its height plus 20 puts its centre below all rows: with a
        // height of 60 the centre goes from 30 to 110 pixels below the cell's top, which is 50
        // past its bottom edge.
        const QRect pointerCell = pointerRow < 0 ? last.translated(0, last.height() + 20)
                                                 : list.visualRect(list.itemModel()->index(pointerRow));
        const QPoint pointer = list.viewport()->mapToGlobal(pointerCell.center());
        QVERIFY(xdotool({"mousemove", QString::number(pointer.x()), QString::number(pointer.y())}));
        // Waits until Qt reports the new pointer position, so that the key is not pressed while
        // the pointer still counts as being somewhere else.
        QTRY_COMPARE(QCursor::pos(), pointer);

        QVERIFY(xdotool({"key", key}));
        QTRY_VERIFY_WITH_TIMEOUT(openMenu() && openMenu()->isVisible(), 10000);
        QMenu* menu = openMenu();
        QCOMPARE(menu->objectName(), QStringLiteral("itemMenu"));
        // It opens on the selected row.
        const QRect cell = list.visualRect(list.itemModel()->index(selectedRow));
        const QRect rowOnScreen(list.viewport()->mapToGlobal(cell.topLeft()), cell.size());
        // Only the menu's top left corner has to lie in the row; the rest of the menu may extend
        // past it.
        QVERIFY2(rowOnScreen.contains(menu->pos()),
                 qPrintable(QStringLiteral("menu at %1,%2").arg(menu->pos().x()).arg(menu->pos().y())));
        // These items are not in the trash, so the action offers to move them there and not to
        // delete them for good.
        QCOMPARE(menu->findChild<QAction*>(QStringLiteral("deleteItem"))->text(), QStringLiteral("移至回收站"));
        QAction* chosen = menu->findChild<QAction*>(action);
        QVERIFY(chosen);
        // trigger() runs the action's handlers before it returns, so the results can be compared
        // below without waiting.
        chosen->trigger();
        menu->close();
        if (action == QLatin1String("copyAccount")) {
            // Both branches also tell the actions apart: copying must leave the deletion list
            // empty, and deleting must report the selected item exactly once.
            QCOMPARE(f.clipboard->text(), target.username);
            QVERIFY(deleted.isEmpty());
        } else {
            QCOMPARE(deleted.size(), 1);
            QCOMPARE(deleted.first().id, target.id);
        }
    }

    void menuKeyWithoutASelectionOpensNoMenu()
    {
        BrowserFixture f;
        QList<VaultItem> items;
        for (const char* name : {"One", "Two", "Three", "Four", "Five"})
            items << makeItem(QString::fromLatin1(name), ItemKind::login, "user", "pw");
        f.open(contentWith(items));
        VaultList list(*f.model, {}, {});
        list.setItems(f.model->visibleItems());
        // Cleared after the list has its items, so that a selection made while filling it would
        // not survive into the test.
        f.model->setSelected(std::nullopt);
        QVERIFY(showFocused(list));
        // The pointer rests on row 0 on purpose: a menu that fell back to the row under the
        // pointer when nothing is selected would open here and be caught.
        const QPoint onRow = list.viewport()->mapToGlobal(list.visualRect(list.itemModel()->index(0)).center());
        QVERIFY(xdotool({"mousemove", QString::number(onRow.x()), QString::number(onRow.y())}));
        QVERIFY(xdotool({"key", "Menu"}));
        // A key typed after it arrives after it: once the list has seen that one, the menu key was handled.
        QVERIFY(xdotool({"key", "Down"}));
        // The Down key selects a row, and that selection is the signal that the earlier key has
        // been dealt with. Checking for a popup straight after sending the Menu key could pass
        // merely because the key had not arrived yet.
        QTRY_VERIFY_WITH_TIMEOUT(f.model->selected().has_value(), 10000);
        QVERIFY(!QApplication::activePopupWidget());
    }
};

QTEST_MAIN(RowMenuKeyboard)
#include "tst_row_menu_keyboard.moc"
