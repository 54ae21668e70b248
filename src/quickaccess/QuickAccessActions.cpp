// The quick-access panel's results, keys, item actions and unlocking.
#include "quickaccess/QuickAccessController.h"

#include "app/SearchField.h"
#include "quickaccess/QuickAccessPanel.h"
#include "session/AppModel.h"

#include <QApplication>
#include <QKeyEvent>

std::optional<QString> QuickAccessController::quickAccessValue(const AppModel& model, const QUuid& id, bool password)
{
    if (!model.unlocked() || model.busy()) return std::nullopt;
    for (const VaultItem& item : model.content().items) {
        if (item.id != id || item.deletedAt) continue;
        const QString& value = password ? item.password : item.username;
        // An empty field counts as no value at all, so callers need one check only: copy beeps and
        // performPrimaryAction opens the item instead.
        if (value.isEmpty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

ItemList QuickAccessController::results() const
{
    // While the vault is locked there are no results, and the memo goes too, because it holds
    // lists of the items and their text.
    if (!m_model || !m_model->unlocked()) {
        m_resultsMemo.reset();
        return {};
    }
    return resultsFor(m_session);
}

// Ranks the results for any session, published or not, so refreshSelection and updateQuery can
// pick a selection before they call setSession. Callers must have checked that m_model is set and
// unlocked.
ItemList QuickAccessController::resultsFor(const QuickAccessSession& session) const
{
    const VaultContent& content = m_model->content();
    // Two lists count as the same when they share one buffer and size, which avoids comparing
    // items. This holds because the memo keeps its own implicitly shared copy: the buffer can't be
    // freed and its address reused, and a write by the model detaches to a new buffer.
    const auto same = [](const auto& a, const auto& b) {
        return a.constData() == b.constData() && a.size() == b.size();
    };
    if (m_resultsMemo && m_resultsMemo->query == session.query && m_resultsMemo->recentIDs == session.recentIDs &&
        same(m_resultsMemo->items, content.items) && same(m_resultsMemo->types, content.types))
        return m_resultsMemo->found;
    // A new query over the same items ranks again but keeps the list of live items. Going from "a"
    // to "ab", for example, runs resultsAmong but not liveItems.
    ItemList live = m_resultsMemo && same(m_resultsMemo->items, content.items)
                        ? m_resultsMemo->live
                        : QuickAccessSession::liveItems(content.items);
    ItemList found = session.resultsAmong(live, content.types);
    // The values must follow the member order of ResultsMemo. found and live have the same type,
    // so swapping them would still compile. Both are moved from here, which is why the return
    // reads the memo.
    m_resultsMemo = ResultsMemo{session.query, session.recentIDs, content.items, content.types, std::move(found),
                                std::move(live)};
    return m_resultsMemo->found;
}

std::optional<VaultItem> QuickAccessController::selectedItem() const
{
    // The selected id is looked up in the current results, so an id that the query no longer lists
    // gives nothing, even if the item still exists.
    if (!m_session.selectedID) return std::nullopt;
    const ItemList found = results();
    for (const VaultItem& item : found) {
        if (item.id == *m_session.selectedID) return item;
    }
    return std::nullopt;
}

// Asks for the password in the same way as performPrimaryAction, so that the title names what
// Return will do. Change the two together.
QString QuickAccessController::primaryActionTitle() const
{
    const std::optional<VaultItem> item = selectedItem();
    if (m_returnAction == QuickAccessReturnAction::openItem || !m_model || !item ||
        !quickAccessValue(*m_model, item->id, true)) {
        return QStringLiteral("打开详情");
    }
    return item->kind == ItemKind::api ? QStringLiteral("复制密钥") : QStringLiteral("复制密码");
}

void QuickAccessController::refreshSelection()
{
    if (!m_model || !m_model->unlocked()) {
        setSession({});
        return;
    }
    // The changes are made on a copy and published by one setSession at the end, so listeners see
    // a single sessionChanged and never a half-updated session.
    QuickAccessSession session = m_session;
    // Recents are pruned before ranking because they are part of what the memo is keyed on.
    session.pruneRecents(m_model->content().items);
    const ItemList found = resultsFor(session);
    const bool listed = session.selectedID && std::any_of(found.begin(), found.end(), [&](const VaultItem& item) {
                            return item.id == *session.selectedID;
                        });
    // A selection that is still listed stays. Otherwise the first result takes over, or nothing
    // when the list is empty.
    if (!listed) {
        if (found.isEmpty())
            session.selectedID.reset();
        else
            session.selectedID = found.first().id;
    }
    setSession(session);
}

void QuickAccessController::updateQuery(const QString& query)
{
    QuickAccessSession session = m_session;
    session.query = query;
    session.selectedID.reset();
    if (m_model && m_model->unlocked()) {
        // results() would still rank the old query in m_session, so the new session is passed in.
        // This also fills the memo before sessionChanged makes listeners read the results.
        const ItemList found = resultsFor(session);
        if (!found.isEmpty()) session.selectedID = found.first().id;
    }
    setSession(session);
    if (m_model) m_model->recordActivity();
}

void QuickAccessController::select(const QUuid& id)
{
    QuickAccessSession session = m_session;
    // The id is taken without checking it against the results. If it isn't listed, selectedItem
    // returns nothing.
    session.selectedID = id;
    setSession(session);
    if (m_model) m_model->recordActivity();
}

void QuickAccessController::moveSelection(int step)
{
    const ItemList found = results();
    // Must come before the clamp, whose upper bound would be -1 for an empty list.
    if (found.isEmpty()) return;
    // With no selection, or one that isn't listed, counting starts at row 0, so a step of 1 lands
    // on the second row.
    qsizetype index = 0;
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (m_session.selectedID && found[i].id == *m_session.selectedID) {
            index = i;
            break;
        }
    }
    // The selection stops at both ends and doesn't wrap: with 5 results, row 4 and step 1 give 5,
    // which is clamped back to 4.
    const qsizetype target = std::clamp<qsizetype>(index + step, 0, found.size() - 1);
    QuickAccessSession session = m_session;
    session.selectedID = found[target].id;
    setSession(session);
    if (m_model) m_model->recordActivity();
}

void QuickAccessController::performPrimaryAction()
{
    const std::optional<VaultItem> item = selectedItem();
    if (!item) return;
    if (m_returnAction == QuickAccessReturnAction::copyPassword && m_model &&
        quickAccessValue(*m_model, item->id, true)) {
        copy(item->id, true);
    } else {
        open(item->id);
    }
}

void QuickAccessController::copy(const QUuid& id, bool password)
{
    const std::optional<QString> value = m_model ? quickAccessValue(*m_model, id, password) : std::nullopt;
    if (!value) {
        beep();
        return;
    }
    QuickAccessSession session = m_session;
    session.selectedID = id;
    session.noteRecent(id);
    setSession(session);

    // The pointer leads into the model's own list, so it is used only for the label, before
    // m_model->copy runs.
    const VaultItem* item = nullptr;
    for (const VaultItem& candidate : m_model->content().items) {
        if (candidate.id == id) {
            item = &candidate;
            break;
        }
    }
    QString label;
    if (password)
        label = item && item->kind == ItemKind::api ? QStringLiteral("密钥") : QStringLiteral("密码");
    else
        label = item ? accountFieldLabel(*item) : QStringLiteral("账号");

    // The card's place is read before dismiss, since the feedback is positioned from it
    // afterwards. Without a panel no feedback is shown.
    const std::optional<QRect> frame = m_panel ? std::optional<QRect>(m_panel->cardGeometry()) : std::nullopt;
    m_model->copy(*value, label);
    dismiss(true);
    if (frame) showFeedback(label, *frame);
}

void QuickAccessController::open(const QUuid& id)
{
    if (!m_model || !m_model->unlocked() || m_model->busy()) return;
    const QList<VaultItem> live = m_model->activeItems();
    // An id whose item is no longer active does nothing: the panel stays open and the recents are
    // unchanged.
    if (std::none_of(live.begin(), live.end(), [&](const VaultItem& item) { return item.id == id; })) return;
    QuickAccessSession session = m_session;
    session.noteRecent(id);
    session.selectedID = id;
    setSession(session);
    // The focus isn't given back, because the main window is about to be opened.
    dismiss(false);
    // The calls below can run listeners that destroy the model, so it is held weakly and checked
    // again before the item is selected.
    QPointer<AppModel> model = m_model;
    model->selectFilter(AppModel::allItemsFilter());
    if (model) model->setSelected(id);
    if (m_openMain) m_openMain();
}

bool QuickAccessController::handleKey(QKeyEvent* event)
{
    // While an input method is composing text, Return, Escape and the arrows belong to it. This
    // check therefore precedes every key of the panel.
    if (auto* field = qobject_cast<SearchField*>(QApplication::focusWidget()); field && field->isComposing()) {
        return false;
    }
    // Handled before the lock check so that Escape also closes the panel while the vault is
    // locked.
    if (event->key() == Qt::Key_Escape) {
        dismiss(true);
        return true;
    }
    if (!m_model || !m_model->unlocked()) return false;
    // Other modifier bits are masked out. Enter on the number pad carries KeypadModifier and would
    // otherwise not compare equal to NoModifier.
    const Qt::KeyboardModifiers m =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (m == Qt::NoModifier) {
        if (event->key() == Qt::Key_Down) {
            moveSelection(1);
            return true;
        }
        if (event->key() == Qt::Key_Up) {
            moveSelection(-1);
            return true;
        }
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m == Qt::ControlModifier) {
            // Ctrl+Return is consumed even without a selected item, so it doesn't reach the search
            // field.
            if (const std::optional<VaultItem> item = selectedItem()) copy(item->id, false);
            return true;
        }
        if (m == Qt::NoModifier) {
            performPrimaryAction();
            return true;
        }
    }
    if (m != Qt::ControlModifier) return false;
    if (event->key() == Qt::Key_O) {
        if (const std::optional<VaultItem> item = selectedItem()) open(item->id);
        return true;
    }
    return false;
}

bool QuickAccessController::eventFilter(QObject* watched, QEvent* event)
{
    // The panel's key monitor: keys of the panel window reach handleKey once, at the widget that has the focus.
    if (event->type() == QEvent::KeyPress && m_panel && m_panel->isVisible() && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        // Qt passes an unaccepted key press on to the parent widgets, and each step comes through
        // this filter again. Without the test one press could be handled several times.
        const bool first = focus ? widget == focus : widget == m_panel;
        if (first && widget->window() == m_panel) return handleKey(static_cast<QKeyEvent*>(event));
    }
    return QObject::eventFilter(watched, event);
}

// ---- unlocking from the panel

void QuickAccessController::unlockWithPassword(const QString& password)
{
    // A pending request blocks another attempt, whether it was started by password or by
    // biometrics.
    if (!m_model || m_model->unlocked() || m_model->busy() || password.isEmpty() || m_unlockRequest) return;
    beginUnlock(false, m_model->unlock(password, false));
}

void QuickAccessController::startBiometricUnlock()
{
    if (!m_model || m_model->unlocked() || m_model->busy() || !m_model->biometricEnabled() || m_unlockRequest) {
        return;
    }
    beginUnlock(true, m_model->unlockWithBiometrics(false));
}

void QuickAccessController::beginUnlock(bool biometric, QCoro::Task<std::optional<QString>> operation)
{
    const QUuid request = QUuid::createUuid();
    // The request and the cleared error must be in place before awaitUnlock is called. If the
    // operation has already finished, unlockFinished runs inside that call, compares the id and
    // may set a new error.
    m_unlockRequest = request;
    m_biometricPromptActive = biometric;
    setAuthenticationError(std::nullopt);
    QCoro::Task<> waiting =
        awaitUnlock(QPointer<QuickAccessController>(this), request, biometric, std::move(operation));
    // Dropping the task doesn't cancel the coroutine, which runs on until the unlock has answered.
    Q_UNUSED(waiting);
}

// Static and with its arguments by value, because the coroutine can outlive both its caller and
// the controller. The weak pointer is checked once the answer arrives.
QCoro::Task<> QuickAccessController::awaitUnlock(QPointer<QuickAccessController> self, QUuid request,
                                                    bool biometric, QCoro::Task<std::optional<QString>> operation)
{
    const std::optional<QString> message = co_await operation;
    if (self) self->unlockFinished(request, message, biometric);
}

void QuickAccessController::unlockFinished(const QUuid& request, const std::optional<QString>& message,
                                              bool biometric)
{
    // An answer to a request that is no longer the pending one is dropped, so it can't disturb a
    // newer attempt.
    if (m_unlockRequest != request) return;
    m_unlockRequest.reset();
    m_biometricPromptActive = false;
    // The model's state decides success, not the message. If the model is gone, refreshSelection
    // just empties the session.
    if (!m_model || m_model->unlocked())
        refreshSelection();
    else
        setAuthenticationError(message);
    // Brings the panel forward again in case the biometric prompt took its place.
    if (biometric && panelVisible()) m_panel->present();
    requestFocus();
}
