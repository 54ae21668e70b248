/*
 * Drives the quick access panel through its controller and checks what comes out: the session's
 * query, selection and recents, the clipboard, the beeps, where focus goes and which windows are
 * up. A test that needs the panel builds its own fixture, calls start(), then opens or creates a
 * vault, and only then calls show(); the view exists once the panel does. Input goes in either
 * directly, through handleKey(), updateQuery() and copy(), or as real mouse and key events on the
 * widgets. Time is partly faked: the fixture's clock moves by hand, while the feedback and expiry
 * durations run on real timers.
 */
#include "QuickAccessFixture.h"

#include "app/SearchField.h"
#include "app/UnlockSecureField.h"
#include "quickaccess/QuickAccessView.h"
#include "quickaccess/QuickAccessFeedback.h"

#include <QDialog>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextDocument>
#include <QToolTip>

namespace {

VaultItem item(const QString& name, ItemKind kind, const QString& user, const QString& password)
{
    return makeItem(name, kind, user, password);
}

// Items of every kind the panel treats differently.
struct Items {
    // GitHub, GitLab and the trashed Gitea all contain "git", so that one query tells listed
    // logins from a trashed one.
    VaultItem github = item(QStringLiteral("GitHub"), ItemKind::login, QStringLiteral("octo"), QStringLiteral("gh-pw"));
    VaultItem gitlab = item(QStringLiteral("GitLab"), ItemKind::login, QStringLiteral("fox"), QStringLiteral("gl-pw"));
    VaultItem wifi =
        item(QStringLiteral("家里 Wi-Fi"), ItemKind::wifi, QStringLiteral("Home-5G"), QStringLiteral("wifi-pw"));
    VaultItem api = item(QStringLiteral("OpenAI"), ItemKind::api, QStringLiteral("proj"), QStringLiteral("sk-123"));
    // With neither account nor password there is nothing to copy, which is why Return on it opens
    // the details and copying it beeps.
    VaultItem note = item(QStringLiteral("备忘"), ItemKind::note, QString(), QString());
    VaultItem gone =
        trashed(item(QStringLiteral("Gitea"), ItemKind::login, QStringLiteral("old"), QStringLiteral("x")));
    // The list holds copies that carry the same ids, so a test can go on using items.gitlab.id
    // after the content has gone into the vault.
    QList<VaultItem> all() const { return {github, gitlab, wifi, api, note, gone}; }
};

// Hands the event over as a unique_ptr: in handleKey(press(...).get()) the temporary lives until
// the end of the full expression, so the pointer stays valid for the whole call. Only the O key
// carries text; the other keys are told apart by key code and modifiers.
std::unique_ptr<QKeyEvent> press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return std::make_unique<QKeyEvent>(QEvent::KeyPress, key, modifiers,
                                       key == Qt::Key_O ? QStringLiteral("o") : QString());
}

int visibleFeedbackWindows()
{
    // A window given to deleteLater() stays in topLevelWidgets() until its deferred delete is
    // handled, so those events are run first. Otherwise a replaced feedback window could still be
    // counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QuickAccessFeedback*>(window) && window->isVisible()) ++count;
    }
    return count;
}

// What a tool tip label shows of its text: Qt guesses rich text from the text itself.
QString shownText(const QString& text)
{
    // Text that does not look like markup is shown literally. Anything else is rendered and read
    // back, so an unescaped "A&B <b>x</b>" would come out as "A&B x" and fail the comparison.
    if (!Qt::mightBeRichText(text)) return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

QuickAccessView* view(QuickAccessFixture& f)
{
    // Null when there is no panel or its content is of another type. Another show() replaces the
    // view, so tests ask again after it instead of keeping the old pointer.
    return f.controller->panel() ? qobject_cast<QuickAccessView*>(f.controller->panel()->contentView()) : nullptr;
}

// The panel shown and active over an open vault of `count` logins "项目 00", "项目 01", ... with the accounts
// "user0", "user1", ...; false when it did not come up with its list.
bool showNumberedItems(QuickAccessFixture& f, int count)
{
    QList<VaultItem> many;
    // The number is padded to two digits, so 7 gives "项目 07" with the account "user7". Tests that
    // count matches for a digit rely on this naming.
    for (int i = 0; i < count; ++i)
        many << item(QStringLiteral("项目 %1").arg(i, 2, 10, QLatin1Char('0')), ItemKind::login,
                     QStringLiteral("user%1").arg(i), QStringLiteral("pw-%1").arg(i));
    f.start();
    f.open(contentWith(many));
    f.controller->show();
    QWidget* panel = f.controller->panel();
    // The order matters: the window must be exposed and then active before key events reach its
    // focus widget, and the list must be visible before row rectangles mean anything. The first
    // wait that times out ends the chain with false.
    return QTest::qWaitForWindowExposed(panel) && QTest::qWaitFor([panel] { return panel->isActiveWindow(); }) &&
           QTest::qWaitFor([&f] { return view(f)->resultList()->isVisible(); });
}

} // namespace

