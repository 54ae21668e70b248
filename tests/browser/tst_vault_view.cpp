// The vault window: columns, search and selection observers, menu notifications, delete confirmation, lock.
#include "BrowserFixture.h"

#include "app/AppNotificationCenter.h"
#include "app/SearchField.h"
#include "app/SecretField.h"
#include "browser/ContentUnavailableView.h"
#include "browser/ItemDetailView.h"
#include "browser/VaultItemListModel.h"
#include "browser/VaultList.h"
#include "browser/VaultListPane.h"
#include "browser/VaultView.h"

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

namespace {

std::optional<QUuid> idOf(const AppModel& model, const QString& name)
{
    for (const VaultItem& i : model.content().items)
        if (i.name == name) return i.id;
    return std::nullopt;
}

QString selectedName(const AppModel& model)
{
    const auto item = model.selectedItem();
    return item ? item->name : QStringLiteral("<none>");
}

// Lives at file level because the editor factory below captures nothing. init() empties it before
// each test, so the count covers only the running test.
QList<QUuid> openedEditors;

// Registers the item editor alone and leaves the other sheets unset. The dialog edits nothing; it
// keeps the values it was given as dynamic properties, which lets a test check what a real editor
// would have started with.
VaultSheets editorOnly()
{
    VaultSheets sheets;
    sheets.itemEditor = [](AppModel&, const VaultItem& item, QWidget* parent) {
        openedEditors << item.id;
        auto* dialog = new QDialog(parent);
        dialog->setObjectName(QStringLiteral("editorSheet"));
        dialog->setProperty("itemName", item.name);
        dialog->setProperty("category", item.category);
        // An item without a type id is recorded as an empty string, so a property comparison fails
        // plainly instead of reading an empty optional.
        dialog->setProperty("typeID", item.typeID.value_or(QString()));
        return dialog;
    };
    return sheets;
}

// Where every part of a detail view sits and whether it shows, in the order of the parts.
QStringList layoutOf(QWidget* view)
{
    // Gives one line per visible descendant, such as "QLabel 12,8 200x20", with the position
    // relative to its direct parent. Two views with the same parts in the same places yield equal
    // lists, and a difference names the class and the box that is off.
    QStringList out;
    for (QWidget* w : view->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(view)) continue;
        const QRect g = w->geometry();
        out << QStringLiteral("%1 %2,%3 %4x%5")
                   .arg(QString::fromLatin1(w->metaObject()->className()))
                   .arg(g.x())
                   .arg(g.y())
                   .arg(g.width())
                   .arg(g.height());
    }
    return out;
}

} // namespace

// Tests drive the model, the widgets or the application-wide notifications and then check that the
// other sides followed. In each test the fixture is declared before the view, so the view goes
// first. Tests that need an editor must register it before building the view and rely on cleanup()
// to remove it.
class VaultViewTest : public QObject {
    Q_OBJECT

private slots:
    void init() { openedEditors.clear(); }
    void cleanup() { VaultView::setSheets({}); }

    void columnsKeepTheirWidths()
    {
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        view.resize(1380, 820);
        view.show();
        // The splitter hands out its widths when the window is laid out, so they are read only
        // after it is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&view, 30000));
        QSplitter* split = view.splitter();
        QCOMPARE(split->count(), 3);
        QCOMPARE(split->widget(0)->width(), VaultView::sidebarIdeal);
        QCOMPARE(split->widget(2)->width(), VaultView::detailWidth);
        // Dragging the dividers as far as they go.
        split->setSizes({1000, 10, 10});
        // The sidebar was asked to take 1000 and the other columns 10 each. The limits win over
        // the request: the sidebar stops at its maximum, the list keeps its minimum and the detail
        // does not move.
        QVERIFY(split->widget(0)->width() <= VaultView::sidebarMaximum);
        QVERIFY(split->widget(1)->width() >= VaultView::listMinimum);
        QCOMPARE(split->widget(2)->width(), VaultView::detailWidth);
        split->setSizes({10, 2000, 10});
        // The opposite pull: the sidebar is asked for 10 and must stop at its minimum while the
        // list takes what is left.
        QVERIFY(split->widget(0)->width() >= VaultView::sidebarMinimum);
        QCOMPARE(split->widget(2)->width(), VaultView::detailWidth);
        QCOMPARE(view.searchField()->width(), 380);
        QCOMPARE(view.searchField()->height(), 30);
        QCOMPARE(view.searchField()->placeholderText(), QStringLiteral("搜索密码库"));
    }

