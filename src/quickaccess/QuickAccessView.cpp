/*
 * Draws the quick-access card and turns its input into calls on QuickAccessController, which holds
 * the query, the selection and the results. The constructor builds a header and two stacked pages,
 * one for the unlocked and one for the locked state. Changes come back as signals of the
 * controller or AppModel and lead to refresh() or refreshResults(), which rewrite the widgets from
 * the current state. A click on a row therefore changes the controller's selection first and the
 * list afterwards. Both refresh methods use widgets of both pages, so the pages must be built
 * before either runs.
 */
#include "quickaccess/QuickAccessView.h"

#include "app/BrandMark.h"
#include "app/SearchField.h"
#include "app/UnlockSecureField.h"
#include "app/Palette.h"
#include "app/Symbols.h"
#include "app/Typography.h"
#include "app/UnlockPrimaryStyle.h"
#include "quickaccess/QuickAccessController.h"
#include "quickaccess/QuickAccessKeyHint.h"
#include "quickaccess/QuickAccessResultDelegate.h"
#include "quickaccess/QuickAccessResultModel.h"
#include "session/AppModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Plain text keeps QLabel from guessing at markup in texts set later, such as an authentication
// error. The object name is also what applyColors() uses to find the labels in the secondary
// colour.
QLabel* makeLabel(const QString& text, const QFont& font, const QString& name = {})
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (!name.isEmpty()) label->setObjectName(name);
    return label;
}

// Sets the roles that labels, buttons and text fields each draw their text with, so the same
// helper serves the QLabels and m_emptyButton.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// A full-width line of the stroke colour.
class Divider : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Palette::stroke()); }
};

// "已锁定" / "已解锁" in a capsule of the window background.
class StatusCapsule : public QWidget {
public:
    StatusCapsule() { setAttribute(Qt::WA_StyledBackground, false); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::windowBackground());
        // A radius of half the height keeps the ends semicircular at whatever height the layout
        // gives: 24 high makes a radius of 12.
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

// The round close button of the header.
class CloseButton : public QAbstractButton {
public:
    CloseButton()
    {
        setFixedSize(26, 26);
        setCursor(Qt::PointingHandCursor);
        // A click must not take the keyboard focus from the search or password field.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::windowBackground());
        painter.drawEllipse(QRectF(rect()));
        // Set after the disc is drawn, so a press dims the cross and leaves the disc as it is.
        if (isDown()) painter.setOpacity(0.6);
        // 7.5 + 11 + 7.5 = 26, which centres the cross in the button.
        Symbols::paint(painter, QStringLiteral("xmark"), QRectF(7.5, 7.5, 11, 11), Palette::secondaryLabel(), 1.15);
    }
};

// A frame with rounded border around the master-password field.
class FieldFrame : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // focusWidget() still names the child that last had the focus after the focus has gone
        // elsewhere, so hasFocus() has to confirm it.
        const bool focused = focusWidget() && focusWidget()->hasFocus();
        painter.setPen(QPen(focused ? Palette::accent() : Palette::stroke(), focused ? 1.5 : 1));
        painter.setBrush(Palette::windowBackground());
        // The inset is half of the thicker 1.5 pen, so the border is not cut off at the widget's
        // edge when the field has the focus.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    }
};

// A list view whose selection follows the controller, never the view's own.
class ResultList : public QListView {
public:
    ResultList()
    {
        // Without a selection of its own the view cannot disagree with the controller; the
        // selected row reaches the list through setResults() in refreshResults().
        setSelectionMode(QAbstractItemView::NoSelection);
        setFocusPolicy(Qt::NoFocus);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Qt measures one row and uses its size for the others, so the delegate must give every
        // row the same size.
        setUniformItemSizes(true);
        // Without tracking, mouse moves arrive only while a button is held, and eventFilter()
        // could not change the cursor on hover.
        setMouseTracking(true);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        // applyColors() replaces this style sheet as a whole, so a rule that is to last has to
        // stand there as well.
        setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    }
};

} // namespace