// Qt Test runs the private slots one by one; a slot whose name ends in _data only fills the table
// for the slot it is named after, which then runs once per row.
class QuickAccessPanelActions : public QObject {
    Q_OBJECT

private slots:
    void recentItems()
    {
        QuickAccessSession session;
        QList<QUuid> ids;
        // Thirteen ids go into a list that keeps twelve, newest first. Afterwards it runs from
        // ids[12] down to ids[1], and ids[0] has dropped off the end.
        for (int i = 0; i < 13; ++i) {
            ids.append(QUuid::createUuid());
            session.noteRecent(ids.last());
        }
        QCOMPARE(session.recentIDs.size(), 12);
        QCOMPARE(session.recentIDs.first(), ids[12]);
        QVERIFY(!session.recentIDs.contains(ids[0]));
        // ids[5] is already in the list, at index 7. Noting it again must move it to the front,
        // not add a second entry or push another id out.
        session.noteRecent(ids[5]);
        QCOMPARE(session.recentIDs.first(), ids[5]);
        QCOMPARE(session.recentIDs.count(ids[5]), 1);
        QCOMPARE(session.recentIDs.size(), 12);
    }

    void resultsAndSelection()
    {
        QuickAccessFixture f;
        Items items;
        f.start();
        f.open(contentWith(items.all()));
        f.controller->show();
        // The trashed Gitea is never listed.
        f.controller->updateQuery(QStringLiteral("git"));
        QCOMPARE(f.controller->results().size(), 2);
        // A new query selects its first result without any key press.
        QCOMPARE(f.controller->session().selectedID, f.controller->results().first().id);
        // With two results the first Down reaches the last row and the second has nowhere to go.
        // Both are still consumed, so a key at the end of the list does not fall through to the
        // search field.
        QVERIFY(f.controller->handleKey(press(Qt::Key_Down).get()));
        QVERIFY(f.controller->handleKey(press(Qt::Key_Down).get()));
        QCOMPARE(f.controller->session().selectedID, f.controller->results().last().id); // stays on the last
        QVERIFY(f.controller->handleKey(press(Qt::Key_Up).get()));
        QVERIFY(f.controller->handleKey(press(Qt::Key_Up).get()));
        QCOMPARE(f.controller->session().selectedID, f.controller->results().first().id); // stays on the first

        // An item moved to the trash leaves the results and, at the next refresh, the recents.
        f.controller->copy(items.gitlab.id, true);
        QVERIFY(f.controller->session().recentIDs.contains(items.gitlab.id));
        // The model's content is edited as a copy and written back through persist(). The check
        // after it polls, so it holds whether the recents are refreshed inside that call or later
        // from the event loop.
        VaultContent content = f.model->content();
        for (VaultItem& i : content.items) {
            if (i.id == items.gitlab.id) i.deletedAt = f.clock->value;
        }
        QVERIFY(f.model->persist(content));
        QTRY_VERIFY(!f.controller->session().recentIDs.contains(items.gitlab.id));
        // Going by way of "gi" makes the last call a real change of query, so the results are
        // worked out again from the content without GitLab.
        f.controller->updateQuery(QStringLiteral("gi"));
        f.controller->updateQuery(QStringLiteral("git"));
        QCOMPARE(f.controller->results().size(), 1);
        QVERIFY(f.controller->results().first().id != items.gitlab.id);
    }

