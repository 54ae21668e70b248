// The item detail: what it shows per kind and trash state, the dates, and its state per item.
#include "BrowserFixture.h"

#include "app/CopyAction.h"
#include "app/Palette.h"
#include "app/ParagraphLabel.h"
#include "app/SecretField.h"
#include "app/SelectableText.h"
#include "browser/BrowserLabel.h"
#include "browser/BrowserText.h"
#include "browser/ContentUnavailableView.h"
#include "browser/ItemDetailView.h"
#include "browser/VaultView.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Collects the captions of the credential rows in the order of secretFields(). isVisibleTo() asks
// whether a widget would show if the view did, so the result does not depend on the view being on
// screen.
QStringList fieldLabels(const ItemDetailView* view)
{
    QStringList out;
    // A hidden card counts as no rows, whatever fields the view still holds.
    if (!view->credentialCard()->isVisibleTo(view)) return out;
    for (SecretField* field : view->secretFields()) {
        const auto labels = field->findChildren<QLabel*>();
        // The value is told apart from the caption by its object name; without this test a value
        // that is a label would end up in the list.
        for (QLabel* label : labels)
            if (label->objectName() != QLatin1String("secretValue")) out << label->text();
    }
    return out;
}

// Works on its own copy of the item, so calls can be nested around makeItem() in the data rows.
VaultItem withDetails(VaultItem item, const QString& website, const QString& notes)
{
    item.website = website;
    item.notes = notes;
    return item;
}

} // namespace

class ItemDetailTest : public QObject {
    Q_OBJECT

    // What a tool tip shows of its text: Qt takes text that looks like markup for rich text.
    static QString shownAsToolTip(const QString& tip)
    {
        // Plain text is returned as it is. Passing it through setHtml() would collapse its spaces
        // and decode its entities, which a tool tip does not do with plain text.
        if (!Qt::mightBeRichText(tip)) return tip;
        QTextDocument document;
        document.setHtml(tip);
        return document.toPlainText();
    }

private slots:
    // Each row gives an item and what its detail must show. The login without notes has no notes
    // block, while the bare note keeps the block and shows a placeholder text in it. A note gets
    // the credential card once it has a password.
    void sectionsPerKindAndState_data()
    {
        QTest::addColumn<VaultItem>("item");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("notesHeading"); // empty: no notes block
        QTest::addColumn<QString>("notes");
        QTest::addColumn<bool>("trashed");

        QTest::newRow("login without website or notes")
            << makeItem("邮箱", ItemKind::login, "me", "pw") << QStringList{"账号", "密码"} << ""
            << "" << false;
        QTest::newRow("login with website and notes")
            << withDetails(makeItem("邮箱", ItemKind::login, "me", "pw"), "https://mail.example.cn", "备用邮箱")
            << QStringList{"账号", "密码", "网站"} << "备注"
            << "备用邮箱" << false;
        QTest::newRow("wifi") << makeItem("家里", ItemKind::wifi, "ZW-5G", "pw") << QStringList{"网络名称", "密码"}
                              << ""
                              << "" << false;
        QTest::newRow("api key") << makeItem("OpenAI", ItemKind::api, "proj", "sk") << QStringList{"项目名称", "密钥"}
                                 << ""
                                 << "" << false;
        QTest::newRow("bare note always shows its notes")
            << makeItem("体检", ItemKind::note, "", "") << QStringList{} << "笔记"
            << "暂无内容" << false;
        QTest::newRow("note with a password shows the card")
            << withDetails(makeItem("恢复码", ItemKind::note, "", "1234"), "", "保管好") << QStringList{"账号", "密码"}
            << "笔记"
            << "保管好" << false;
        QTest::newRow("trashed login") << trashed(makeItem("旧", ItemKind::login, "u", "p"))
                                       << QStringList{"账号", "密码"} << ""
                                       << "" << true;
    }
    void sectionsPerKindAndState()
    {
        QFETCH(VaultItem, item);
        QFETCH(QStringList, fields);
        QFETCH(QString, notesHeading);
        QFETCH(QString, notes);
        // This local hides the fixture's function of the same name in the rest of the test, so a
        // trashed item has to be made in the data rows.
        QFETCH(bool, trashed);
        BrowserFixture f;
        f.open(contentWith({item}));
        // The callbacks hold references to these counters, so they are declared before the view
        // and outlive it.
        int edits = 0, deletes = 0, restores = 0;
        ItemDetailView view(
            *f.model, item, [&] { ++edits; }, [&] { ++deletes; }, [&] { ++restores; });
        view.resize(380, 900);
        view.show();
        QCOMPARE(fieldLabels(&view), fields);
        // An empty heading in the row stands for no notes block, so heading and text are compared
        // only when one is expected.
        QCOMPARE(view.notesSection()->isVisibleTo(&view), !notesHeading.isEmpty());
        if (!notesHeading.isEmpty()) {
            QCOMPARE(view.notesHeadingText(), notesHeading);
            QCOMPARE(view.notesText(), notes);
        }
        QCOMPARE(view.editButton()->isVisibleTo(&view), !trashed);
        QCOMPARE(view.trashBanner()->isVisibleTo(&view), trashed);
        // The accessible name is checked in every row, so the banner must carry it even while it
        // is hidden.
        QCOMPARE(view.trashBanner()->accessibleName(), QStringLiteral("已在回收站，可恢复此项目"));
        QCOMPARE(view.restoreButton()->isVisibleTo(&view), trashed);
        QCOMPARE(view.deleteButton()->text(), trashed ? QStringLiteral("永久删除") : QStringLiteral("移至回收站"));
        QCOMPARE(view.typeText(), f.model->typeName(item));
        QCOMPARE(view.nameText(), item.name);

        // Delete is offered in both states. The callbacks only count, so the item stays as it is
        // and the second button can be clicked in the same view.
        QTest::mouseClick(view.deleteButton(), Qt::LeftButton);
        if (trashed)
            QTest::mouseClick(view.restoreButton(), Qt::LeftButton);
        else
            QTest::mouseClick(view.editButton(), Qt::LeftButton);
        QCOMPARE(deletes, 1);
        // A row must trigger just one of restore and edit: a trashed item gives 1 and 0, an item
        // in use 0 and 1.
        QCOMPARE(restores, trashed ? 1 : 0);
        QCOMPARE(edits, trashed ? 0 : 1);
    }