// m_seenFocusRequest starts at the controller's present number, so a request made before the view
// existed does not count as new in focusRequested().
QuickAccessView::QuickAccessView(QuickAccessController& controller, AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_model(model)
    , m_seenFocusRequest(controller.focusRequest())
{
    setObjectName(QStringLiteral("quickAccessPanel"));
    setFixedSize(620, 500);
    setLocale(QLocale(QLocale::Chinese, QLocale::China));
    // Leaves the corners outside the rounded card see-through; paintEvent() fills the card alone.
    setAttribute(Qt::WA_TranslucentBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(new Divider);
    m_content = new QStackedWidget;
    m_unlocked = buildUnlocked();
    m_locked = buildLocked();
    m_content->addWidget(m_unlocked);
    m_content->addWidget(m_locked);
    layout->addWidget(m_content, 1);

    // Session changes take the shorter path, which leaves the lock status and the locked page
    // alone; the signals below go through refresh(), which ends in refreshResults() too.
    connect(&m_controller, &QuickAccessController::sessionChanged, this, &QuickAccessView::refreshResults);
    connect(&m_controller, &QuickAccessController::returnActionChanged, this, &QuickAccessView::refresh);
    connect(&m_controller, &QuickAccessController::authenticationErrorChanged, this, &QuickAccessView::refresh);
    connect(&m_controller, &QuickAccessController::focusRequestChanged, this, &QuickAccessView::focusRequested);
    for (auto signal : {&AppModel::existsChanged, &AppModel::busyChanged, &AppModel::biometricEnabledChanged,
                        &AppModel::contentChanged}) {
        connect(&m_model, signal, this, &QuickAccessView::refresh);
    }
    // Clears the password on locking as well as on unlocking. Clearing a field that holds text
    // already brings on refresh() through textChanged, but an empty field emits nothing, hence the
    // explicit call.
    connect(&m_model, &AppModel::unlockedChanged, this, [this] {
        m_password->clear();
        refresh();
    });
    connect(&Appearance::instance(), &Appearance::changed, this, &QuickAccessView::applyColors);
    applyColors();
    refresh();
    // The current request already counts as seen and will not reach focusRequested(), so an
    // unlocked view gives the search field the focus here.
    if (m_model.unlocked()) m_search->setFocus();
}

QuickAccessView::~QuickAccessView() = default;

QWidget* QuickAccessView::buildHeader()
{
    auto* header = new QWidget;
    header->setFixedHeight(65);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(11);
    row->addWidget(new BrandMark(34));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addStretch(1);
    titles->addWidget(makeLabel(QStringLiteral("快速取用"), Typography::system(16, QFont::DemiBold),
                                QStringLiteral("quickAccessTitle")));
    titles->addWidget(makeLabel(QStringLiteral("Orvessa · 私人密码库"), Typography::system(11),
                                QStringLiteral("quickAccessSubtitle")));
    titles->addStretch(1);
    row->addLayout(titles);
    row->addStretch(1);

    m_statusCapsule = new StatusCapsule;
    auto* capsule = new QHBoxLayout(m_statusCapsule);
    capsule->setContentsMargins(9, 5, 9, 5);
    capsule->setSpacing(4);
    m_statusIcon = new SymbolView(QStringLiteral("lock"), 12);
    m_statusIcon->setColorSource([] { return Palette::secondaryLabel(); });
    // Stays empty until refresh() fills it in along with the icon, by the lock state.
    m_statusText = makeLabel(QString(), Typography::system(11, QFont::Medium), QStringLiteral("quickLockStatus"));
    capsule->addWidget(m_statusIcon);
    capsule->addWidget(m_statusText);
    row->addWidget(m_statusCapsule, 0, Qt::AlignVCenter);

    auto* close = new CloseButton;
    close->setObjectName(QStringLiteral("quickAccessClose"));
    close->setAccessibleName(QStringLiteral("关闭快取"));
    close->setToolTip(QStringLiteral("关闭（Esc）"));
    connect(close, &QAbstractButton::clicked, this, [this] { m_controller.dismiss(true); });
    row->addWidget(close, 0, Qt::AlignVCenter);
    return header;
}

QWidget* QuickAccessView::buildUnlocked()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_search =
        new SearchField(QStringLiteral("搜索名称、账号、网址、分类或类型"), QStringLiteral("quickAccessSearch"),
                           QStringLiteral("快取搜索"), true, int(m_controller.focusRequest()));
    m_search->setFixedHeight(28);
    m_search->setBoundText(m_controller.session().query);
    // textEdited, unlike textChanged, is not emitted when a program calls setText(), so text
    // written into the field from the session does not come back as a new query.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { m_controller.updateQuery(text); });
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(20, 13, 20, 12);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(22, 0, 22, 7);
    m_resultsTitle = makeLabel(QString(), Typography::system(11, QFont::DemiBold), QStringLiteral("quickResultsTitle"));
    QFont countFont = Typography::system(11);
    countFont.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    m_resultsCount = makeLabel(QString(), countFont, QStringLiteral("quickResultsCount"));
    header->addWidget(m_resultsTitle);
    header->addStretch(1);
    header->addWidget(m_resultsCount);
    column->addLayout(header);

    // The order of the pages matters: refreshResults() picks them by number, 0 for the list and 1
    // for the empty state.
    m_resultsStack = new QStackedWidget;
    auto* listHolder = new QWidget;
    auto* listLayout = new QVBoxLayout(listHolder);
    listLayout->setContentsMargins(13, 0, 13, 8);
    m_list = new ResultList;
    m_list->setObjectName(QStringLiteral("quickAccessResults"));
    m_results = new QuickAccessResultModel(m_model, this);
    m_list->setModel(m_results);
    m_list->setItemDelegate(new QuickAccessResultDelegate(m_list));
    // Mouse and tool-tip events of a scroll area arrive at its viewport, so a filter on m_list
    // itself would miss them.
    m_list->viewport()->installEventFilter(this);
    listLayout->addWidget(m_list);
    m_resultsStack->addWidget(listHolder);

    auto* empty = new QWidget;
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(9);
    emptyColumn->addStretch(1);
    m_emptyIcon = new SymbolView(QStringLiteral("magnifyingglass"), 28);
    m_emptyIcon->setColorSource([] { return Palette::accent(); });
    emptyColumn->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    m_emptyTitle = makeLabel(QString(), Typography::system(14, QFont::DemiBold), QStringLiteral("quickEmptyTitle"));
    m_emptyCaption = makeLabel(QString(), Typography::system(12), QStringLiteral("quickEmptyCaption"));
    emptyColumn->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(m_emptyCaption, 0, Qt::AlignHCenter);
    m_emptyButton = new QPushButton;
    m_emptyButton->setObjectName(QStringLiteral("quickEmptyAction"));
    m_emptyButton->setFlat(true);
    m_emptyButton->setCursor(Qt::PointingHandCursor);
    m_emptyButton->setFont(Typography::system(13));
    m_emptyButton->setFocusPolicy(Qt::NoFocus);
    // One button serves two cases: with no active items it opens the vault, otherwise it clears
    // the query so that the whole list comes back. Its label is chosen in refreshResults() by a
    // separate test on deletedAt, so a change to either test has to be matched in the other.
    connect(m_emptyButton, &QPushButton::clicked, this, [this] {
        if (m_model.activeItems().isEmpty())
            openVault();
        else {
            m_controller.updateQuery(QString());
            m_search->setBoundText(QString());
        }
    });
    emptyColumn->addWidget(m_emptyButton, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    m_resultsStack->addWidget(empty);
    column->addWidget(m_resultsStack, 1);

    column->addWidget(new Divider);
    column->addWidget(buildFooter());
    return page;
}

QWidget* QuickAccessView::buildFooter()
{
    auto* footer = new QWidget;
    // eventFilter() recognises the footer by this name when it paints the background, so the two
    // strings must change together.
    footer->setObjectName(QStringLiteral("quickAccessFooter"));
    footer->setFixedHeight(47);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(15);
    row->addWidget(new QuickAccessKeyHint(QStringLiteral("↑ ↓"), QStringLiteral("选择"), false));
    m_primaryHint = new QuickAccessKeyHint(QStringLiteral("↵"), QString(), true);
    m_primaryHint->setObjectName(QStringLiteral("quickPrimaryAction"));
    connect(m_primaryHint, &QAbstractButton::clicked, this, [this] { m_controller.performPrimaryAction(); });
    m_accountHint = new QuickAccessKeyHint(QStringLiteral("Ctrl ↵"), QString(), true);
    m_accountHint->setObjectName(QStringLiteral("quickCopyAccount"));
    connect(m_accountHint, &QAbstractButton::clicked, this, [this] {
        // The selection is read at the time of the click and may be empty by then. The second
        // argument of copy() chooses the password when true and the account when false, as in the
        // loop of eventFilter().
        if (const std::optional<VaultItem> item = m_controller.selectedItem()) m_controller.copy(item->id, false);
    });
    m_openHint = new QuickAccessKeyHint(QStringLiteral("Ctrl O"), QStringLiteral("详情"), true);
    m_openHint->setObjectName(QStringLiteral("quickOpenItem"));
    connect(m_openHint, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<VaultItem> item = m_controller.selectedItem()) m_controller.open(item->id);
    });
    row->addWidget(m_primaryHint);
    row->addWidget(m_accountHint);
    row->addWidget(m_openHint);
    row->addStretch(1);
    row->addWidget(new QuickAccessKeyHint(QStringLiteral("Esc"), QStringLiteral("关闭"), false));
    footer->setAutoFillBackground(false);
    footer->installEventFilter(this);
    return footer;
}