    void copyPutsValueAndLabelOnTheClipboard_data()
    {
        // "which" is an index into the list the test builds: 0 is the login, 1 the Wi-Fi, 2 the
        // API key. "password" chooses between the secret and the other field, and the feedback
        // names that field in the words of the item's kind.
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("password");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("feedback");
        QTest::newRow("login password") << 0 << true << "gh-pw"
                                        << "已复制密码 · 30 秒后清除";
        QTest::newRow("login account") << 0 << false << "octo"
                                       << "已复制账号 · 30 秒后清除";
        QTest::newRow("Wi-Fi network name") << 1 << false << "Home-5G"
                                            << "已复制网络名称 · 30 秒后清除";
        QTest::newRow("API key") << 2 << true << "sk-123"
                                 << "已复制密钥 · 30 秒后清除";
        QTest::newRow("API project name") << 2 << false << "proj"
                                          << "已复制项目名称 · 30 秒后清除";
    }
    void copyPutsValueAndLabelOnTheClipboard()
    {
        QFETCH(int, which);
        QFETCH(bool, password);
        QFETCH(QString, value);
        QFETCH(QString, feedback);
        QuickAccessFixture f;
        Items items;
        const VaultItem target = QList<VaultItem>{items.github, items.wifi, items.api}.at(which);
        f.start();
        f.open(contentWith(items.all()));
        f.controller->show();
        f.controller->copy(target.id, password);
        QCOMPARE(f.clipboardText(), value);
        QCOMPARE(f.controller->session().recentIDs.first(), target.id);
        QVERIFY(!f.controller->panelVisible());
        // Comparing the whole list checks two things at once: focus was given back, and this
        // happened exactly once. Opening an item records false instead, because the main window
        // comes forward.
        QCOMPARE(f.focusReturns, QList<bool>{true});
        QVERIFY(f.controller->feedbackPanel());
        QCOMPARE(f.controller->feedbackPanel()->text(), feedback);
        QCOMPARE(f.beeps, 0);
    }

    void copyWithNothingToCopyOnlyBeeps()
    {
        QuickAccessFixture f;
        Items items;
        f.start();
        f.open(contentWith(items.all()));
        f.controller->show();
        // The two refusals have different causes. The note has an empty password, while the
        // trashed Gitea has one ("x") and is refused for being in the trash. Neither may close the
        // panel or enter the recents.
        f.controller->copy(items.note.id, true);
        f.controller->copy(items.gone.id, true);
        QCOMPARE(f.beeps, 2);
        QVERIFY(f.controller->panelVisible());
        QVERIFY(f.clipboardText().isEmpty());
        QVERIFY(f.controller->session().recentIDs.isEmpty());
    }

    void openSelectsTheItemInTheMainWindow()
    {
        QuickAccessFixture f;
        Items items;
        f.start();
        f.open(contentWith(items.all()));
        // Starting in the trash filter makes the test meaningful: the Wi-Fi item is not listed
        // there, so open() has to switch the filter to all items as well as select it.
        f.model->selectFilter(QStringLiteral("回收站"));
        f.controller->show();
        f.controller->open(items.wifi.id);
        QCOMPARE(f.model->filter(), QStringLiteral("全部项目"));
        QCOMPARE(f.model->selected(), items.wifi.id);
        QCOMPARE(f.mainOpened, 1);
        QVERIFY(!f.controller->panelVisible());
        QCOMPARE(f.focusReturns, QList<bool>{false});
        QCOMPARE(f.controller->session().recentIDs.first(), items.wifi.id);
        // A trashed item does not open.
        f.controller->open(items.gone.id);
        QCOMPARE(f.mainOpened, 1);
    }

