// The item list: layout by width, keys, quick copy, hover and the row menu.
#include "BrowserFixture.h"

#include "browser/VaultList.h"
#include "browser/VaultItemListModel.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

namespace {

// Pairs a fixture with a shown list and records what the list's edit and delete callbacks hand
// out. The callbacks capture this, so a harness must stay where it was built. Members are
// destroyed in reverse order, so list, declared last, goes before the fixture whose model it was
// built on.
struct ListHarness {
    BrowserFixture f;
    QList<VaultItem> edited;
    QList<VaultItem> deleted;
    std::unique_ptr<VaultList> list;

    explicit ListHarness(const VaultContent& content, bool withEditor = true)
    {
        f.open(content);
        VaultList::ItemAction onEdit;
        if (withEditor) onEdit = [this](const VaultItem& i) { edited << i; };
        list = std::make_unique<VaultList>(*f.model, onEdit, [this](const VaultItem& i) { deleted << i; });
        refresh();
        // The list is handed its items from here: a change of content, filter or query on the
        // model has to run refresh() before a test can see it in the rows. Using the list as
        // context object ends the connections when it is destroyed.
        QObject::connect(f.model.get(), &AppModel::contentChanged, list.get(), [this] { refresh(); });
        QObject::connect(f.model.get(), &AppModel::filterChanged, list.get(), [this] { refresh(); });
        QObject::connect(f.model.get(), &AppModel::queryChanged, list.get(), [this] { refresh(); });
        list->resize(700, 500);
        list->show();
        // Keyboard focus needs an active window, so the constructor waits for activation before a
        // test sends clicks or checks hasFocus().
        QApplication::setActiveWindow(list.get());
        QVERIFY(QTest::qWaitForWindowActive(list.get(), 30000));
    }
    void refresh() { list->setItems(f.model->visibleItems()); }
    // Searches the whole content, not the visible rows, so it also finds trashed and filtered-out
    // items. The first match wins when names repeat, and an unknown name gives a null id.
    QUuid id(const QString& name) const
    {
        for (const VaultItem& i : f.model->content().items)
            if (i.name == name) return i.id;
        return {};
    }
    QString selected() const
    {
        const auto item = f.model->selectedItem();
        return item ? item->name : QStringLiteral("<none>");
    }
    // A point in viewport coordinates, 80 pixels in from the row's left edge and at half its
    // height. The name must belong to an item that is currently a row.
    QPoint rowPoint(const QString& name) const
    {
        const int row = list->itemModel()->rowOf(id(name));
        const QRect r = list->visualRect(list->itemModel()->index(row));
        return QPoint(r.left() + 80, r.center().y());
    }
};

// Alpha has both values, Bravo lacks the account and Charlie lacks the password. Tests rely on
// this order for rows 0, 1 and 2, and on Bravo for the case without an account.
VaultContent threeLogins()
{
    return contentWith({makeItem("Alpha", ItemKind::login, "a@example.com", "pa"),
                        makeItem("Bravo", ItemKind::login, "", "pb"),
                        makeItem("Charlie", ItemKind::login, "c@example.com", "")});
}

} // namespace