QWidget* QuickAccessView::buildLocked()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(13);
    column->addStretch(1);
    auto* icon = new SymbolView(QStringLiteral("lock.shield"), 38);
    icon->setColorSource([] { return Palette::accent(); });
    column->addWidget(icon, 0, Qt::AlignHCenter);
    m_lockedTitle = makeLabel(QString(), Typography::system(21, QFont::DemiBold), QStringLiteral("quickLockedTitle"));
    m_lockedCaption = makeLabel(QString(), Typography::system(12), QStringLiteral("quickLockedCaption"));
    column->addWidget(m_lockedTitle, 0, Qt::AlignHCenter);
    column->addWidget(m_lockedCaption, 0, Qt::AlignHCenter);

    m_passwordRow = new FieldFrame;
    m_passwordRow->setFixedSize(270, 30);
    auto* fieldLayout = new QHBoxLayout(m_passwordRow);
    fieldLayout->setContentsMargins(9, 0, 9, 0);
    m_password = new UnlockSecureField(QStringLiteral("quickMasterPassword"));
    m_password->setPlaceholderText(QStringLiteral("输入主密码"));
    m_password->setFont(Typography::system(13));
    fieldLayout->addWidget(m_password);
    connect(m_password, &UnlockSecureField::submitted, this, &QuickAccessView::submitPassword);
    // Running refresh() on every change of the text is what enables the unlock button once the
    // field holds something and disables it when the field is emptied.
    connect(m_password, &QLineEdit::textChanged, this, &QuickAccessView::refresh);
    // The border colour depends on the field's focus, yet a focus change of the child does not
    // repaint its parent, so the frame is told to update.
    connect(m_password, &UnlockSecureField::focusChanged, m_passwordRow, [this](bool) { m_passwordRow->update(); });
    column->addWidget(m_passwordRow, 0, Qt::AlignHCenter);

    m_error = makeLabel(QString(), Typography::system(11), QStringLiteral("quickAuthenticationError"));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setFixedWidth(320);
    column->addWidget(m_error, 0, Qt::AlignHCenter);

    m_unlockButtons = new QWidget;
    auto* buttons = new QHBoxLayout(m_unlockButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    m_biometric = new QPushButton;
    m_biometric->setObjectName(QStringLiteral("quickBiometricUnlock"));
    // Keeps the focus in the password field, so typing can go on after a click here; the unlock
    // button does the same.
    m_biometric->setFocusPolicy(Qt::NoFocus);
    m_biometric->setMinimumHeight(28);
    connect(m_biometric, &QPushButton::clicked, this, [this] { m_controller.startBiometricUnlock(); });
    m_unlock = new QPushButton(QStringLiteral("解锁"));
    m_unlock->setObjectName(QStringLiteral("quickUnlock"));
    m_unlock->setFocusPolicy(Qt::NoFocus);
    m_unlock->setMinimumSize(88, 28);
    auto* unlockStyle = new UnlockPrimaryStyle;
    // setStyle() does not take ownership, so the style is made a child of the button and goes away
    // with it. m_openVault gets a style of its own in the same way.
    unlockStyle->setParent(m_unlock);
    m_unlock->setStyle(unlockStyle);
    connect(m_unlock, &QPushButton::clicked, this, &QuickAccessView::submitPassword);
    buttons->addWidget(m_biometric);
    buttons->addWidget(m_unlock);
    column->addWidget(m_unlockButtons, 0, Qt::AlignHCenter);

    // This button may take the focus: refresh() shows it only while no vault exists, when the
    // password row is hidden.
    m_openVault = new QPushButton(QStringLiteral("打开密码库"));
    m_openVault->setObjectName(QStringLiteral("quickOpenVault"));
    m_openVault->setMinimumSize(110, 28);
    auto* openVaultStyle = new UnlockPrimaryStyle;
    openVaultStyle->setParent(m_openVault);
    m_openVault->setStyle(openVaultStyle);
    connect(m_openVault, &QPushButton::clicked, this, &QuickAccessView::openVault);
    column->addWidget(m_openVault, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// Without a scheme QUrl would read the text as a path and find no host, so one is put in front:
// "bank/login" yields "bank". Text that strict parsing rejects gives an empty string, which
// subtitle() then leaves out.
QString QuickAccessView::websiteHost(const QString& website)
{
    if (website.isEmpty()) return QString();
    const QString address = website.contains(QStringLiteral("://")) ? website : QStringLiteral("https://") + website;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) return QString();
    return url.host();
}

// Empty parts are dropped before joining, so no stray separator appears: user name "u1", no
// website, category "Work" and type "Login" give "u1 · Work · Login".
QString QuickAccessView::subtitle(const AppModel& model, const VaultItem& item)
{
    QStringList parts;
    for (const QString& part : {item.username, websiteHost(item.website), item.category, model.typeName(item)}) {
        if (!part.isEmpty()) parts.append(part);
    }
    return parts.join(QStringLiteral(" · "));
}

// A query outranks the recent items, and one made up of spaces counts as none: two spaces with a
// recent item recorded still give "最近取用优先".
QString QuickAccessView::resultsTitle() const
{
    const QuickAccessSession& session = m_controller.session();
    if (!session.query.trimmed().isEmpty()) return QStringLiteral("搜索结果");
    if (!session.recentIDs.isEmpty()) return QStringLiteral("最近取用优先");
    return QStringLiteral("全部项目");
}

// The panel is dismissed before the callback runs. openMain() returns the callback, which may be
// empty and is tested first; the second pair of parentheses calls it.
void QuickAccessView::openVault()
{
    m_controller.dismiss(false);
    if (m_controller.openMain()) m_controller.openMain()();
}

void QuickAccessView::submitPassword()
{
    // A copy, because a successful unlock can emit unlockedChanged, whose handler clears the field
    // while the password is still in use.
    const QString password = m_password->text();
    // Repeats the conditions of the unlock button, because the field's submitted signal comes here
    // without passing through that button.
    if (password.isEmpty() || m_model.busy()) return;
    m_controller.unlockWithPassword(password);
    // Clears the field whatever the outcome, so after a failed attempt the password is typed
    // afresh.
    m_password->clear();
}

// Sets up both pages whichever is showing, so a switch between them needs no further step. It also
// runs on each change of the password text, so it must not alter that text itself, or it would
// call itself again through textChanged.
void QuickAccessView::refresh()
{
    const bool unlocked = m_model.unlocked();
    const bool busy = m_model.busy();
    m_statusIcon->setSymbol(unlocked ? QStringLiteral("lock.open") : QStringLiteral("lock"));
    m_statusText->setText(unlocked ? QStringLiteral("已解锁") : QStringLiteral("已锁定"));
    m_content->setCurrentWidget(unlocked ? m_unlocked : m_locked);

    // Locked content.
    const bool exists = m_model.exists();
    m_lockedTitle->setText(exists ? QStringLiteral("解锁后快速取用") : QStringLiteral("先创建你的密码库"));
    m_lockedCaption->setText(exists ? QStringLiteral("解锁前不会显示任何项目。")
                                    : QStringLiteral("在密码库中添加项目后，即可从这里查找。"));
    m_passwordRow->setVisible(exists);
    m_password->setEnabled(!busy);
    const std::optional<QString>& error = m_controller.authenticationError();
    m_error->setVisible(exists && error.has_value());
    m_error->setText(error.value_or(QString()));
    m_unlockButtons->setVisible(exists);
    // No test for an existing vault is needed here: the button sits inside m_unlockButtons, which
    // the line above hides without one.
    m_biometric->setVisible(m_model.biometricEnabled());
    m_biometric->setText(QStringLiteral("使用 ") + m_model.biometrics().biometryName());
    m_biometric->setIcon(Symbols::icon(m_model.biometryIconName(), Palette::primaryLabel(), 16));
    m_biometric->setEnabled(!busy);
    m_unlock->setText(busy ? QStringLiteral("正在解锁…") : QStringLiteral("解锁"));
    m_unlock->setEnabled(!busy && !m_password->text().isEmpty());
    m_openVault->setVisible(!exists);

    refreshResults();
}

// Brings the list, the titles, the empty state and the footer in line with the controller. The old
// row of the selection has to be read before setResults() replaces the rows, and scrolling comes
// last, when the new rows are in place.
void QuickAccessView::refreshResults()
{
    const ItemList results = m_controller.results();
    const QuickAccessSession& session = m_controller.session();
    // A new selection (the arrow keys, a click) comes into view, and so does the same one at a new row.
    const bool selectionChanged = session.selectedID != m_shownSelection;
    // -1 stands for a selection that is new or was not in the list, and forces the scroll at the
    // end.
    const int before = selectionChanged ? -1 : m_results->rowOf(session.selectedID);
    m_results->setResults(results, session.selectedID);
    m_search->setBoundText(session.query);
    m_resultsTitle->setText(resultsTitle());
    m_resultsCount->setText(QString::number(results.size()) + QStringLiteral(" 项"));

    const QList<VaultItem>& items = m_model.content().items;
    // Deleted items do not count, which separates a search without matches from a vault with
    // nothing to find: three items, all deleted, give the "密码库暂时没有项目" text and the button that
    // opens the vault.
    const bool live = std::any_of(items.cbegin(), items.cend(), [](const VaultItem& i) { return !i.deletedAt; });
    m_resultsStack->setCurrentIndex(results.isEmpty() ? 1 : 0);
    m_emptyIcon->setSymbol(live ? QStringLiteral("magnifyingglass") : QStringLiteral("tray"));
    m_emptyTitle->setText(live ? QStringLiteral("没有找到匹配的项目") : QStringLiteral("密码库暂时没有项目"));
    m_emptyCaption->setText(live ? QStringLiteral("试试项目名称、账号、网址或分类。")
                                 : QStringLiteral("先到密码库添加账号或笔记。"));
    m_emptyButton->setText(live ? QStringLiteral("查看全部项目") : QStringLiteral("打开密码库"));

    const std::optional<VaultItem> selected = m_controller.selectedItem();
    const bool busy = m_model.busy();
    m_primaryHint->setLabel(m_controller.primaryActionTitle());
    m_primaryHint->setEnabled(selected && !busy);
    m_accountHint->setLabel(QStringLiteral("复制") +
                            (selected ? accountFieldLabel(*selected) : QStringLiteral("账号")));
    // The selection is tested before it is dereferenced. An item without a user name leaves this
    // hint disabled while the other two stay usable.
    m_accountHint->setEnabled(selected && !selected->username.isEmpty() && !busy);
    m_openHint->setEnabled(selected && !busy);
    m_shownSelection = session.selectedID;
    // The same selection on the same row does not scroll, so a list the user has moved with the
    // wheel stays put when, say, the busy state changes. If a narrower query moves the selected
    // item from row 5 to row 2, the list follows it.
    if (selectionChanged || before != m_results->rowOf(session.selectedID) || before < 0) scrollToSelection();
}

void QuickAccessView::scrollToSelection()
{
    const int row = m_results->rowOf(m_controller.session().selectedID);
    // The first row with the list at its top is in view already; asking would lay out every row now.
    if (row == 0 && m_list->verticalScrollBar()->value() == 0) return;
    // A negative row means the selection is not among the results. EnsureVisible moves the list no
    // further than needed and leaves it alone when the row is fully in view.
    if (row >= 0) m_list->scrollTo(m_results->index(row), QAbstractItemView::EnsureVisible);
}

void QuickAccessView::focusRequested()
{
    const qint64 request = m_controller.focusRequest();
    // The number tells a new request from a repeated signal; without this check a repeat would
    // wipe a half-typed password below.
    if (request == m_seenFocusRequest) return;
    m_seenFocusRequest = request;
    // Text left over from an earlier showing of the panel must not be there when it is asked for
    // again.
    m_password->clear();
    if (m_model.unlocked()) {
        m_search->setFocusRequest(int(request));
        scrollToSelection();
    } else {
        m_password->setFocusRequest(int(request));
    }
}

// Goes from the general to the particular, each step overriding the one before: every label gets
// the primary colour, the named ones the secondary, and m_error red. A new label meant to be
// secondary needs its object name in the list.
void QuickAccessView::applyColors()
{
    for (QLabel* label : findChildren<QLabel*>())
        setTextColor(label, Palette::primaryLabel());
    for (const char* name : {"quickAccessSubtitle", "quickLockStatus", "quickResultsTitle", "quickResultsCount",
                             "quickEmptyCaption", "quickLockedCaption"}) {
        if (auto* label = findChild<QLabel*>(QLatin1String(name))) setTextColor(label, Palette::secondaryLabel());
    }
    setTextColor(m_error, Palette::systemRed());
    setTextColor(m_emptyButton, Palette::accent());
    // A slim scroll bar in the card's colours.
    const QColor handle = Palette::withOpacity(Palette::secondaryLabel(), 0.45);
    // HexArgb writes the handle colour with its alpha first, which keeps the 0.45 opacity; the
    // plain RGB form would make the handle opaque.
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"
                                         "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 0; }"
                                         "QScrollBar::handle:vertical { background: %1; border-radius: 3px;"
                                         " min-height: 28px; margin: 0 1px; }"
                                         "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                                         "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                                         " { background: transparent; }")
                              .arg(handle.name(QColor::HexArgb)));
    QPalette buttons = m_biometric->palette();
    buttons.setColor(QPalette::ButtonText, Palette::primaryLabel());
    buttons.setColor(QPalette::Button, Palette::windowBackground());
    m_biometric->setPalette(buttons);
    // The card takes its colours from Palette while painting, so a repaint is enough for it.
    update();
}