    // One view shown the items of every kind in turn reads and lays out each as a new view of it does: labels,
    // the copy buttons' names, the web site row and the card's geometry; a copy confirmation stays with its item.
    void oneViewShowsEachItemAsANewViewDoes()
    {
        // The order matters, as each step is a different change for the reused view: the same kind
        // with other values, other captions, a note without a card, and the card coming back with
        // and without a website.
        const QList<VaultItem> items{
            withDetails(makeItem("邮箱", ItemKind::login, "me", "pw"), "https://mail.example.cn", "备用邮箱"),
            withDetails(makeItem("邮箱二", ItemKind::login, "me", "pw2"), "https://b.example.cn", ""),
            makeItem("家里", ItemKind::wifi, "ZW-5G", "pw"),
            makeItem("OpenAI", ItemKind::api, "proj", "sk"),
            makeItem("体检", ItemKind::note, "", ""),
            makeItem("旧", ItemKind::login, "u", ""),
            withDetails(makeItem("恢复码", ItemKind::note, "", "1234"), "", "保管好"),
        };
        BrowserFixture f;
        f.open(contentWith(items));
        // Turns the card into strings that can be compared: first its height, then per field the
        // position, height, shown value and the texts of the copy button. A hidden card gives an
        // empty list.
        const auto layoutOf = [](const ItemDetailView& view) {
            QStringList out;
            if (!view.credentialCard()->isVisibleTo(&view)) return out;
            out << QString::number(view.credentialCard()->height());
            // The three texts go into one arg() call, so a percent sign with a digit in a value is
            // not taken for a placeholder.
            for (SecretField* field : view.secretFields())
                out << QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(field->geometry().y())
                           .arg(field->height())
                           .arg(field->displayText(), field->copyButton()->toolTip(),
                                field->copyButton()->accessibleName());
            return out;
        };
        const auto settle = [](ItemDetailView& view) {
            view.resize(380, 900);
            view.show();
            // Delivers the pending layout requests of all widgets at once, and the card's layout
            // is then activated, so the geometry is final without running the event loop.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            view.credentialCard()->layout()->activate();
        };
        ItemDetailView reused(*f.model, items.first(), {}, {}, {});
        settle(reused);
        // The second round adds the step from the last item back to the first, which a single
        // round would not make.
        for (int round = 0; round < 2; ++round) {
            for (const VaultItem& item : items) {
                // Sets a copy confirmation on the item shown so far. After showItem() no field may
                // still report copied(), or the confirmation would seem to belong to the new item.
                if (item.showsCredentialFields() && !reused.secretFields().isEmpty())
                    reused.secretFields().first()->copyButton()->click();
                reused.showItem(item);
                settle(reused);
                // The fresh view is the reference. It gets the same size through settle(), so any
                // difference comes from what the reused view kept.
                ItemDetailView fresh(*f.model, item, {}, {}, {});
                settle(fresh);
                QCOMPARE(fieldLabels(&reused), fieldLabels(&fresh));
                QCOMPARE(layoutOf(reused), layoutOf(fresh));
                for (SecretField* field : reused.secretFields())
                    QVERIFY(!field->copyButton()->copied());
            }
        }
    }