    void keysAndPrimaryAction_data()
    {
        // "title" is the primary action before the key is pressed, and "consumed" is what
        // handleKey() returns. A false there means the key is left for the search field or another
        // handler. Key and modifiers travel as plain ints and are turned back into Qt types in the
        // test.
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("openItem");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("consumed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<int>("opened");
        QTest::newRow("Return copies the password")
            << "GitHub" << false << int(Qt::Key_Return) << 0 << true << "复制密码"
            << "gh-pw" << 0;
        QTest::newRow("Return on an API key") << "OpenAI" << false << int(Qt::Key_Return) << 0 << true << "复制密钥"
                                              << "sk-123" << 0;
        // The return action is still set to copying here; the note has no password, so both the
        // title and the key fall back to opening.
        QTest::newRow("Return on a note opens it") << "备忘" << false << int(Qt::Key_Return) << 0 << true << "打开详情"
                                                   << "" << 1;
        QTest::newRow("Return set to open") << "GitHub" << true << int(Qt::Key_Return) << 0 << true << "打开详情"
                                            << "" << 1;
        // The title keeps naming the password because it describes plain Return. Holding Ctrl
        // copies the account, "octo", instead.
        QTest::newRow("Ctrl+Return copies the account")
            << "GitHub" << false << int(Qt::Key_Return) << int(Qt::ControlModifier) << true << "复制密码"
            << "octo" << 0;
        QTest::newRow("Ctrl+O opens") << "Wi-Fi" << false << int(Qt::Key_O) << int(Qt::ControlModifier) << true
                                      << "复制密码"
                                      << "" << 1;
        // "zzz" matches nothing, so there is no selection. The key is consumed all the same, but
        // no item opens, and the title falls back to opening.
        QTest::newRow("Ctrl+O without selection")
            << "zzz" << false << int(Qt::Key_O) << int(Qt::ControlModifier) << true << "打开详情"
            << "" << 0;
        QTest::newRow("Ctrl+P passes on")
            << "GitHub" << false << int(Qt::Key_P) << int(Qt::ControlModifier) << false << "复制密码"
            << "" << 0;
        QTest::newRow("typing passes on") << "GitHub" << false << int(Qt::Key_A) << 0 << false << "复制密码"
                                          << "" << 0;
    }
    void keysAndPrimaryAction()
    {
        QFETCH(QString, query);
        QFETCH(bool, openItem);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, consumed);
        QFETCH(QString, title);
        QFETCH(QString, clipboard);
        QFETCH(int, opened);
        QuickAccessFixture f;
        Items items;
        f.start();
        f.open(contentWith(items.all()));
        // Set before the panel is shown, so the title and the key handling both see the chosen
        // action.
        f.controller->setReturnAction(openItem ? QuickAccessReturnAction::openItem
                                               : QuickAccessReturnAction::copyPassword);
        f.controller->show();
        f.controller->updateQuery(query);
        QCOMPARE(f.controller->primaryActionTitle(), title);
        QCOMPARE(f.controller->handleKey(press(key, Qt::KeyboardModifiers(modifiers)).get()), consumed);
        QCOMPARE(f.clipboardText(), clipboard);
        QCOMPARE(f.mainOpened, opened);
    }

    // While text is being composed, Return and Escape belong to the input method: Return would
    // confirm a candidate and Escape would drop it. The controller must decline both, or the panel
    // would copy or close in the middle of a word.
    void keysGoToAnInputMethodWhileItComposes()
    {
        QuickAccessFixture f;
        f.start();
        f.open(contentWith(Items().all()));
        f.controller->show();
        SearchField* field = view(f)->searchField();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // A non-empty preedit string puts the field into composing. The second event carries only
        // a commit string and no preedit, which ends it, and from then on Escape closes the panel
        // again.
        QInputMethodEvent composing(QStringLiteral("gith"), {});
        QCoreApplication::sendEvent(field, &composing);
        QVERIFY(field->isComposing());
        QVERIFY(!f.controller->handleKey(press(Qt::Key_Return).get()));
        QVERIFY(!f.controller->handleKey(press(Qt::Key_Escape).get()));
        QVERIFY(f.controller->panelVisible());
        QVERIFY(f.clipboardText().isEmpty());
        QInputMethodEvent committed;
        committed.setCommitString(QStringLiteral("git"));
        QCoreApplication::sendEvent(field, &committed);
        QVERIFY(!field->isComposing());
        QVERIFY(f.controller->handleKey(press(Qt::Key_Escape).get()));
        QVERIFY(!f.controller->panelVisible());
    }

    void escClosesAlsoWhileLocked()
    {
        QuickAccessFixture f;
        f.start();
        f.open(contentWith({}));
        f.model->lock(true);
        f.controller->show();
        // Locked, there is no list to move through, so Down is declined; over an open list it is
        // consumed even at the last row. Escape has to work in both states.
        QVERIFY(!f.controller->handleKey(press(Qt::Key_Down).get()));
        QVERIFY(f.controller->handleKey(press(Qt::Key_Escape).get()));
        QVERIFY(!f.controller->panelVisible());
        QCOMPARE(f.focusReturns, QList<bool>{true});
    }