// Works from visualRect(), which is in viewport coordinates like the event positions in
// eventFilter(), so the two compare directly. A row out of range gives an empty rectangle, which
// contains no point.
QRect QuickAccessView::copyButtonRect(int row, bool password) const
{
    if (row < 0 || row >= m_results->rowCount()) return {};
    return QuickAccessResultDelegate::copyButtonRect(m_list->visualRect(m_results->index(row)), m_results->item(row),
                                                     password);
}

void QuickAccessView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-pixel inset puts the 1-wide outline, centred on the path, exactly on the outermost
    // row of pixels instead of spreading it over two.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    painter.fillPath(card, Palette::cardSurface());
    painter.setPen(QPen(Palette::stroke(), 1));
    painter.drawPath(card);
}

// Serves two watched objects: it paints the footer's background, and it takes over clicks, hover
// and tool tips on the result list. Returning true keeps an event from the watched widget, false
// passes it on.
bool QuickAccessView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched->objectName() == QLatin1String("quickAccessFooter") && event->type() == QEvent::Paint) {
        auto* footer = static_cast<QWidget*>(watched);
        QPainter painter(footer);
        painter.setRenderHint(QPainter::Antialiasing);
        // The card's bottom corners are rounded: fill the footer inside them.
        QPainterPath path;
        const QRectF area(0.5, 0, footer->width() - 1.0, footer->height() - 0.5);
        // The rounded shape starts 20 above the footer so that just its bottom corners show. At
        // height 47 it spans -20 to 46.5; with radius 19.5 the upper curves end at -0.5, outside
        // the band that begins at 0.
        path.addRoundedRect(area.adjusted(0, -20, 0, 0), 19.5, 19.5);
        QPainterPath band;
        band.addRect(area);
        painter.fillPath(path.intersected(band), Palette::withOpacity(Palette::windowBackground(), 0.6));
        return false;
    }
    // The footer's other events reach this line too and read m_list, so the footer's filter must
    // not be installed before the list exists.
    if (watched != m_list->viewport()) return QWidget::eventFilter(watched, event);
    // Qt sends a double click in place of the second press, so both are handled alike and a quick
    // second click on a copy button copies again.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return true;
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        if (!index.isValid()) return true;
        // Held by value, because copy() and select() can lead to refreshResults(), which replaces
        // the model's rows while the id is still needed.
        const VaultItem item = m_results->item(index.row());
        for (bool password : {false, true}) {
            if (copyButtonRect(index.row(), password).contains(mouse->position().toPoint())) {
                // While the model is busy the click does nothing but is still consumed, so it does
                // not fall through to selecting the row.
                if (!m_model.busy()) m_controller.copy(item.id, password);
                return true;
            }
        }
        m_controller.select(item.id);
        return true;
    }
    if (event->type() == QEvent::MouseMove) {
        // The copy buttons show the hand like other buttons.
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = m_list->indexAt(at);
        // Uses the same rectangles and busy test as the click, so the hand appears just where a
        // click would copy.
        const bool overButton = index.isValid() && !m_model.busy() &&
                                (copyButtonRect(index.row(), false).contains(at) ||
                                 copyButtonRect(index.row(), true).contains(at));
        m_list->viewport()->setCursor(overButton ? Qt::PointingHandCursor : Qt::ArrowCursor);
        return false;
    }
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = m_list->indexAt(help->pos());
        if (index.isValid()) {
            for (bool password : {false, true}) {
                if (copyButtonRect(index.row(), password).contains(help->pos())) {
                    // The item name is the user's text: never let the tool tip take it for markup.
                    const QString text =
                        QuickAccessResultDelegate::copyButtonText(m_results->item(index.row()), password);
                    // The paragraph around the escaped text makes Qt treat the tip as rich text;
                    // taken as plain text, the escapes themselves would be shown. The pre-wrap
                    // style keeps runs of spaces and line breaks in the name.
                    QToolTip::showText(help->globalPos(),
                                       QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
                                           QStringLiteral("</p>"),
                                       m_list->viewport());
                    return true;
                }
            }
        }
        // Away from the copy buttons a tip still on screen is taken down, and the event ends here,
        // so the list does not put up one of its own.
        QToolTip::hideText();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