    void searchKeepsOrMovesTheSelection_data()
    {
        QTest::addColumn<QString>("selectedBefore");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("selectedAfter");
        // The kept item is not the first match, as the next row shows 办公室 Wi-Fi in that place.
        // Keeping the selection and jumping to the first result therefore give different outcomes.
        QTest::newRow("selection still listed stays, even when not first") << "家里 Wi-Fi"
                                                                           << "Wi-Fi"
                                                                           << "家里 Wi-Fi";
        QTest::newRow("selection filtered out moves to the first listed") << "微信"
                                                                          << "Wi-Fi"
                                                                          << "办公室 Wi-Fi";
        QTest::newRow("nothing listed clears the selection") << "微信"
                                                             << "不存在的东西"
                                                             << "<none>";
        // Blanks filter nothing out, so the selection stays. The test still expects the activity
        // time to move, since the query did change.
        QTest::newRow("spaces only are a change like any other") << "微信"
                                                                 << "   "
                                                                 << "微信";
        // The search text matches the item's name, but the trash filter is not chosen. The item
        // drops out of the list, and as nothing else matches, the selection ends up empty.
        QTest::newRow("an item in the trash is never listed outside it") << "草稿笔记"
                                                                         << "草稿"
                                                                         << "<none>";
    }
    void searchKeepsOrMovesTheSelection()
    {
        QFETCH(QString, selectedBefore);
        QFETCH(QString, query);
        QFETCH(QString, selectedAfter);
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        f.model->setSelected(idOf(*f.model, selectedBefore));
        // Moves the clock before the query changes, so the activity time can only match if the
        // search itself recorded it.
        f.clock->value += 30;
        f.model->setQuery(query);
        QCOMPARE(selectedName(*f.model), selectedAfter);
        QCOMPARE(f.model->lastActivity(), f.clock->value);
        // Detail view and placeholder exclude each other: the first exists only with a selection,
        // the second shows only without one.
        QCOMPARE(view.detailView() != nullptr, selectedAfter != QStringLiteral("<none>"));
        // The window is never shown in this test, so isVisible() would be false either way.
        // isVisibleTo() tells whether the placeholder would appear if the window did.
        QCOMPARE(view.detailPlaceholder()->isVisibleTo(&view), selectedAfter == QStringLiteral("<none>"));
    }

    void clearingTheSearchKeepsAVisibleSelection()
    {
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        f.model->setQuery(QStringLiteral("Wi-Fi"));
        // Selected after the query is set, so a non-first result is current when the search is
        // cleared. A view that returned to the top of the full list would end on another item.
        f.model->setSelected(idOf(*f.model, QStringLiteral("家里 Wi-Fi")));
        f.model->setQuery(QString());
        QCOMPARE(selectedName(*f.model), QStringLiteral("家里 Wi-Fi"));
    }

    void typingInTheSearchFieldSetsTheQuery()
    {
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        view.show();
        QTest::keyClicks(view.searchField(), QStringLiteral("git"));
        QCOMPARE(f.model->query(), QStringLiteral("git"));
        QCOMPARE(view.listPane()->list()->items().size(), 1);
        f.model->selectFilter(QStringLiteral("全部项目"));
        // Choosing a filter empties the model's query, and the field has to follow. The binding
        // works in both directions, from typing to model and back.
        QCOMPARE(view.searchField()->text(), QString());
    }

    void everySelectionChangeRecordsActivity()
    {
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        for (const QString& name : {QStringLiteral("微信"), QStringLiteral("GitHub")}) {
            // The clock advances before each change, so a step that failed to record activity
            // would leave the older time and be caught.
            f.clock->value += 45;
            f.model->setSelected(idOf(*f.model, name));
            QCOMPARE(f.model->lastActivity(), f.clock->value);
        }
        f.clock->value += 45;
        // Clearing the selection counts as activity just like choosing an item.
        f.model->setSelected(std::nullopt);
        QCOMPARE(f.model->lastActivity(), f.clock->value);
    }