    void contextRule_data()
    {
        QTest::addColumn<double>("after");
        QTest::addColumn<bool>("kept");
        QTest::newRow("30 s keeps the query") << 30.0 << true;
        QTest::newRow("61 s forgets it") << 61.0 << false;
    }
    void contextRule()
    {
        QFETCH(double, after);
        QFETCH(bool, kept);
        QuickAccessFixture f;
        Items items;
        f.start();
        f.open(contentWith(items.all()));
        f.controller->show();
        QTest::keyClicks(view(f)->searchField(), QStringLiteral("git"));
        QCOMPARE(f.controller->session().query, QStringLiteral("git"));
        // "git" has two results, so this selects the second. A kept selection can then be told
        // from the default one, which is the first row.
        f.controller->moveSelection(1);
        const std::optional<QUuid> selected = f.controller->session().selectedID;
        f.controller->dismiss(true);
        f.clock->value += after;
        // Activity is moved along with the clock, so the model sees no idle time at the second
        // show(). Only the time since the dismissal decides whether the query survives.
        f.model->setLastActivity(f.clock->value);
        f.controller->show();
        QCOMPARE(f.controller->session().query, kept ? QStringLiteral("git") : QString());
        QCOMPARE(view(f)->searchField()->text(), kept ? QStringLiteral("git") : QString());
        if (kept)
            QCOMPARE(f.controller->session().selectedID, selected);
        else
            QCOMPARE(f.controller->session().selectedID, f.controller->results().first().id);
        if (!kept) return;
        // The kept query is selected once the field has the keyboard: the arrow keys move through the results and
        // leave it, typing replaces it.
        SearchField* field = view(f)->searchField();
        // Focus arrives through the event loop, and the text is selected only once it does, so the
        // wait has to come before the selection is checked.
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(field->selectedText(), QStringLiteral("git"));
        QTest::keyClick(field, Qt::Key_Up);
        QCOMPARE(f.controller->session().selectedID, f.controller->results().first().id);
        QCOMPARE(field->selectedText(), QStringLiteral("git"));
        QCOMPARE(f.controller->session().query, QStringLiteral("git"));
        // If the kept text were not selected, typing would append to it and give "gitmail".
        QTest::keyClicks(field, QStringLiteral("mail"));
        QCOMPARE(field->text(), QStringLiteral("mail"));
        QCOMPARE(f.controller->session().query, QStringLiteral("mail"));
    }

    void hiddenPanelForgetsItsQueryByItself()
    {
        QuickAccessDurations durations;
        // The fixture's clock is not moved here. A real 30 ms timer has to clear the query while
        // the panel stays hidden, without a second show() to trigger it.
        durations.contextExpiry = std::chrono::milliseconds(30);
        QuickAccessFixture f(durations);
        f.start();
        f.open(contentWith(Items().all()));
        f.controller->show();
        f.controller->updateQuery(QStringLiteral("git"));
        f.controller->dismiss(false);
        QTRY_COMPARE(f.controller->session().query, QString());
        QVERIFY(f.controller->session().dismissedAt.has_value());
    }

    void aModalWindowRefusesThePanel_data()
    {
        QTest::addColumn<int>("modality");
        QTest::newRow("application-modal dialog") << int(Qt::ApplicationModal);
        QTest::newRow("sheet on a window") << int(Qt::WindowModal);
    }
    void aModalWindowRefusesThePanel()
    {
        QFETCH(int, modality);
        QuickAccessFixture f;
        f.start();
        f.open(contentWith(Items().all()));
        f.controller->updateQuery(QStringLiteral("git"));
        // The activity is noted before the clock moves on by 10, so a refused show() that touched
        // it would leave a different value behind.
        const double activity = f.model->lastActivity();
        QWidget window;
        // This plain window stays up to the end. Once the dialog is hidden the panel appears,
        // which shows that only the modal dialog stood in the way.
        window.show();
        QDialog dialog(&window);
        dialog.setWindowModality(Qt::WindowModality(modality));
        dialog.show();
        QTRY_VERIFY(dialog.isVisible());
        f.clock->value += 10;
        f.controller->show();
        QCOMPARE(f.beeps, 1);
        QVERIFY(!f.controller->panelVisible());
        QCOMPARE(f.model->lastActivity(), activity); // nothing else happened
        QCOMPARE(f.focusRemembered, 0);
        dialog.hide();
        f.controller->show();
        QVERIFY(f.controller->panelVisible());
        QCOMPARE(f.beeps, 1);
    }

    void showAfterIdleLocksFirst()
    {
        QuickAccessFixture f;
        f.start();
        f.open(contentWith(Items().all()));
        // One second beyond 300 s without activity. The panel must lock the vault before it builds
        // its content, so it comes up with the password field and not with the search.
        f.clock->value += 301;
        f.controller->show();
        QVERIFY(!f.model->unlocked());
        QVERIFY(f.controller->panelVisible());
        QuickAccessView* v = view(f);
        QVERIFY(v);
        // isVisibleTo() asks whether the widget would be visible if the view were, so the check
        // need not wait for the window to be exposed.
        QVERIFY(v->passwordField()->isVisibleTo(v));
        QVERIFY(!v->searchField()->isVisibleTo(v));
        QCOMPARE(v->findChild<QLabel*>(QStringLiteral("quickLockStatus"))->text(), QStringLiteral("已锁定"));
    }