class ItemListTest : public QObject {
    Q_OBJECT

private slots:
    // 580 and 579 sit on either side of the switch, so a change from "at least" to "more than"
    // fails the first row.
    void widthDecidesTheLayout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<QString>("subtitleOfAlpha");
        QTest::newRow("580 is wide") << 580 << true << "登录账号";
        QTest::newRow("579 is narrow") << 579 << false << "a@example.com";
        QTest::newRow("narrow without account shows the type") << 420 << false << "a@example.com";
    }
    void widthDecidesTheLayout()
    {
        QFETCH(int, width);
        QFETCH(bool, wide);
        QFETCH(QString, subtitleOfAlpha);
        ListHarness h(threeLogins());
        h.list->resize(width, 400);
        QCOMPARE(h.list->wide(), wide);
        const VaultItem alpha = h.list->items().at(0);
        QCOMPARE(h.list->subtitle(alpha), subtitleOfAlpha);
        const VaultItem bravo = h.list->items().at(1);
        QCOMPARE(h.list->subtitle(bravo), QStringLiteral("登录账号")); // no account: the type either way
        // The account rectangle is filled in the wide layout and empty in the narrow one. That is
        // why Alpha's subtitle shows the type when wide and the account when narrow.
        const auto g = h.list->rowGeometry(h.list->visualRect(h.list->itemModel()->index(0)));
        QCOMPARE(g.account.isEmpty(), !wide);
    }

    // Checks the width function by itself, then that a real row uses it: at width 800 the texts
    // end at 32 + 340.68 = 372.68. QCOMPARE compares doubles with a tolerance, so rounding in the
    // last digits does not matter.
    void itemColumnIsAShareOfTheWidth()
    {
        QCOMPARE(VaultList::itemColumnWidth(800), 340.68);
        ListHarness h(threeLogins());
        h.list->resize(800, 400);
        const auto g = h.list->rowGeometry(h.list->visualRect(h.list->itemModel()->index(0)));
        // The identity block starts at the row's inner edge (18 + 14) and is the column wide.
        QCOMPARE(g.texts.right(), 32 + 340.68);
    }

    void arrowKeys_data()
    {
        QTest::addColumn<QString>("selectedBefore"); // "<none>" or a name
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("selectedAfter");
        // The key is cast to int because the type streamed into a row must match the column's
        // declared type.
        QTest::newRow("down with nothing selected selects the first") << "<none>" << int(Qt::Key_Down) << "Alpha";
        QTest::newRow("up with nothing selected selects the last") << "<none>" << int(Qt::Key_Up) << "Charlie";
        QTest::newRow("down moves on") << "Alpha" << int(Qt::Key_Down) << "Bravo";
        QTest::newRow("up moves back") << "Charlie" << int(Qt::Key_Up) << "Bravo";
        QTest::newRow("down on the last stays") << "Charlie" << int(Qt::Key_Down) << "Charlie";
        QTest::newRow("up on the first stays") << "Alpha" << int(Qt::Key_Up) << "Alpha";
        // A selection that is not among the rows counts as no selection: down starts at the first
        // row and up at the last.
        QTest::newRow("down from a hidden selection selects the first") << "Hidden" << int(Qt::Key_Down) << "Alpha";
        QTest::newRow("up from a hidden selection selects the last") << "Hidden" << int(Qt::Key_Up) << "Charlie";
    }
    void arrowKeys()
    {
        QFETCH(QString, selectedBefore);
        QFETCH(int, key);
        QFETCH(QString, selectedAfter);
        VaultContent content = threeLogins();
        // A trashed item stays in the content, so id() finds it and the model can select it, yet
        // it is not a row under the filter in force here.
        content.items.append(trashed(makeItem("Hidden", ItemKind::login, "h", "h")));
        ListHarness h(content);
        h.f.model->setSelected(selectedBefore == QLatin1String("<none>") ? std::nullopt
                                                                         : std::optional<QUuid>(h.id(selectedBefore)));
        // Moves the clock on after the setup, so the lastActivity() check at the end can be met
        // only by activity recorded for the key press.
        h.f.clock->value += 100;
        h.list->setFocus();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // A new key event starts out accepted. Clearing that first means the final check passes
        // only if the list accepts the key itself.
        press.ignore();
        QApplication::sendEvent(h.list.get(), &press);
        QVERIFY(press.isAccepted());
        QCOMPARE(h.selected(), selectedAfter);
        QCOMPARE(h.f.model->lastActivity(), h.f.clock->value);
    }

    void keysOnAnEmptyListAreNotHandled_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("down") << int(Qt::Key_Down);
        QTest::newRow("up") << int(Qt::Key_Up);
        QTest::newRow("return") << int(Qt::Key_Return);
    }
    // Here the event keeps its initial accepted state, so the list has to ignore it explicitly.
    // Activity is read before the clock moves and must keep that value: an unhandled key does not
    // count as use.
    void keysOnAnEmptyListAreNotHandled()
    {
        QFETCH(int, key);
        ListHarness h(contentWith({}));
        const double before = h.f.model->lastActivity();
        h.f.clock->value += 100;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(h.list.get(), &press);
        QVERIFY(!press.isAccepted());
        QCOMPARE(h.f.model->selected(), std::nullopt);
        QCOMPARE(h.f.model->lastActivity(), before);
        QVERIFY(h.edited.isEmpty());
    }

    // Return acts on the model's selection, not on a row. An item hidden by the filter can still
    // be edited, while one in the trash cannot.
    void returnEditsOnlyALiveSelection_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("handled");
        QTest::newRow("live item") << "Bravo" << true;
        QTest::newRow("live item filtered out of the list") << "Elsewhere" << true;
        QTest::newRow("item in the trash") << "Hidden" << false;
        QTest::newRow("nothing selected") << "<none>" << false;
    }
    void returnEditsOnlyALiveSelection()
    {
        QFETCH(QString, selected);
        QFETCH(bool, handled);
        VaultContent content = threeLogins();
        content.items.append(trashed(makeItem("Hidden", ItemKind::login, "h", "h")));
        content.items.append(makeItem("Elsewhere", ItemKind::wifi, "ssid", "pw"));
        ListHarness h(content);
        // This filter leaves out Elsewhere, a wifi item. It is set before the selection, so the
        // selection made next is the one in force when the key arrives.
        h.f.model->selectFilter(QStringLiteral("登录账号"));
        h.f.model->setSelected(selected == QLatin1String("<none>") ? std::nullopt
                                                                   : std::optional<QUuid>(h.id(selected)));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(h.list.get(), &press);
        QCOMPARE(press.isAccepted(), handled);
        QCOMPARE(h.edited.size(), handled ? 1 : 0);
        if (handled) QCOMPARE(h.edited.first().name, selected);
    }

    void clickSelectsFocusesAndRecordsActivity()
    {
        ListHarness h(threeLogins());
        h.f.clock->value += 10;
        // Mouse events of an item view go to its viewport, and rowPoint() gives its point in that
        // widget's coordinates.
        QTest::mouseClick(h.list->viewport(), Qt::LeftButton, {}, h.rowPoint(QStringLiteral("Bravo")));
        QCOMPARE(h.selected(), QStringLiteral("Bravo"));
        QCOMPARE(h.f.model->lastActivity(), h.f.clock->value);
        QVERIFY(h.list->hasFocus());
        // The arrow key must carry on from the clicked row, from Bravo to Charlie, which shows
        // that mouse and keyboard share one selection.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(h.list.get(), &press);
        QCOMPARE(h.selected(), QStringLiteral("Charlie"));
    }

    // Labels depend on the kind: wifi renames the account button and api the secret one. An empty
    // value leaves its slot blank, and the group is hidden when both are blank or the item is in
    // the trash.
    void quickCopyButtonsPerKind_data()
    {
        QTest::addColumn<VaultItem>("item");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("account"); // "label|value" or "" for a blank slot
        QTest::addColumn<QString>("secret");

        QTest::newRow("login") << makeItem("L", ItemKind::login, "user", "pw") << true << "账号|user"
                               << "密码|pw";
        QTest::newRow("wifi names its account")
            << makeItem("W", ItemKind::wifi, "ssid", "pw") << true << "网络名称|ssid"
            << "密码|pw";
        QTest::newRow("api names its secret") << makeItem("A", ItemKind::api, "proj", "key") << true << "账号|proj"
                                              << "密钥|key";
        QTest::newRow("login without account") << makeItem("L", ItemKind::login, "", "pw") << true << ""
                                               << "密码|pw";
        QTest::newRow("bare note") << makeItem("N", ItemKind::note, "", "") << false << ""
                                   << "";
        QTest::newRow("note with a password") << makeItem("N", ItemKind::note, "", "pin") << true << ""
                                              << "密码|pin";
        QTest::newRow("trashed login") << trashed(makeItem("T", ItemKind::login, "u", "p")) << false << ""
                                       << "";
    }
    void quickCopyButtonsPerKind()
    {
        QFETCH(VaultItem, item);
        QFETCH(bool, shown);
        QFETCH(QString, account);
        QFETCH(QString, secret);
        const QuickCopyGroup group = VaultList::quickCopyButtons(item);
        QCOMPARE(group.shown, shown);
        // Turns a button into "label|value" and a missing one into an empty string, which compares
        // equal to the "" in the data rows.
        const auto describe = [](const std::optional<QuickCopyButton>& b) {
            return b ? b->label + QLatin1Char('|') + b->value : QString();
        };
        QCOMPARE(describe(group.account), account);
        QCOMPARE(describe(group.secret), secret);
        const QString prefix = QStringLiteral("quick-") + uuidText(item.id);
        // The identifier endings stay the same whatever the label says: the wifi button labelled
        // 网络名称 still ends in -复制账号. Lookups such as quickCopyRect() depend on that.
        if (group.account) QCOMPARE(group.account->identifier, prefix + QStringLiteral("-复制账号"));
        if (group.secret) QCOMPARE(group.secret->identifier, prefix + QStringLiteral("-复制密码"));
    }

    void quickCopyCopiesWithoutSelecting()
    {
        ListHarness h(contentWith(
            {makeItem("Home", ItemKind::wifi, "ZW-Home", "wifi-pass"), makeItem("Other", ItemKind::login, "o", "p")}));
        // Selecting a different item first makes it visible if the click on the button also
        // selected its row.
        h.f.model->setSelected(h.id(QStringLiteral("Other")));
        const QUuid home = h.id(QStringLiteral("Home"));
        const QString identifier = QStringLiteral("quick-") + uuidText(home) + QStringLiteral("-复制账号");
        const QRect button = h.list->quickCopyRect(home, identifier);
        QVERIFY(!button.isEmpty());
        QTest::mouseClick(h.list->viewport(), Qt::LeftButton, {}, button.center());
        QCOMPARE(h.f.clipboard->text(), QStringLiteral("ZW-Home"));
        // The notice takes the button's own label, 网络名称 for wifi. The same copy made from the row
        // menu says 账号 instead.
        QCOMPARE(*h.f.model->notice(), QStringLiteral("已复制网络名称，30 秒后清除本次复制内容"));
        QCOMPARE(h.selected(), QStringLiteral("Other"));
        QVERIFY(h.list->copiedRecently(identifier));
    }

    // An empty string stands for a separator. The first row is a wifi item on purpose of its
    // labels: the menu keeps 复制账号 where the quick copy button would say 网络名称. An empty value drops
    // its copy entry.
    void rowMenu_data()
    {
        QTest::addColumn<VaultItem>("item");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("live login") << makeItem("L", ItemKind::wifi, "u", "p")
                                    << QStringList{"复制账号", "复制密码", "编辑项目", "", "移至回收站"};
        QTest::newRow("live without account")
            << makeItem("L", ItemKind::login, "", "p") << QStringList{"复制密码", "编辑项目", "", "移至回收站"};
        QTest::newRow("bare note") << makeItem("N", ItemKind::note, "", "")
                                   << QStringList{"编辑项目", "", "移至回收站"};
        QTest::newRow("trashed") << trashed(makeItem("T", ItemKind::login, "u", "p"))
                                 << QStringList{"恢复项目", "永久删除"};
    }
    void rowMenu()
    {
        QFETCH(VaultItem, item);
        QFETCH(QStringList, entries);
        ListHarness h(contentWith({item}));
        // The caller owns the returned menu. Declared after the harness, it is deleted while the
        // list still exists.
        std::unique_ptr<QMenu> menu(h.list->contextMenu(item));
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QString() : a->text());
        QCOMPARE(texts, entries);
        // The delete entry comes last for live and trashed items alike, so this one trigger covers
        // both 移至回收站 and 永久删除.
        menu->actions().last()->trigger();
        QCOMPARE(h.deleted.size(), 1);
        QCOMPARE(h.deleted.first().id, item.id);
        QVERIFY(h.f.model->content().items.first() == item); // the owner confirms; the list changes nothing
    }

    // Three rows times three heights make nine cases, so a hit test that is off by the row spacing
    // shows up near an edge even if the middle is right.
    void rightClickOpensTheMenuOfTheRowUnderThePointer_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("where");
        for (int row : {0, 1, 3}) {
            for (const char* where : {"top", "middle", "bottom"})
                QTest::addRow("row %d %s", row, where) << row << QString::fromLatin1(where);
        }
    }
    void rightClickOpensTheMenuOfTheRowUnderThePointer()
    {
        QFETCH(int, row);
        QFETCH(QString, where);
        QList<VaultItem> items;
        // All five items are trashed, so the trash filter shows them all and the delete entry
        // reads 永久删除.
        for (const char* name : {"One", "Two", "Three", "Four", "Five"})
            items << trashed(makeItem(QString::fromLatin1(name), ItemKind::login, "user", "secret"));
        ListHarness h(contentWith(items));
        h.f.model->selectFilter(QStringLiteral("回收站"));
        QCOMPARE(h.list->items().size(), 5);
        const VaultItem target = h.list->items().at(row);
        const QRect cell = h.list->visualRect(h.list->itemModel()->index(row));
        // The top case steps over the row spacing and one pixel more. QRect::bottom() is the last
        // pixel line inside the cell, so the bottom case lies one line above it.
        const int y = where == QLatin1String("top")      ? cell.top() + VaultList::rowSpacing + 1
                      : where == QLatin1String("middle") ? cell.center().y()
                                                         : cell.bottom() - 1;
        const QPoint atViewport(cell.left() + 120, y);
        // Through the window, as the window system delivers a press: the context menu event comes from it.
        QWindow* window = h.list->window()->windowHandle();
        QTest::mouseClick(window, Qt::RightButton, {}, h.list->viewport()->mapTo(h.list->window(), atViewport));
        // The menu appears through event delivery, so the test polls for the popup instead of
        // expecting it at once.
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QCOMPARE(menu->objectName(), QStringLiteral("itemMenu"));
        QAction* remove = menu->findChild<QAction*>(QStringLiteral("deleteItem"));
        QVERIFY(remove);
        QCOMPARE(remove->text(), QStringLiteral("永久删除"));
        remove->trigger();
        // Triggering an action from code does not close the popup. Left open, it would still be
        // the active popup when the next case looks for one.
        menu->close();
        QCOMPARE(h.deleted.size(), 1);
        QCOMPARE(h.deleted.first().name, target.name);
    }

    void rightClickBelowTheLastRowOpensNoMenu()
    {
        ListHarness h(threeLogins());
        const QRect last = h.list->visualRect(h.list->itemModel()->index(2));
        const QPoint below(last.left() + 120, last.bottom() + 30);
        QTest::mouseClick(h.list->window()->windowHandle(), Qt::RightButton, {},
                          h.list->viewport()->mapTo(h.list->window(), below));
        // The absence of a menu cannot be polled for, so a fixed wait gives one time to appear
        // before the check.
        QTest::qWait(50);
        QVERIFY(!QApplication::activePopupWidget());
    }

    // For a live item with both values the entries are account, secret and edit at positions 0, 1
    // and 2. The copies go to the clipboard, and edit goes through the harness callback.
    void menuCopiesUnderTheFixedLabels()
    {
        const VaultItem wifi = makeItem("W", ItemKind::wifi, "ssid", "pw");
        ListHarness h(contentWith({wifi}));
        std::unique_ptr<QMenu> menu(h.list->contextMenu(wifi));
        menu->actions().at(0)->trigger();
        QCOMPARE(h.f.clipboard->text(), QStringLiteral("ssid"));
        QCOMPARE(*h.f.model->notice(), QStringLiteral("已复制账号，30 秒后清除本次复制内容"));
        menu->actions().at(1)->trigger();
        QCOMPARE(h.f.clipboard->text(), QStringLiteral("pw"));
        menu->actions().at(2)->trigger();
        QCOMPARE(h.edited.size(), 1);
    }

    void restoringInTheTrashTakesTheRowOut()
    {
        VaultContent content = contentWith(
            {trashed(makeItem("One", ItemKind::login, "u", "p")), trashed(makeItem("Two", ItemKind::login, "u", "p"))});
        ListHarness h(content);
        h.f.model->selectFilter(QStringLiteral("回收站"));
        const VaultItem one = h.list->items().at(0);
        std::unique_ptr<QMenu> menu(h.list->contextMenu(one));
        // In the trash the first entry is 恢复项目. The test never selects anything, yet Two must be
        // selected once One has left, and nothing once the list is empty.
        menu->actions().at(0)->trigger();
        // The restore is written in the background; the list follows once it is.
        QTRY_VERIFY(!h.f.model->writing());
        QCOMPARE(h.list->items().size(), 1);
        QCOMPARE(h.selected(), QStringLiteral("Two"));
        std::unique_ptr<QMenu> second(h.list->contextMenu(h.list->items().at(0)));
        second->actions().at(0)->trigger();
        QTRY_VERIFY(!h.f.model->writing());
        QCOMPARE(h.list->items().size(), 0);
        QCOMPARE(h.selected(), QStringLiteral("<none>"));
    }

    // Moving between rows can report entering the new row before leaving the old one. With the
    // order enter a, enter b, leave a, the late leave must not clear b; leaving b does.
    void hoverFollowsEnterBeforeLeave()
    {
        ListHarness h(threeLogins());
        const QUuid a = h.id(QStringLiteral("Alpha"));
        const QUuid b = h.id(QStringLiteral("Bravo"));
        h.list->hoverChanged(true, a);
        h.list->hoverChanged(true, b);
        h.list->hoverChanged(false, a);
        QCOMPARE(h.list->hovered(), std::optional<QUuid>(b));
        h.list->hoverChanged(false, b);
        QCOMPARE(h.list->hovered(), std::nullopt);
    }

    void pointerMovesHover()
    {
        ListHarness h(threeLogins());
        QTest::mouseMove(h.list->viewport(), h.rowPoint(QStringLiteral("Charlie")));
        // Polled because the move may reach the list only after events have been processed.
        QTRY_COMPARE(h.list->hovered(), std::optional<QUuid>(h.id(QStringLiteral("Charlie"))));
    }

    void accessibleTextsOfARow()
    {
        ListHarness h(threeLogins());
        const QModelIndex bravo = h.list->itemModel()->index(1);
        // The text joins name, type and account, and a missing account is spoken as 无账号 rather
        // than left out.
        QCOMPARE(bravo.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Bravo，登录账号，无账号"));
        QCOMPARE(bravo.data(VaultItemListModel::IdentifierRole).toString(),
                 QStringLiteral("item-") + uuidText(h.id(QStringLiteral("Bravo"))));
        QCOMPARE(h.list->accessibleName(), QStringLiteral("项目列表"));
    }
};

// Supplies main() with the application object that widgets need. The .moc include below is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(ItemListTest)
#include "tst_item_list.moc"