    void focusSearchRaisesTheCounterAndFocusesTheField()
    {
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, 30000));
        QCOMPARE(view.searchFocusRequest(), 0);
        AppNotificationCenter::instance().post(AppNotificationCenter::focusSearch());
        AppNotificationCenter::instance().post(AppNotificationCenter::focusSearch());
        // Each request raises the number, so asking twice gives 2. A plain flag would already be
        // set the second time and the repeat would go unnoticed.
        QCOMPARE(view.searchFocusRequest(), 2);
        // Focus arrives only once the window is active, which the window system reports through
        // events, hence the repeated check.
        QTRY_VERIFY(view.searchField()->hasFocus());
    }

    void withoutTheEditorItsControlsAreDisabledAndCommandsOpenNothing()
    {
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        // Selects an item so that the edit command has a target. If nothing opens, the reason is
        // the unregistered editor and not an empty selection.
        f.model->setSelected(idOf(*f.model, QStringLiteral("微信")));
        QVERIFY(!view.newItemButton()->isEnabled());
        QVERIFY(view.lockButton()->isEnabled());
        QVERIFY(!view.detailView()->editButton()->isEnabled());
        AppNotificationCenter::instance().post(AppNotificationCenter::newItem());
        AppNotificationCenter::instance().post(AppNotificationCenter::editItem());
        QVERIFY(!view.editing());
        QVERIFY(!view.presentedSheet());
        // The list's own way of starting an edit must refuse as well and report that by returning
        // false.
        QVERIFY(!view.listPane()->list()->editSelection());
    }

    void newItemFollowsTheFilter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("typeID");
        // A category filter sets the new item's category and leaves the type at 登录账号. A type
        // filter does the reverse and leaves the category at 个人生活, and the filter for all items
        // uses both defaults.
        QTest::newRow("category") << "开发工具"
                                  << "开发工具"
                                  << "登录账号";
        QTest::newRow("item type") << "Wi-Fi"
                                   << "个人生活"
                                   << "Wi-Fi";
        QTest::newRow("all items") << "全部项目"
                                   << "个人生活"
                                   << "登录账号";
    }
    void newItemFollowsTheFilter()
    {
        QFETCH(QString, filter);
        QFETCH(QString, category);
        QFETCH(QString, typeID);
        VaultView::setSheets(editorOnly());
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        view.show();
        f.model->selectFilter(filter);
        AppNotificationCenter::instance().post(AppNotificationCenter::newItem());
        QVERIFY(view.editing());
        // The item being edited is not part of the vault yet: either its name is still empty, or
        // no stored item carries that name.
        QVERIFY(!idOf(*f.model, view.editing()->name) || view.editing()->name.isEmpty());
        QDialog* sheet = view.presentedSheet();
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->property("category").toString(), category);
        QCOMPARE(sheet->property("typeID").toString(), typeID);
        sheet->reject();
        // Closing the sheet must clear the editing state, or the toolbar button tried next would
        // find an editor apparently still open.
        QVERIFY(!view.editing());
        // The toolbar button does the same.
        QTest::mouseClick(view.newItemButton(), Qt::LeftButton);
        QVERIFY(view.editing());
        QCOMPARE(view.editing()->category, category);
    }

    void editItemOpensTheSelectionEvenInTheTrash()
    {
        VaultView::setSheets(editorOnly());
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        view.show();
        // The filter comes first because choosing one also moves the selection to its first item;
        // the wanted item is selected afterwards.
        f.model->selectFilter(QStringLiteral("回收站"));
        f.model->setSelected(idOf(*f.model, QStringLiteral("旧版论坛")));
        AppNotificationCenter::instance().post(AppNotificationCenter::editItem());
        QVERIFY(view.editing());
        QCOMPARE(view.editing()->name, QStringLiteral("旧版论坛"));
        QVERIFY(view.presentedSheet());
        // With nothing selected the command closes the editor and opens nothing.
        f.model->setSelected(std::nullopt);
        AppNotificationCenter::instance().post(AppNotificationCenter::editItem());
        QVERIFY(!view.editing());
        QVERIFY(!view.presentedSheet());
        // Just the first command may have built an editor. This would catch a second one that was
        // opened and closed again at once.
        QCOMPARE(openedEditors.size(), 1);
    }

    void deleteDialogReadsByTrashState_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("confirm");
        // The outcome decides which checks run after the dialog: "gone" expects the item to be
        // absent, while the other two expect it to exist and compare its trash state.
        QTest::addColumn<QString>("outcome"); // "trash", "gone" or "unchanged"
        QTest::newRow("live item to the trash") << "全部项目"
                                                << "微信"
                                                << "移至回收站？"
                                                << "移至回收站"
                                                << "之后可以在回收站恢复。" << true << "trash";
        QTest::newRow("trashed item for good") << "回收站"
                                               << "旧版论坛"
                                               << "永久删除此项目？"
                                               << "永久删除"
                                               << "本机项目将永久移除，独立加密备份不受影响。" << true << "gone";
        QTest::newRow("cancel leaves a live item") << "全部项目"
                                                   << "微信"
                                                   << "移至回收站？"
                                                   << "移至回收站"
                                                   << "之后可以在回收站恢复。" << false << "unchanged";
        QTest::newRow("cancel leaves a trashed item")
            << "回收站"
            << "旧版论坛"
            << "永久删除此项目？"
            << "永久删除"
            << "本机项目将永久移除，独立加密备份不受影响。" << false << "unchanged";
    }
    void deleteDialogReadsByTrashState()
    {
        QFETCH(QString, filter);
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, action);
        QFETCH(QString, message);
        QFETCH(bool, confirm);
        QFETCH(QString, outcome);
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        view.show();
        f.model->selectFilter(filter);
        f.model->setSelected(idOf(*f.model, name));
        // Remembered before the click because cancelling must leave whatever state the item had,
        // and that differs between the two cancel rows.
        const bool wasTrashed = f.model->selectedItem()->deletedAt.has_value();
        QTest::mouseClick(view.detailView()->deleteButton(), Qt::LeftButton);
        QMessageBox* dialog = view.deleteDialog();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(view.toDelete()->name, name);
        QCOMPARE(dialog->text(), title);
        QCOMPARE(dialog->informativeText(), message);
        // The buttons are found by object name since the confirm button's text changes with the
        // item's trash state.
        auto* destroy = dialog->findChild<QPushButton*>(QStringLiteral("confirmDelete"));
        auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("cancelDelete"));
        QCOMPARE(destroy->text(), action);
        QCOMPARE(cancel->text(), QStringLiteral("取消"));
        QTest::mouseClick(confirm ? destroy : cancel, Qt::LeftButton);
        QVERIFY(!view.toDelete());
        // The pending item is cleared at once, but the dialog itself goes away through the event
        // loop, and the write behind a confirmed delete also takes time. Both have to finish
        // before the content is examined.
        QTRY_VERIFY(!view.deleteDialog());
        QTRY_VERIFY(!f.model->writing());

        const std::optional<QUuid> id = idOf(*f.model, name);
        if (outcome == QLatin1String("gone")) {
            QVERIFY(!id);
            QCOMPARE(*f.model->notice(), QStringLiteral("项目已永久删除；独立备份不受影响"));
        } else {
            QVERIFY(id);
            VaultItem stored;
            for (const VaultItem& i : f.model->content().items)
                if (i.id == *id) stored = i;
            // For "trash" the item must now be in the trash. For "unchanged" it must equal the
            // earlier state: false for the live item that was cancelled, true for the trashed one.
            QCOMPARE(stored.deletedAt.has_value(), outcome == QLatin1String("trash") ? true : wasTrashed);
        }
    }

    void deleteConfirmationShowsTheNameAsTyped()
    {
        BrowserFixture f;
        // A name that looks like markup. A Qt label that guesses the format would draw it as a
        // link reading R&D, and the user could not see which item is really about to be deleted.
        const QString name = QStringLiteral("<a href=\"https://example.com\">R&D</a>");
        f.open(contentWith({makeItem(name, ItemKind::login, "u", "p")}));
        VaultView view(*f.model);
        view.show();
        f.model->setSelected(idOf(*f.model, name));
        QTest::mouseClick(view.detailView()->deleteButton(), Qt::LeftButton);
        QMessageBox* dialog = view.deleteDialog();
        QVERIFY(dialog && dialog->isVisible());
        // These are the object names Qt gives the two labels inside a QMessageBox. The second is
        // created only when an informative text is set.
        for (const char* which : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
            auto* label = dialog->findChild<QLabel*>(QLatin1String(which));
            QVERIFY(label);
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY(!label->openExternalLinks());
        }
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!view.deleteDialog());
    }

    void escapeDismissesTheDialogWithoutDeleting()
    {
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        view.show();
        // A copy of the whole content, so the final comparison also notices a change to some other
        // item.
        const VaultContent before = f.model->content();
        f.model->setSelected(idOf(*f.model, QStringLiteral("微信")));
        // Sets the pending item directly, without the detail view's button; the dialog must follow
        // from that state alone.
        view.setToDelete(f.model->selectedItem());
        QVERIFY(view.deleteDialog());
        QTest::keyClick(view.deleteDialog(), Qt::Key_Escape);
        QTRY_VERIFY(!view.deleteDialog());
        QVERIFY(!view.toDelete());
        QVERIFY(f.model->content() == before);
    }

    void confirmingAfterSyncRestoredTheItemDeletesNothing()
    {
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        view.show();
        f.model->selectFilter(QStringLiteral("回收站"));
        f.model->setSelected(idOf(*f.model, QStringLiteral("旧版论坛")));
        view.setToDelete(f.model->selectedItem());
        // Meanwhile another device restored it.
        VaultContent synced = f.model->content();
        // The dialog was opened for a trashed item and so offers permanent deletion. Restoring the
        // item behind its back makes that offer outdated.
        for (VaultItem& i : synced.items)
            if (i.name == QStringLiteral("旧版论坛")) i.deletedAt.reset();
        f.replaceFromElsewhere(synced);
        QTest::mouseClick(view.deleteDialog()->findChild<QPushButton*>(QStringLiteral("confirmDelete")),
                          Qt::LeftButton);
        QVERIFY(!view.toDelete());
        // The confirmation is judged by the item's present state and not by the one shown. The
        // restored item must be neither removed nor put back in the trash.
        QVERIFY(f.model->content() == synced);
    }

    void confirmingAfterSyncTrashedTheItemLeavesIt()
    {
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        f.model->setSelected(idOf(*f.model, QStringLiteral("微信")));
        // Copied by value, so it still says the item is live after the content changes below, just
        // like a dialog opened before the sync.
        const VaultItem presented = *f.model->selectedItem();
        VaultContent synced = f.model->content();
        for (VaultItem& i : synced.items)
            if (i.id == presented.id) i.deletedAt = 789999000.0;
        f.replaceFromElsewhere(synced);
        // The user agreed only to move a live item to the trash. As it is there already, nothing
        // may happen: no permanent deletion and no new deletion time.
        view.confirmDelete(presented);
        QVERIFY(f.model->content() == synced);
    }

    void lockButtonLocksAtOnceAndClearsOurCopy()
    {
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        // Copied through the model, so the clipboard text counts as the application's own. Locking
        // must remove it without waiting for a timeout, which is why the check below does not
        // retry.
        f.model->copy(QStringLiteral("W3ch@t-2024!"), QStringLiteral("密码"));
        QCOMPARE(f.clipboard->text(), QStringLiteral("W3ch@t-2024!"));
        QTest::mouseClick(view.lockButton(), Qt::LeftButton);
        QVERIFY(!f.model->unlocked());
        QCOMPARE(f.clipboard->text(), QString());
    }

    // The detail shown after a change looks exactly as a new view of the item would, whatever the previous
    // text, open details or revealed password left behind (the notes fit, so no scroll bar changes the width).
    void detailAfterAChangeLooksAsANewView_data()
    {
        QTest::addColumn<bool>("nextItem");
        QTest::newRow("next item by the keyboard") << true;
        QTest::newRow("same item, its notes shortened elsewhere") << false;
    }
    void detailAfterAChangeLooksAsANewView()
    {
        QFETCH(bool, nextItem);
        BrowserFixture f;
        VaultItem first = makeItem(QStringLiteral("Alpha"), ItemKind::login, QStringLiteral("alice"),
                                   QStringLiteral("secret-1"));
        // Six lines of notes make the section clearly taller than the single line used afterwards.
        // A height left over from the old text would then show in the layout comparison.
        first.notes = QStringLiteral("很长的备注，一行又一行。\n").repeated(6);
        VaultItem second =
            makeItem(QStringLiteral("Beta"), ItemKind::login, QStringLiteral("bob"), QStringLiteral("secret-2"));
        second.notes = QStringLiteral("一行");
        f.open(contentWith({first, second}));
        VaultView view(*f.model);
        view.resize(1380, 820);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, 30000));
        VaultList* list = view.listPane()->list();
        QCOMPARE(list->items().first().name, QStringLiteral("Alpha"));
        // The click goes to the viewport because that is where a Qt item view receives mouse
        // events, and visualRect() gives its coordinates in the same system.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->itemModel()->index(0)).center());
        QCOMPARE(selectedName(*f.model), QStringLiteral("Alpha"));

        ItemDetailView* detail = view.detailView();
        QVERIFY(detail);
        // Confirms that the long notes have really been laid out first; otherwise there would be
        // no leftover height to test against.
        QTRY_VERIFY(detail->notesSection()->height() > 120);
        QTest::mouseClick(detail->detailsToggle(), Qt::LeftButton);
        QTest::mouseClick(detail->secretFields()[1]->revealButton(), Qt::LeftButton);
        QVERIFY(detail->detailsExpanded());
        QVERIFY(detail->secretFields()[1]->revealed());

        VaultItem shown = second;
        if (nextItem) {
            list->setFocus();
            // Moving on by keyboard changes the item while details are open and a password is
            // revealed. Neither may carry over to Beta, which is checked at the end.
            QTest::keyClick(list, Qt::Key_Down);
            QCOMPARE(selectedName(*f.model), QStringLiteral("Beta"));
        } else {
            f.item(QStringLiteral("Alpha")).notes = QStringLiteral("一行");
            // The fixture's copy of the content was edited in the line above and now replaces the
            // model's, like a change arriving from another device.
            f.replaceFromElsewhere(f.content);
            shown = f.item(QStringLiteral("Alpha"));
            // The same item keeps what the user opened.
            QVERIFY(view.detailView()->detailsExpanded());
            // A new view starts with details closed and passwords hidden. What the user opened was
            // rightly kept for the same item, so it is closed by hand before the layouts are
            // compared.
            view.detailView()->setDetailsExpanded(false);
            view.detailView()->secretFields()[1]->setRevealed(false);
        }
        // Fetched again, as the pointer taken before the change may no longer be the view in use.
        ItemDetailView* now = view.detailView();
        QVERIFY(now);
        QCOMPARE(now->item().name, shown.name);
        QCOMPARE(now->notesText(), QStringLiteral("一行"));

        // The reference for the comparison: a view built directly for the expected item, with no
        // callbacks. It gets the same size, since another width would wrap text differently and
        // move the parts.
        ItemDetailView fresh(*f.model, shown, {}, {}, {});
        fresh.resize(now->size());
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh, 30000));
        // Retried because both layouts settle over several events. The lists are rebuilt on each
        // attempt.
        QTRY_COMPARE(layoutOf(now), layoutOf(&fresh));
        QCOMPARE(now->detailsExpanded(), false);
        QCOMPARE(now->secretFields()[1]->revealed(), false);
        QCOMPARE(now->verticalScrollBar()->value(), 0);
        QCOMPARE(now->detailRows(), fresh.detailRows());
    }

    void restoreFromTheDetailMovesTheSelection()
    {
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        f.model->selectFilter(QStringLiteral("回收站"));
        f.model->setSelected(idOf(*f.model, QStringLiteral("旧版论坛")));
        QTest::mouseClick(view.detailView()->restoreButton(), Qt::LeftButton);
        QTRY_VERIFY(!f.model->writing());
        QCOMPARE(f.model->notice(), std::optional<QString>(QStringLiteral("已恢复项目")));
        // The restored item leaves the trash list, so it cannot stay selected under this filter.
        // Three trashed items remain and the selection moves to the first of them.
        QCOMPARE(view.listPane()->list()->items().size(), 3);
        QCOMPARE(selectedName(*f.model), view.listPane()->list()->items().first().name);
    }
};

// Creates the application object and runs each private slot as a test, once per data row where a
// matching _data function exists.
QTEST_MAIN(VaultViewTest)
#include "tst_vault_view.moc"