    void reshowRebuildsWithoutASecondBiometricPrompt()
    {
        QuickAccessFixture f;
        f.start();
        f.open(contentWith(Items().all()));
        {
            // The task is not awaited. Its object lives only to the end of this block, and the
            // wait on biometricEnabled() below notices when the work is done.
            QCoro::Task<> enabling = f.model->enableBiometricUnlock();
            Q_UNUSED(enabling);
        }
        QTRY_VERIFY(f.model->biometricEnabled());
        // Enabling may itself have prompted, so later counts are taken relative to this one.
        const int enablePrompts = f.biometrics->prompts;
        f.model->lock(true);
        f.biometrics->cancelPrompts = true; // the user dismisses the system prompt
        f.controller->show();
        QCOMPARE(f.biometrics->prompts, enablePrompts + 1);
        // The first attempt has to be over before the second show(); otherwise an unlock still in
        // flight could explain the missing prompt.
        QTRY_VERIFY(!f.controller->unlockInFlight());
        // A QPointer turns null when its view is deleted. A raw pointer could compare equal if the
        // new view were allocated at the same address.
        QPointer<QuickAccessView> first = view(f);
        f.controller->show();
        QCOMPARE(f.biometrics->prompts, enablePrompts + 1);
        QVERIFY(view(f) != first.data());
        QCOMPARE(f.controller->authenticationError(), std::nullopt); // a cancelled prompt says nothing
    }

    void twoCopiesLeaveOneFeedbackWindow()
    {
        QuickAccessDurations durations;
        // With 1000 ms per message the times work out like this: the first starts at 0, the second
        // at about 600, and the check after the next wait falls at about 1200. By then the first
        // would have ended, while the second runs until about 1600.
        durations.feedback = std::chrono::milliseconds(1000);
        QuickAccessFixture f(durations);
        Items items;
        f.start();
        f.open(contentWith(items.all()));
        f.controller->show();
        f.controller->copy(items.github.id, true);
        QCOMPARE(visibleFeedbackWindows(), 1);
        QTest::qWait(600);
        f.controller->show();
        f.controller->copy(items.gitlab.id, false);
        QCOMPARE(visibleFeedbackWindows(), 1);
        QCOMPARE(f.controller->feedbackPanel()->text(), QStringLiteral("已复制账号 · 30 秒后清除"));
        // The second stays its full time: still there when the first one's time is over.
        QTest::qWait(600);
        QCOMPARE(visibleFeedbackWindows(), 1);
        QTRY_COMPARE(visibleFeedbackWindows(), 0);
    }

    void feedbackSitsOnThePanelsTopEdge()
    {
        QuickAccessFixture f;
        Items items;
        f.start();
        f.open(contentWith(items.all()));
        f.controller->show();
        // Taken before copying, because copy() closes the panel.
        const QRect card = f.controller->panel()->cardGeometry();
        f.controller->copy(items.github.id, true);
        const QRect feedback = f.controller->feedbackPanel()->geometry();
        QCOMPARE(feedback.size(), QSize(218, 38));
        QCOMPARE(feedback.top(), card.top());
        // One pixel of slack allows for integer rounding in QRect::center(): a rectangle 218 wide
        // starting at 0 covers 0 to 217, and its centre is given as 108, not 108.5.
        QVERIFY(qAbs(feedback.center().x() - card.center().x()) <= 1);
    }

    void panelUnlock()
    {
        QuickAccessFixture f;
        // This test checks real passwords, so it creates a vault with one instead of opening
        // prepared content. The waits on those checks allow 60 s in place of Qt Test's usual 5 s.
        QVERIFY(f.createVault(kPassword));
        f.start();
        f.controller->show();
        QuickAccessView* v = view(f);
        // Empty password: nothing.
        f.controller->unlockWithPassword(QString());
        QVERIFY(!f.controller->unlockInFlight());

        // A wrong password: the message in the panel only.
        v->passwordField()->setText(QStringLiteral("wrong"));
        v->submitPassword();
        // The field is emptied at once, before the result is known, and the check goes on in the
        // background, so the unlock is still in flight on the next line.
        QVERIFY(v->passwordField()->text().isEmpty());
        QVERIFY(f.controller->unlockInFlight());
        f.controller->unlockWithPassword(QStringLiteral("second")); // ignored while one is in flight
        QTRY_VERIFY_WITH_TIMEOUT(!f.controller->unlockInFlight(), 60000);
        QVERIFY(f.controller->authenticationError().has_value());
        // The message is held by the controller; the model's own error has to stay empty.
        QCOMPARE(f.model->error(), std::nullopt);
        QVERIFY(!f.model->unlocked());

        // Dismissed while the right password is being checked: the late success leaves the vault locked.
        f.controller->unlockWithPassword(kPassword);
        f.controller->dismiss(true);
        QTRY_VERIFY_WITH_TIMEOUT(!f.model->busy(), 60000);
        // An unlock that slipped through could follow just after the model stops being busy. The
        // short wait lets pending events run before the vault is checked to be still locked.
        QTest::qWait(20);
        QVERIFY(!f.model->unlocked());

        // And from a fresh show it opens the search.
        f.controller->show();
        f.controller->unlockWithPassword(kPassword);
        QTRY_VERIFY_WITH_TIMEOUT(f.model->unlocked(), 60000);
        QTRY_VERIFY(view(f)->searchField()->isVisibleTo(view(f)));
    }