    // The day is the one of the system's time zone.
    void datesAreLocalDays_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("day");
        // 20:00 UTC is 04:00 of the next day in Shanghai, eight hours ahead, and 15:00 of the same
        // day in New York, five hours behind in January.
        QTest::newRow("Shanghai, already the next day") << QByteArray("Asia/Shanghai") << QStringLiteral("2026年1月14日");
        QTest::newRow("New York, still the day") << QByteArray("America/New_York") << QStringLiteral("2026年1月13日");
        QTest::newRow("UTC") << QByteArray("UTC") << QStringLiteral("2026年1月13日");
    }
    void datesAreLocalDays()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, day);
        const QByteArray previous = qgetenv("TZ");
        // qgetenv() returns an empty array for an unset variable as well as for an empty one, so
        // whether it was set is kept apart for the restore.
        const bool had = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", zone);
        // 2026-01-13 20:00 UTC.
        const double evening = 790000000.0 - std::fmod(790000000.0, 86400.0) + 72000.0;
        // The remainder of 790000000 by 86400 is 44800, so the day starts at 789955200, which is
        // 9143 days after 1 January 2001; adding 72000 gives 20:00. The text is only stored here
        // and compared after TZ is restored, because a failed QCOMPARE leaves the function at
        // once.
        const QString shown = ItemDetailView::formatDate(evening);
        if (had)
            qputenv("TZ", previous);
        else
            qunsetenv("TZ");
        QCOMPARE(shown, day);
    }

    void datesAreChineseWhateverTheSystemLanguage()
    {
        const QLocale previous;
        // An English default locale makes a date formatted with the default locale fail the
        // comparison with the Chinese text.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // 2026-01-13 12:00 UTC; noon keeps the day in every time zone within ±11 hours.
        const double noon = 790000000.0 - std::fmod(790000000.0, 86400.0) + 43200.0;
        QCOMPARE(ItemDetailView::formatDate(noon), QStringLiteral("2026年1月13日"));
        BrowserFixture f;
        VaultItem item = makeItem("邮箱", ItemKind::login, "me", "pw", "工作办公");
        item.createdAt = noon;
        // Forty days after 13 January: 18 days reach the end of the month and 22 more give 22
        // February.
        item.updatedAt = noon + 86400 * 40;
        f.open(contentWith({item}));
        ItemDetailView view(*f.model, item, {}, {}, {});
        QCOMPARE(view.detailRows(),
                 (QStringList{"所属分类：工作办公", "创建日期：2026年1月13日", "更新日期：2026年2月22日"}));
        QLocale::setDefault(previous);
    }

    // Follows one view through selection and edits. Expanded details and a revealed password must
    // survive saves of the same item, and start over with a new password or another selection.
    void detailsStartCollapsedAndSecretsHiddenForEveryItem()
    {
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        view.show();
        // The items are looked up by name once; after that they are told apart by id.
        QUuid wechat, github;
        for (const VaultItem& i : f.model->content().items) {
            if (i.name == QStringLiteral("微信")) wechat = i.id;
            if (i.name == QStringLiteral("GitHub")) github = i.id;
        }
        f.model->setSelected(wechat);
        // The pointer is kept so that later checks can tell that the same detail view is still in
        // use after a save.
        ItemDetailView* detail = view.detailView();
        QVERIFY(!detail->detailsExpanded());
        detail->detailsToggle()->click();
        QVERIFY(detail->detailsExpanded());
        // Index 1 is the password, after the account; the website, when there is one, comes third.
        SecretField* password = detail->secretFields().at(1);
        password->revealButton()->click();
        QCOMPARE(password->displayText(), QStringLiteral("W3ch@t-2024!"));

        // An edit of the same item keeps both states.
        VaultItem edited = *f.model->selectedItem();
        // A change of the notes only, so neither the rows of the card nor the password change with
        // this save.
        edited.notes = QStringLiteral("新备注");
        QVERIFY(f.model->save(edited));
        QCOMPARE(view.detailView(), detail);
        QVERIFY(detail->detailsExpanded());
        // The fields are asked for again after each save, so the check does not depend on the card
        // keeping its field widgets.
        QCOMPARE(detail->secretFields().at(1)->displayText(), QStringLiteral("W3ch@t-2024!"));
        QCOMPARE(detail->notesText(), QStringLiteral("新备注"));
        // Also when the card is laid out anew: a website added, then the kind changed.
        edited.website = QStringLiteral("https://weixin.qq.com");
        QVERIFY(f.model->save(edited));
        QCOMPARE(view.detailView(), detail);
        // The third field shows that the website row was added, so the revealed password has
        // survived a real change of rows.
        QCOMPARE(detail->secretFields().size(), 3);
        QCOMPARE(detail->secretFields().at(1)->displayText(), QStringLiteral("W3ch@t-2024!"));
        edited.kind = ItemKind::api;
        QVERIFY(f.model->save(edited));
        QCOMPARE(detail->secretFields().at(1)->displayText(), QStringLiteral("W3ch@t-2024!"));
        // A new password is masked first.
        edited.password = QStringLiteral("another-secret");
        QVERIFY(f.model->save(edited));
        QCOMPARE(detail->secretFields().at(1)->displayText(), SecretField::maskText());

        // Another item starts over.
        f.model->setSelected(github);
        // The test does not ask whether this is the old view or a new one; only the item and the
        // reset state count.
        ItemDetailView* next = view.detailView();
        QVERIFY(next);
        QCOMPARE(next->item().id, github);
        QVERIFY(!next->detailsExpanded());
        QCOMPARE(next->secretFields().at(1)->displayText(), SecretField::maskText());
        // Going back to the first item must not bring its old state back: it is not remembered per
        // item.
        f.model->setSelected(wechat);
        QVERIFY(!view.detailView()->detailsExpanded());
        QCOMPARE(view.detailView()->secretFields().at(1)->displayText(), SecretField::maskText());
    }

    void aLockClearsEveryTextTheDetailShowed()
    {
        BrowserFixture f;
        f.open(realisticContent());
        const VaultItem item = f.item(QStringLiteral("公司邮箱"));
        // A local copy that the lock does not reach, so the values to search for are still known
        // afterwards. The view stands alone without a vault window, so it has to clear itself.
        ItemDetailView view(*f.model, item, {}, {}, {});
        view.resize(380, 700);
        view.show();
        SecretField* password = view.secretFields().at(1);
        // Revealed before the lock, so the plain password really is in a text widget that has to
        // be cleared.
        password->revealButton()->click();
        QCOMPARE(password->valueText()->text(), QStringLiteral("Mail-2025-Q1"));
        QCOMPARE(view.notesText(), QStringLiteral("VPN 连接后才能访问"));

        f.model->lock(true);
        QCOMPARE(view.item(), VaultItem());
        QVERIFY(view.nameText().isEmpty());
        // All five values must be non-empty, because contains() is true for an empty string and
        // the search would then fail on any text.
        const QStringList shown = {item.name, item.username, item.password, item.website, item.notes};
        QStringList left;
        // Searches all child fields and not only secretFields(), so a field that is no longer part
        // of the card is covered too.
        for (SecretField* field : view.findChildren<SecretField*>())
            left << field->value() << field->displayText() << field->valueText()->text()
                 << field->copyButton()->value();
        left << view.notesText();
        for (QLabel* label : view.findChildren<QLabel*>())
            left << label->text();
        for (const QString& text : left)
            for (const QString& value : shown)
                QVERIFY2(!text.contains(value), qPrintable(text));
        QVERIFY(!password->revealed());
    }

    void aLockTakesBackWhatWasCopiedFromTheDetail_data()
    {
        QTest::addColumn<QString>("copiedLater");
        QTest::addColumn<QString>("left");
        // An empty first column means nothing else is copied before the lock. The clipboard must
        // then end up empty, while a later copy from elsewhere must stay.
        QTest::newRow("the copy is still there") << QString() << QString();
        QTest::newRow("something else was copied since") << QStringLiteral("别的内容") << QStringLiteral("别的内容");
    }

    void aLockTakesBackWhatWasCopiedFromTheDetail()
    {
        QFETCH(QString, copiedLater);
        QFETCH(QString, left);
        BrowserFixture f;
        f.open(realisticContent());
        ItemDetailView view(*f.model, f.item(QStringLiteral("公司邮箱")), {}, {}, {});
        view.show();
        SelectableText* password = view.secretFields().at(1)->valueText();
        // The value is revealed before it is selected, as the clipboard is expected to hold the
        // plain password and not the mask.
        view.secretFields().at(1)->revealButton()->click();
        password->selectAll();
        // Copies with the keyboard from the selected text, a different way from the row's copy
        // button.
        QTest::keyClick(password, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Mail-2025-Q1"));
        if (!copiedLater.isEmpty()) QGuiApplication::clipboard()->setText(copiedLater);

        f.model->lock(true);
        QCOMPARE(QGuiApplication::clipboard()->text(), left);
        // The clipboard is shared by the whole application, so it is emptied before the next row
        // or test.
        QGuiApplication::clipboard()->clear();
    }

    void theSameItemAfterASearchWithoutResultsStartsOver()
    {
        BrowserFixture f;
        f.open(realisticContent());
        VaultView view(*f.model);
        view.show();
        // The search alone brings up the matching item; nothing is selected by hand in this test.
        f.model->setQuery(QStringLiteral("微信"));
        ItemDetailView* detail = view.detailView();
        QVERIFY(detail);
        QCOMPARE(detail->item().name, QStringLiteral("微信"));
        detail->detailsToggle()->click();
        detail->secretFields().at(1)->revealButton()->click();
        QCOMPARE(detail->secretFields().at(1)->displayText(), QStringLiteral("W3ch@t-2024!"));

        // Typed on into nothing, then back: the detail is shown as new.
        f.model->setQuery(QStringLiteral("微信不存在"));
        // Without results the view reports no detail at all, and the placeholder takes its place.
        QVERIFY(!view.detailView());
        QVERIFY(view.detailPlaceholder()->isVisibleTo(&view));
        f.model->setQuery(QStringLiteral("微信"));
        // May be the same object as before. What matters is that it is visible again, collapsed
        // and masked.
        ItemDetailView* again = view.detailView();
        QVERIFY(again);
        QCOMPARE(again->item().name, QStringLiteral("微信"));
        QVERIFY(again->isVisibleTo(&view));
        QVERIFY(!view.detailPlaceholder()->isVisibleTo(&view));
        QVERIFY(!again->detailsExpanded());
        QCOMPARE(again->secretFields().at(1)->displayText(), SecretField::maskText());
    }

    void longNamesWrapInsteadOfBeingCut()
    {
        BrowserFixture f;
        const VaultItem item =
            makeItem(QStringLiteral("一个非常非常长的项目名称，用来检查详情页标题会换行而不是被截断的情况"),
                     ItemKind::login, "me", "pw");
        f.open(contentWith({item}));
        ItemDetailView view(*f.model, item, {}, {}, {});
        view.resize(380, 800);
        view.show();
        // The height depends on the width the label gets, so it is measured only after the window
        // is laid out and shown.
        QVERIFY(QTest::qWaitForWindowExposed(&view, 30000));
        auto* name = view.findChild<ParagraphLabel*>(QStringLiteral("detailName"));
        QVERIFY(name);
        const int oneLine = QFontMetrics(name->font()).height();
        // Asks for at least about two lines, with 4 pixels to spare: at a line height of 30 the
        // label must be taller than 56.
        QVERIFY2(name->height() > 2 * oneLine - 4, qPrintable(QString::number(name->height())));
        QCOMPARE(name->text(), item.name);
    }

    // Long values without a space, as browser imports bring them, wrap or are cut with "…" inside the column: no
    // button leaves the window, at its minimum and its default width, and the values stay whole where they are kept.
    void longValuesKeepEveryButtonInsideTheWindow_data()
    {
        QTest::addColumn<QString>("longField");
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<bool>("inTrash");
        const QList<QSize> sizes{QSize(1080, 680), QSize(1380, 820)};
        // Two sizes with eight fields each and one more row for the trash make 18 rows. Making one
        // field long at a time shows which one pushes a button out.
        for (const QSize& size : sizes) {
            for (const char* field : {"name", "account", "password", "website", "notes", "category", "type", "all"})
                QTest::addRow("%s at %d px", field, size.width()) << QString::fromLatin1(field) << size << false;
            QTest::addRow("all in the trash at %d px", size.width()) << QStringLiteral("all") << size << true;
        }
    }
    void longValuesKeepEveryButtonInsideTheWindow()
    {
        QFETCH(QString, longField);
        QFETCH(QSize, windowSize);
        QFETCH(bool, inTrash);
        const QString address = QStringLiteral("https://accounts.example.com/signin/v2/"
                                               "identifier?continue=https%3A%2F%2Fmail.example.com%2Fmail%2Fu%2F0%2F"
                                               "&service=mail&flowName=GlifWebSignIn&flowEntry=ServiceLogin");
        // 37 characters repeated six times give 222 without a space, so there is no word boundary
        // to wrap at.
        const QString unbroken = QString(QStringLiteral("Averylongunbrokenvaluewithoutanyspace")).repeated(6);
        // Returns the long text when the row names this field or "all", and the ordinary one
        // otherwise, so a single item definition serves all rows.
        auto value = [&](const char* field, const QString& ordinary, const QString& long_) {
            return longField == QLatin1String(field) || longField == QLatin1String("all") ? long_ : ordinary;
        };
        BrowserFixture f;
        VaultContent content = contentWith({});
        const QString category = value("category", QStringLiteral("个人生活"), QStringLiteral("分类") + unbroken);
        // The ordinary category may already be in the content, and appending it again would make a
        // duplicate.
        if (!content.categories.contains(category)) content.categories.append(category);
        const ItemType type{QStringLiteral("长类型"),
                            value("type", QStringLiteral("网站登录"), QStringLiteral("类型") + unbroken),
                            ItemKind::login};
        content.types.append(type);
        VaultItem item =
            makeItem(value("name", QStringLiteral("邮箱"), QStringLiteral("名称") + unbroken), ItemKind::login,
                     value("account", QStringLiteral("me@example.org"), unbroken + QStringLiteral("@example.org")),
                     value("password", QStringLiteral("pw"), unbroken), category);
        // Ties the item to the type added above, so the detail has to show that type's name, long
        // or not.
        item.typeID = type.id;
        item.website = value("website", QStringLiteral("https://mail.example.org"), address);
        item.notes = value("notes", QStringLiteral("备用"), unbroken + unbroken);
        if (inTrash) item = trashed(item);
        content.items.append(item);
        f.open(content);

        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* vault = new VaultView(*f.model);
        layout->addWidget(vault);
        window.resize(windowSize);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        // The filter is switched first so that a trashed item is part of the shown list when it is
        // selected.
        if (inTrash) f.model->selectFilter(AppModel::trashFilter());
        f.model->setSelected(item.id);
        ItemDetailView* detail = vault->detailView();
        QVERIFY(detail && detail->isVisibleTo(&window));
        // Expanding the details and revealing the password puts the long category and the long
        // password on show, the widest state of the column.
        detail->setDetailsExpanded(true);
        detail->secretFields().at(1)->setRevealed(true);
        QTest::qWait(50);
        // A layout can force its window wider when the content asks for more room. The size must
        // be unchanged, or the checks below would pass in a larger window.
        QCOMPARE(window.size(), windowSize);

        // Mapped to the window's coordinates, like each button below, so the edges can be compared
        // directly.
        const QRect viewport(detail->viewport()->mapTo(&window, QPoint(0, 0)), detail->viewport()->size());
        // Content wider than the viewport would need scrolling sideways, even if no button
        // happened to lie outside.
        QVERIFY2(detail->widget()->width() <= viewport.width(),
                 qPrintable(QStringLiteral("content %1 wide in a column of %2")
                                .arg(detail->widget()->width())
                                .arg(viewport.width())));
        const QList<QAbstractButton*> buttons = detail->findChildren<QAbstractButton*>();
        // Counts the visible buttons, since the loop skips hidden ones and would pass with none
        // shown at all. Edit or restore, toggle, delete, three copy buttons and one eye make 7.
        int shown = 0;
        for (QAbstractButton* button : buttons) {
            if (!button->isVisibleTo(&window)) continue;
            ++shown;
            const QRect at(button->mapTo(&window, QPoint(0, 0)), button->size());
            const QString what = button->objectName() + QLatin1Char(' ') + button->accessibleName() + QLatin1Char(' ') +
                                 QString::number(at.left()) + QLatin1Char('-') + QString::number(at.right());
            // right() is the last column inside a rectangle, left plus width minus one, so equal
            // right edges still mean that the button fits.
            QVERIFY2(at.left() >= viewport.left() && at.right() <= viewport.right(), qPrintable(what));
            QVERIFY2(at.left() >= 0 && at.right() < window.width(), qPrintable(what));
        }
        // Edit (or restore), the details toggle, delete, and per row a copy button, with the eye of the password.
        QVERIFY2(shown >= 7, qPrintable(QString::number(shown)));

        // Nothing is lost: the values are shown, copied and told whole.
        QCOMPARE(detail->nameText(), item.name);
        const QList<SecretField*> fields = detail->secretFields();
        QCOMPARE(fields.size(), 3);
        // In the order of the fields, account, password and website, as the loop pairs them by
        // index.
        const QStringList values{item.username, item.password, item.website};
        for (int i = 0; i < fields.size(); ++i) {
            QCOMPARE(fields.at(i)->valueText()->text(), values.at(i));
            QTest::mouseClick(fields.at(i)->copyButton(), Qt::LeftButton);
            // The clipboard must get the stored value, also where the label can show only a part
            // of it.
            QCOMPARE(f.clipboard->text(), values.at(i));
            QVERIFY(fields.at(i)->valueText()->width() <= fields.at(i)->width());
        }
        QCOMPARE(detail->notesText(), item.notes);
        QCOMPARE(detail->typeText(), type.name);
        QCOMPARE(detail->detailRows().first(), QStringLiteral("所属分类：") + category);
        auto* typeLabel = detail->findChild<BrowserLabel*>(QStringLiteral("detailType"));
        QVERIFY(typeLabel);
        const bool longType = longField == QLatin1String("type") || longField == QLatin1String("all");
        // The type label offers a tip only when its text is long; for the ordinary name the tip
        // must be empty.
        QCOMPARE(typeLabel->fullTextTip(), longType ? type.name : QString());
        // The tip is read the way Qt would show it, so the comparison holds whether the category
        // is passed as plain text or as escaped markup.
        QCOMPARE(shownAsToolTip(detail->detailsToggle()->toolTip()), category);
    }

    // A tool tip shows user text as typed, also text that looks like markup.
    void toolTipsShowUserTextAsItIs_data()
    {
        // The entity row must keep "&amp;" as five typed characters and not turn it into "&". The
        // last row would lose its two leading spaces if they were treated as ordinary HTML
        // whitespace.
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("工作办公");
        QTest::newRow("bold tags") << QStringLiteral("<b>工作</b>");
        QTest::newRow("image tag") << QStringLiteral("<img src=\"x.png\">家");
        QTest::newRow("entity") << QStringLiteral("R&amp;D & 研发");
        QTest::newRow("leading spaces") << QStringLiteral("  两个空格");
    }

    void toolTipsShowUserTextAsItIs()
    {
        QFETCH(QString, text);
        // A round trip: whatever toolTip() does to the text, the reader must see just what was
        // typed.
        QCOMPARE(shownAsToolTip(BrowserText::toolTip(text)), text);
    }

    void notesWithAnOverlongRunWrapAnywhere_data()
    {
        QTest::addColumn<QString>("notes");
        // The wrap mode travels as an int, so the enum needs no registration as a meta type.
        QTest::addColumn<int>("wrap");
        QTest::newRow("ordinary notes") << QStringLiteral("第一行备注\nline two of the notes")
                                        << int(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // The run stands after an ordinary word and a space, 300003 characters in all, so notes
        // that can be broken at the start still have to switch to wrapping anywhere.
        QTest::newRow("a run of 300 000 characters")
            << QStringLiteral("开头 ") + QString(300000, QLatin1Char('x')) << int(QTextOption::WrapAnywhere);
    }
    void notesWithAnOverlongRunWrapAnywhere()
    {
        QFETCH(QString, notes);
        QFETCH(int, wrap);
        BrowserFixture f;
        const VaultItem item = withDetails(makeItem("备忘", ItemKind::note, "", ""), "", notes);
        f.open(contentWith({item}));
        ItemDetailView view(*f.model, item, {}, {}, {});
        view.resize(380, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, 30000));
        auto* body = view.findChild<SelectableText*>(QStringLiteral("notesText"));
        QVERIFY(body);
        QCOMPARE(int(body->wordWrapMode()), wrap);
        // The wrap mode may change how the notes are laid out, but not their text: the whole run
        // must still be returned.
        QCOMPARE(view.notesText(), notes);
    }

    void valuesFollowAnAppearanceSwitchWhileShown()
    {
        // Starts in light, so the first mode of the loop below is a real switch.
        Appearance::instance().setMode(QStringLiteral("light"));
        BrowserFixture f;
        const VaultItem item =
            withDetails(makeItem("邮箱", ItemKind::login, "me", "pw"), "https://mail.example.cn", "");
        f.open(contentWith({item}));
        VaultView view(*f.model);
        view.resize(1200, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, 30000));
        f.model->setSelected(item.id);
        // The list is taken once and used in both modes, so the widgets already on screen have to
        // change colour; rebuilding the detail would not count.
        const QList<SecretField*> fields = view.detailView()->secretFields();
        QCOMPARE(fields.size(), 3);
        for (const QString mode : {QStringLiteral("dark"), QStringLiteral("light")}) {
            Appearance::instance().setMode(mode);
            // Lets events posted by the switch arrive before the colours are read.
            QCoreApplication::processEvents();
            for (SecretField* field : fields) {
                auto* value = field->findChild<SelectableText*>(QStringLiteral("secretValue"));
                QVERIFY(value);
                // The expected colour is asked for after each switch, so it is the one of the mode
                // just set.
                QCOMPARE(value->palette().color(QPalette::Text), Palette::primaryLabel());
            }
        }
    }

    void userTextIsNeverMarkup()
    {
        BrowserFixture f;
        // Tags and ampersands stand in the name, the account and the category, and the notes get a
        // link, so several labels would change their look if text were taken for markup.
        VaultItem item = makeItem(QStringLiteral("<b>粗体</b> & Co"), ItemKind::login, "<i>me</i>", "pw", "A & B");
        item.notes = QStringLiteral("<a href='x'>链接</a>");
        f.open(contentWith({item}));
        ItemDetailView view(*f.model, item, {}, {}, {});
        // A QLabel guesses the format by default and would render the tags. Each label must
        // therefore be set to plain text, also those that hold no user text.
        for (QLabel* label : view.findChildren<QLabel*>())
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName() + ": " + label->text()));
        // The notes are not covered by the check of the labels, so their text is compared by
        // itself: the link must come back with its tags.
        QCOMPARE(view.notesText(), item.notes);
        QCOMPARE(view.detailRows().first(), QStringLiteral("所属分类：A & B"));
    }
};

QTEST_MAIN(ItemDetailTest)
#include "tst_item_detail.moc"