    void viewTexts()
    {
        // A bare name without a scheme counts as a host. With a scheme, only the host is kept and
        // the path dropped; an address without a host gives an empty string.
        QCOMPARE(QuickAccessView::websiteHost(QStringLiteral("github.com")), QStringLiteral("github.com"));
        QCOMPARE(QuickAccessView::websiteHost(QStringLiteral("ftp://files.example.org/x")),
                 QStringLiteral("files.example.org"));
        QCOMPARE(QuickAccessView::websiteHost(QStringLiteral("https://")), QString());
        QCOMPARE(QuickAccessView::websiteHost(QString()), QString());

        QuickAccessFixture f;
        Items items;
        f.start();
        f.open(contentWith(items.all()));
        f.controller->show();
        QuickAccessView* v = view(f);
        QCOMPARE(v->resultsTitle(), QStringLiteral("全部项目"));
        // Spaces alone count as no query, so the title does not change to search results.
        f.controller->updateQuery(QStringLiteral("   "));
        QCOMPARE(v->resultsTitle(), QStringLiteral("全部项目"));
        // The copy puts GitHub into the recents, and that alone changes the title for an empty
        // query. It also closes the panel, hence the second show() and the fresh view().
        f.controller->copy(items.github.id, true);
        f.controller->show();
        QCOMPARE(view(f)->resultsTitle(), QStringLiteral("最近取用优先"));
        f.controller->updateQuery(QStringLiteral("openai"));
        QCOMPARE(view(f)->resultsTitle(), QStringLiteral("搜索结果"));
        QCOMPARE(view(f)->findChild<QLabel*>(QStringLiteral("quickResultsCount"))->text(), QStringLiteral("1 项"));
    }

    void rowClicksSelectAndCopy()
    {
        QuickAccessFixture f;
        Items items;
        f.start();
        f.open(contentWith(items.all()));
        f.controller->show();
        QuickAccessView* v = view(f);
        // A fixed size gives the rows and buttons a known amount of room, whatever size the panel
        // would have chosen.
        v->resize(620, 500);
        QListView* list = v->resultList();
        QTRY_VERIFY(list->isVisible());
        // Click the second row's body: it becomes the selection.
        const QRect second = list->visualRect(list->model()->index(1, 0));
        // Aimed 100 px left of the row's centre, to hit the body and not a copy button.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center() - QPoint(100, 0));
        QCOMPARE(f.controller->session().selectedID, f.controller->results().at(1).id);
        // Its password button copies that item's password.
        const QString expected = f.controller->results().at(1).password;
        // An empty password would make the clipboard comparison below pass without anything having
        // been copied.
        QVERIFY(!expected.isEmpty());
        // The button is found as a rectangle in the viewport's coordinates for a row and a field,
        // so the click goes to the viewport and not to a button widget.
        const QRect button = v->copyButtonRect(1, true);
        QVERIFY(!button.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
        QCOMPARE(f.clipboardText(), expected);
        QVERIFY(!f.controller->panelVisible());
    }

    void arrowKeysKeepTheSelectedRowInView()
    {
        QuickAccessFixture f;
        QVERIFY(showNumberedItems(f, 20));
        QWidget* panel = f.controller->panel();
        QListView* list = view(f)->resultList();
        QCOMPARE(list->model()->rowCount(), 20);
        // Finds the selected id among the current results, so the row is the one on screen; -1
        // means that nothing in the list is selected.
        const auto selectedRow = [&f] {
            const ItemList results = f.controller->results();
            for (int row = 0; row < results.size(); ++row) {
                if (results[row].id == f.controller->session().selectedID) return row;
            }
            return -1;
        };
        // The whole row must lie inside the viewport; one that is cut off at the edge counts as
        // out of view.
        const auto rowInView = [list](int row) {
            return list->viewport()->rect().contains(list->visualRect(list->model()->index(row, 0)));
        };
        QCOMPARE(selectedRow(), 0);
        QVERIFY(!rowInView(12)); // the list is shorter than twelve rows

        // Sending keys to the native window takes the real route through the focus widget, which
        // calling handleKey() directly would skip. The handle exists because the helper has
        // already waited for the window to be exposed.
        QWindow* window = panel->windowHandle();
        for (int i = 0; i < 12; ++i)
            QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(selectedRow(), 12);
        QTRY_VERIFY(rowInView(12));
        QVERIFY(!rowInView(0)); // scrolled just far enough, not back to the top

        for (int i = 0; i < 12; ++i)
            QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(selectedRow(), 0);
        QTRY_VERIFY(rowInView(0));
    }

    void aNewQueryShowsItsFirstRowAtTheTop()
    {
        QuickAccessFixture f;
        QVERIFY(showNumberedItems(f, 40));
        QListView* list = view(f)->resultList();
        QWindow* window = f.controller->panel()->windowHandle();
        // Thirty rows down, the list must have scrolled. Without that, the later check for a
        // scroll position of 0 would prove nothing.
        for (int i = 0; i < 30; ++i)
            QTest::keyClick(window, Qt::Key_Down);
        QTRY_VERIFY(list->verticalScrollBar()->value() > 0);

        // Typing narrows the list and selects its first row, which comes back into view.
        QTest::keyClicks(view(f)->searchField(), QStringLiteral("1"));
        QTRY_COMPARE(list->model()->rowCount(), 13); // 01, 10 to 19, 21 and 31
        QCOMPARE(f.controller->session().selectedID, f.controller->results().first().id);
        QTRY_COMPARE(list->verticalScrollBar()->value(), 0);

        // Changed from the top, the list stays at its top.
        QTest::keyClick(window, Qt::Key_Backspace);
        QTRY_COMPARE(list->model()->rowCount(), 40);
        QCOMPARE(f.controller->session().selectedID, f.controller->results().first().id);
        QCOMPARE(list->verticalScrollBar()->value(), 0);
        QVERIFY(list->viewport()->rect().contains(list->visualRect(list->model()->index(0, 0))));
    }

    void copyButtonTooltipsShowTheNameAsWritten_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("password");
        QTest::addColumn<QString>("expected");
        // Names with tags, repeated spaces or entities would change if they were treated as
        // markup: tags vanish, spaces collapse, and "&lt;tag&gt;" turns into "<tag>". The expected
        // text is the raw name behind its label.
        QTest::newRow("markup, password")
            << QStringLiteral("A&B <b>x</b>") << true << QStringLiteral("复制密码：A&B <b>x</b>");
        QTest::newRow("markup, account") << QStringLiteral("<i>lab</i>  two  spaces") << false
                                         << QStringLiteral("复制账号：<i>lab</i>  two  spaces");
        QTest::newRow("entity") << QStringLiteral("&lt;tag&gt;") << true << QStringLiteral("复制密码：&lt;tag&gt;");
    }

    void copyButtonTooltipsShowTheNameAsWritten()
    {
        QFETCH(QString, name);
        QFETCH(bool, password);
        QFETCH(QString, expected);
        QuickAccessFixture f;
        f.start();
        f.open(contentWith({item(name, ItemKind::login, QStringLiteral("user"), QStringLiteral("pw"))}));
        f.controller->show();
        QuickAccessView* v = view(f);
        v->resize(620, 500);
        QListView* list = v->resultList();
        QTRY_VERIFY(list->isVisible());
        const QRect button = v->copyButtonRect(0, password);
        QVERIFY(!button.isEmpty());
        // A tool tip request needs both positions: the local one finds the button under the
        // pointer, the global one says where on the screen to show the tip.
        QHelpEvent help(QEvent::ToolTip, button.center(), list->viewport()->mapToGlobal(button.center()));
        QApplication::sendEvent(list->viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(shownText(QToolTip::text()), expected);
        // The tool tip is shared by the whole application, so each row asks for its removal before
        // the next one opens its own.
        QToolTip::hideText();
    }
};

// Q_OBJECT is used in a .cpp file here, so the generated .moc has to be included below; without it
// the class's meta-object code would be missing at link time.
QTEST_MAIN(QuickAccessPanelActions)
#include "tst_quick_access_panel.moc"
