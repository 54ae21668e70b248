/*
 * Builds and runs the sheet that creates or edits one vault item. Input changes a working copy,
 * m_item, through edit(), and refresh() then redraws the controls from that copy and the model.
 * The copy taken at opening, m_original, goes along with the write. save() starts a coroutine that
 * locks the controls, awaits the model's background write, then closes the sheet or shows the
 * error. Closing from the keyboard or a button passes through cancel(), which may ask first.
 * m_saving and m_dismissed decide which of these paths may still act.
 */
#include "browser/ItemEditor.h"

#include "app/ActionText.h"
#include "app/AlertText.h"
#include "app/ItemAvatar.h"
#include "app/Palette.h"
#include "app/ParagraphLabel.h"
#include "app/PlainField.h"
#include "app/Symbols.h"
#include "app/Typography.h"
#include "browser/EditorFieldSurface.h"
#include "browser/EditorMenuButtonStyle.h"
#include "browser/EditorPrimaryButtonStyle.h"
#include "browser/EditorSecondaryButtonStyle.h"
#include "browser/NotesEditor.h"
#include "browser/SheetParts.h"
#include "session/AppModel.h"
#include "vault/VaultText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>
#include <utility>

namespace {

// Kept as a function because ToneLabel is given a colour source to call, not a finished colour.
QColor tertiaryLabel()
{
    return Palette::withOpacity(Palette::primaryLabel(), 0.3);
}

// Common set-up for the four single-line inputs. The object name is the identifier the control can
// be found by, and the macOS focus ring is switched off.
QLineEdit* makeLineEdit(const QString& placeholder, const QString& identifier)
{
    auto* edit = new QLineEdit;
    edit->setMaxLength(std::numeric_limits<int>::max()); // values such as API keys can be longer than Qt's 32 767
    edit->setObjectName(identifier);
    edit->setPlaceholderText(placeholder);
    edit->setFont(Typography::system(13));
    edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    PlainField::apply(edit, true);
    return edit;
}

// A field inside the editor's surface, padded 12 horizontally and 40 high.
EditorFieldSurface* fieldSurface(QWidget* field, int leading = 10, int trailing = 10)
{
    // The holder's layout stays open to later additions: the password row appends its reveal
    // button there. The field has the stretch, so whatever is appended sits at the right end.
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(leading, 0, trailing, 0);
    layout->setSpacing(8);
    layout->addWidget(field, 1);
    auto* surface = new EditorFieldSurface(holder);
    surface->setFixedHeight(40);
    // Focus given to the holder lands in the field. The field has no proxy of its own, so the
    // chain ends there.
    field->setFocusProxy(nullptr);
    holder->setFocusProxy(field);
    return surface;
}

} // namespace

// Two copies of the item are kept: m_item takes the edits, m_original stays as it was handed in.
// build() has to run first, since the refresh and rebuild calls use the widgets it creates.
ItemEditor::ItemEditor(AppModel& model, const VaultItem& item, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_item(item)
    , m_original(item)
{
    build();
    refresh();
    rebuildTypeMenu();
    rebuildCategoryMenu();
    refreshTitle();

    // The title depends on whether the id is stored in the model, and the type caption on the
    // model's type list, so both are worked out again when the content changes. The menus catch up
    // when they are next opened.
    connect(&m_model, &AppModel::contentChanged, this, [this] {
        refreshTitle();
        refresh();
    });
    connect(&m_model, &AppModel::busyChanged, this, &ItemEditor::refreshSaveButton);
    // Locking closes the sheet at once and drops unsaved input; unlocking only affects whether
    // saving is possible.
    connect(&m_model, &AppModel::unlockedChanged, this, [this] {
        if (!m_model.unlocked())
            vaultLocked();
        else
            refreshSaveButton();
    });
}

ItemEditor::~ItemEditor() = default;

// open() returns immediately, so the caller gets the editor while it is still showing. The editor
// deletes itself when it closes: don't delete the returned pointer, and don't use it after that.
ItemEditor* ItemEditor::present(AppModel& model, const VaultItem& item, QWidget* parent)
{
    auto* editor = new ItemEditor(model, item, parent);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->open();
    return editor;
}

// Creates the widgets and connections once. Texts, icons and visibility that depend on the item's
// kind are left empty here and filled in by refresh().
void ItemEditor::build()
{
    setObjectName(QStringLiteral("itemEditor"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);
    SheetParts::paintBackground(this, [] { return Palette::cardSurface(); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(26, 21, 26, 21);
    header->setSpacing(12);
    m_avatar = new ItemAvatar(m_item, 36);
    header->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = new ToneLabel(QString(), Typography::system(19, QFont::DemiBold), [] { return Palette::primaryLabel(); });
    m_title->setObjectName(QStringLiteral("editorTitle"));
    titles->addWidget(m_title);
    titles->addWidget(new ToneLabel(QStringLiteral("妥善保存账号，让重要信息随手可得。"), Typography::system(12),
                                    [] { return Palette::secondaryLabel(); }));
    header->addLayout(titles);
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(new SheetDivider);

    // The form scrolls; header and bottom bar stay.
    auto* scroll = new QScrollArea;
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("editorScroll"));
    SheetParts::prepareScrollArea(scroll, [] { return Palette::cardSurface(); });
    auto* form = new QWidget;
    scroll->setWidget(form);
    // Has to come after setWidget(), because QScrollArea turns the widget's background filling on
    // there, and the form would then paint over the card colour behind it.
    form->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(form);
    rows->setContentsMargins(26, 24, 26, 24);
    rows->setSpacing(18);
    column->addWidget(scroll, 1);

    // The fixed width of 76 lines up the fields of different rows. The out pointers hand back the
    // labels whose text or visibility refresh() changes with the kind; rows with constant labels
    // leave them null.
    auto labelColumn = [](const QString& text, bool required, bool optional, QLabel** textOut = nullptr,
                          QLabel** requiredOut = nullptr, QLabel** optionalOut = nullptr) {
        auto* box = new QWidget;
        box->setFixedWidth(76);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);
        auto* line = new QHBoxLayout;
        line->setSpacing(3);
        auto* label =
            new ToneLabel(text, Typography::system(12, QFont::Medium), [] { return Palette::primaryLabel(); });
        line->addWidget(label);
        auto* star =
            new ToneLabel(QStringLiteral("*"), Typography::system(12, QFont::Medium), [] { return Palette::accent(); });
        star->setVisible(required);
        line->addWidget(star);
        line->addStretch(1);
        v->addLayout(line);
        auto* optionalLabel = new ToneLabel(QStringLiteral("选填"), Typography::system(10), tertiaryLabel);
        optionalLabel->setVisible(optional);
        v->addWidget(optionalLabel);
        if (textOut) *textOut = label;
        if (requiredOut) *requiredOut = star;
        if (optionalOut) *optionalOut = optionalLabel;
        return box;
    };
    // Single-line fields are centred against their label; the taller notes field uses the top
    // alignment instead.
    auto row = [](QWidget* label, QWidget* field, bool top) {
        auto* h = new QHBoxLayout;
        h->setSpacing(18);
        h->addWidget(label, 0, top ? Qt::AlignTop : Qt::AlignVCenter);
        h->addWidget(field, 1);
        return h;
    };

    // Name.
    m_name = makeLineEdit(QStringLiteral("例如：Apple 账号"), QStringLiteral("itemName"));
    m_name->setText(m_item.name);
    rows->addLayout(row(labelColumn(QStringLiteral("项目名称"), true, false), fieldSurface(m_name), false));

    // Type and category menus.
    auto menuField = [this](const QString& caption, const QString& identifier, const QString& symbol,
                            QPushButton** buttonOut, QMenu** menuOut) {
        auto* box = new QWidget;
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(8);
        v->addWidget(
            new ToneLabel(caption, Typography::system(12, QFont::Medium), [] { return Palette::secondaryLabel(); }));
        auto* button = new QPushButton;
        button->setObjectName(identifier);
        // QDialog clicks its default button on Return. With auto-default off on the menu, cancel
        // and save buttons, Return in a field only moves the focus on and never saves or opens a
        // menu.
        button->setAutoDefault(false);
        EditorMenuButtonStyle::apply(button, symbol);
        // The button is the menu's parent because setMenu() does not take ownership.
        auto* menu = new QMenu(button);
        menu->setObjectName(identifier + QStringLiteral("Menu"));
        button->setMenu(menu);
        v->addWidget(button);
        *buttonOut = button;
        *menuOut = menu;
        return box;
    };
    auto* menus = new QHBoxLayout;
    menus->setSpacing(16);
    menus->addWidget(menuField(QStringLiteral("项目类型"), QStringLiteral("itemType"),
                               ItemKinds::symbolName(m_item.kind), &m_typeButton, &m_typeMenu),
                     1, Qt::AlignTop);
    menus->addWidget(menuField(QStringLiteral("所属分类"), QStringLiteral("itemCategory"), QStringLiteral("folder"),
                               &m_categoryButton, &m_categoryMenu),
                     1, Qt::AlignTop);
    // The menus are refilled each time they open, so types and categories added or removed while
    // the sheet is up are listed correctly.
    connect(m_typeMenu, &QMenu::aboutToShow, this, &ItemEditor::rebuildTypeMenu);
    connect(m_categoryMenu, &QMenu::aboutToShow, this, &ItemEditor::rebuildCategoryMenu);
    rows->addLayout(menus);
    auto* divider = new QWidget;
    auto* dividerLayout = new QVBoxLayout(divider);
    dividerLayout->setContentsMargins(0, 2, 0, 2);
    dividerLayout->addWidget(new SheetDivider);
    rows->addWidget(divider);

    // Account, password and website, shown and hidden together with the divider below them.
    m_credentials = new QWidget;
    m_credentials->setObjectName(QStringLiteral("credentialRows"));
    auto* credentials = new QVBoxLayout(m_credentials);
    credentials->setContentsMargins(0, 0, 0, 0);
    credentials->setSpacing(14);
    m_username = makeLineEdit(QString(), QStringLiteral("itemUsername"));
    m_username->setText(m_item.username);
    credentials->addLayout(
        row(labelColumn(QString(), false, false, &m_usernameLabel), fieldSurface(m_username), false));

    m_password = makeLineEdit(QStringLiteral("输入密码或密钥"), QStringLiteral("itemPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setText(m_item.password);
    m_revealButton = new QToolButton;
    m_revealButton->setObjectName(QStringLiteral("revealPassword"));
    m_revealButton->setAutoRaise(true);
    m_revealButton->setFixedSize(28, 30);
    m_revealButton->setIconSize(QSize(15, 15));
    // Clicking the eye must not take the keyboard away from the field being typed in.
    m_revealButton->setFocusPolicy(Qt::NoFocus);
    m_revealButton->setCursor(Qt::PointingHandCursor);
    // The right margin is 3 instead of 10, because the reveal button and not the text ends this
    // row.
    auto* passwordSurface = fieldSurface(m_password, 10, 3);
    passwordSurface->content()->layout()->addWidget(m_revealButton);
    credentials->addLayout(row(labelColumn(QString(), false, false, &m_passwordLabel), passwordSurface, false));

    m_website = makeLineEdit(QStringLiteral("https://example.com"), QStringLiteral("itemWebsite"));
    m_website->setText(m_item.website);
    credentials->addLayout(row(labelColumn(QStringLiteral("网站"), false, true), fieldSurface(m_website), false));
    rows->addWidget(m_credentials);
    m_credentialDivider = new QWidget;
    auto* credentialDivider = new QVBoxLayout(m_credentialDivider);
    credentialDivider->setContentsMargins(0, 2, 0, 2);
    credentialDivider->addWidget(new SheetDivider);
    rows->addWidget(m_credentialDivider);

    // Notes.
    m_notes = new NotesEditor;
    m_notes->setBoundText(m_item.notes);
    m_notesSurface = new EditorFieldSurface(m_notes);
    QWidget* notesLabel = labelColumn(QString(), false, true, &m_notesLabel, &m_notesRequired, &m_notesOptional);
    // The notes row is top-aligned, so this margin lowers the label from the upper edge of the
    // surface.
    notesLabel->layout()->setContentsMargins(0, 12, 0, 0);
    rows->addLayout(row(notesLabel, m_notesSurface, true));

    // Error line.
    m_errorLine = new QWidget;
    m_errorLine->setObjectName(QStringLiteral("editorError"));
    auto* errorRow = new QHBoxLayout(m_errorLine);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(6);
    auto* errorIcon = new SymbolView(QStringLiteral("exclamationmark.circle"), 13);
    errorIcon->setColorSource([] { return Palette::systemRed(); });
    errorRow->addWidget(errorIcon, 0, Qt::AlignTop);
    m_errorText = new ParagraphLabel;
    m_errorText->setObjectName(QStringLiteral("editorErrorText"));
    m_errorText->setTextFont(Typography::system(12));
    m_errorText->setColorSource([] { return Palette::systemRed(); });
    errorRow->addWidget(m_errorText, 1);
    // Stays hidden until runSave() has a message to show; the next edit hides it again.
    m_errorLine->hide();
    rows->addWidget(m_errorLine);
    // Takes up the spare height, so the rows stay packed at the top when the form is shorter than
    // the scroll area.
    rows->addStretch(1);

    column->addWidget(new SheetDivider);

    // Bottom bar.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(26, 16, 26, 16);
    bar->setSpacing(10);
    auto* shield = new SymbolView(QStringLiteral("lock.shield"), 13);
    shield->setColorSource([] { return Palette::secondaryLabel(); });
    bar->addWidget(shield);
    bar->addWidget(
        new ToneLabel(QStringLiteral("加密保存"), Typography::system(11), [] { return Palette::secondaryLabel(); }));
    bar->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("取消"));
    m_cancel->setObjectName(QStringLiteral("cancelItem"));
    m_cancel->setAutoDefault(false);
    EditorSecondaryButtonStyle::apply(m_cancel);
    m_cancel->setToolTip(
        QStringLiteral("取消 (%1)").arg(QKeySequence(Qt::Key_Escape).toString(QKeySequence::NativeText)));
    bar->addWidget(m_cancel);
    m_save = new QPushButton(QStringLiteral("保存"));
    m_save->setObjectName(QStringLiteral("saveItem"));
    m_save->setAutoDefault(false);
    EditorPrimaryButtonStyle::apply(m_save);
    m_save->setToolTip(
        QStringLiteral("保存 (%1)").arg(QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText)));
    bar->addWidget(m_save);
    column->addLayout(bar);

    // A shortcut does not know about the button's state, so the slot tests it. Otherwise the keys
    // could save an item with an empty name or while the model is busy.
    auto* saveShortcut = new QShortcut(QKeySequence::Save, this);
    saveShortcut->setContext(Qt::WindowShortcut);
    connect(saveShortcut, &QShortcut::activated, this, [this] {
        if (m_save->isEnabled()) save();
    });

    // Every control edits the working copy.
    connect(m_name, &QLineEdit::textEdited, this,
            [this](const QString& t) { edit([&](VaultItem& i) { i.name = t; }); });
    // textEdited is emitted for typing but not for setText(), so refresh() can write into these
    // fields without starting another edit().
    connect(m_username, &QLineEdit::textEdited, this,
            [this](const QString& t) { edit([&](VaultItem& i) { i.username = t; }); });
    connect(m_password, &QLineEdit::textEdited, this,
            [this](const QString& t) { edit([&](VaultItem& i) { i.password = t; }); });
    connect(m_website, &QLineEdit::textEdited, this,
            [this](const QString& t) { edit([&](VaultItem& i) { i.website = t; }); });
    connect(m_notes, &NotesEditor::textEdited, this,
            [this](const QString& t) { edit([&](VaultItem& i) { i.notes = t; }); });
    connect(m_notes, &NotesEditor::focusChanged, this, [this](bool focused) {
        m_notesFocused = focused;
        m_notes->setFocusRequested(focused);
    });
    connect(m_name, &QLineEdit::returnPressed, this, [this] { advanceFocus(Field::name); });
    connect(m_username, &QLineEdit::returnPressed, this, [this] { advanceFocus(Field::username); });
    // Goes to the website directly, because advanceFocus() sends everything except the name and
    // the user name to the notes.
    connect(m_password, &QLineEdit::returnPressed, this, [this] { focus(Field::website); });
    connect(m_website, &QLineEdit::returnPressed, this, [this] { advanceFocus(Field::website); });
    connect(m_revealButton, &QToolButton::clicked, this, &ItemEditor::toggleReveal);
    connect(m_cancel, &QPushButton::clicked, this, &ItemEditor::cancel);
    connect(m_save, &QPushButton::clicked, this, &ItemEditor::save);
    // The reveal icon is drawn with the colour current at that moment, so a switch between light
    // and dark needs a new one.
    connect(&Appearance::instance(), &Appearance::changed, this, &ItemEditor::refresh);
}

// Searches the model's current content by id, so the answer can change while the sheet is open.
// runSave() uses the answer remembered at first showing instead.
bool ItemEditor::isExistingItem() const
{
    for (const VaultItem& stored : m_model.content().items)
        if (stored.id == m_item.id) return true;
    return false;
}

// Falls back to the raw name of the kind when the selected type id is not in the model's list, for
// example after that type was removed, so the button still has a caption.
QString ItemEditor::currentTypeName() const
{
    const QString id = selectedTypeID();
    for (const ItemType& type : m_model.content().types)
        if (type.id == id) return type.name;
    return ItemKinds::rawValue(m_item.kind);
}

// Knows the four line edits only. It returns nullopt when the focus is in the notes, on a button,
// in another window or nowhere.
std::optional<ItemEditor::Field> ItemEditor::focused() const
{
    QWidget* now = QApplication::focusWidget();
    for (Field f : {Field::name, Field::username, Field::password, Field::website})
        if (now && now == fieldWidget(f)) return f;
    return std::nullopt;
}

// Only a note without credential fields gets the tall editor of 230. A note that does show them
// gets 108, like the other kinds.
int ItemEditor::notesHeight() const
{
    return m_item.kind == ItemKind::note && !m_item.showsCredentialFields() ? 230 : 108;
}

// focus() uses the result without a null check, so a new Field value needs its own case here.
QLineEdit* ItemEditor::fieldWidget(Field field) const
{
    switch (field) {
    case Field::name: return m_name;
    case Field::username: return m_username;
    case Field::password: return m_password;
    case Field::website: return m_website;
    }
    return nullptr;
}

// The single way into the working copy for typing and menu choices. The change is applied first
// and compared afterwards, so callers need not check whether their value is new.
void ItemEditor::edit(const std::function<void(VaultItem&)>& change)
{
    // The working copy is what the write stores; a change now would be lost with the sheet.
    if (m_saving) return;
    const VaultItem before = m_item;
    change(m_item);
    // Choosing the category the item already has ends here: no redraw, no recorded activity, and
    // an error on display stays.
    if (m_item == before) return;
    refresh();
    itemChanged();
}

// An error message describes an earlier attempt to save, so it goes as soon as the item differs
// from what was tried.
void ItemEditor::itemChanged()
{
    m_model.recordActivity();
    m_editorError.reset();
    m_errorText->setText(QString());
    m_errorLine->hide();
}

// Redraws the controls from m_item, m_reveal and the model. It changes none of them, so it can be
// called at any time after build(), and runs after each effective edit as well as on content and
// appearance changes.
void ItemEditor::refresh()
{
    const ItemKind kind = m_item.kind;
    const bool credentials = m_item.showsCredentialFields();
    m_avatar->setItem(m_item);
    // Writes only on a difference, because setText() moves the cursor to the end and clears the
    // undo history. If "abc" becomes "abXc" by typing, field and item already agree and the cursor
    // stays after the X.
    auto sync = [](QLineEdit* edit, const QString& text) {
        if (edit->text() != text) edit->setText(text);
    };
    sync(m_name, m_item.name);
    sync(m_username, m_item.username);
    sync(m_password, m_item.password);
    sync(m_website, m_item.website);
    m_notes->setBoundText(m_item.notes);

    m_usernameLabel->setText(kind == ItemKind::wifi  ? QStringLiteral("网络名称")
                             : kind == ItemKind::api ? QStringLiteral("项目名称")
                                                     : QStringLiteral("账号 / 邮箱"));
    m_username->setPlaceholderText(kind == ItemKind::wifi ? QStringLiteral("输入 Wi-Fi 名称")
                                                          : QStringLiteral("输入账号或邮箱"));
    m_passwordLabel->setText(kind == ItemKind::api ? QStringLiteral("密钥") : QStringLiteral("密码"));
    const bool note = kind == ItemKind::note;
    m_notesLabel->setText(note ? QStringLiteral("笔记内容") : QStringLiteral("备注"));
    m_notesOptional->setVisible(!note);
    m_notes->setPlaceholder(note ? QStringLiteral("记录需要妥善保存的信息…")
                                 : QStringLiteral("补充说明、找回方式或其他信息…"));
    // Hiding the rows does not clear them. A user name typed before switching to a type without
    // credentials stays in m_item, is part of what gets saved, and is there again after switching
    // back.
    m_credentials->setVisible(credentials);
    m_credentialDivider->setVisible(credentials);
    m_notesSurface->setFixedHeight(notesHeight());

    // Icon and tooltip name what a click will do, not the present state: the crossed-out eye
    // appears while the password is readable.
    m_revealButton->setIcon(
        Symbols::icon(m_reveal ? QStringLiteral("eye.slash") : QStringLiteral("eye"), Palette::secondaryLabel(), 15));
    const QString revealText = m_reveal ? QStringLiteral("隐藏密码") : QStringLiteral("显示密码");
    m_revealButton->setToolTip(revealText);
    m_revealButton->setAccessibleName(revealText);
    m_password->setEchoMode(m_reveal ? QLineEdit::Normal : QLineEdit::Password);

    const QString typeName = currentTypeName();
    // Qt reads an ampersand in button and menu text as a mnemonic mark, so names chosen by the
    // user go through ActionText::literal. The accessible name takes the plain text.
    m_typeButton->setText(ActionText::literal(typeName));
    m_typeButton->setProperty("symbol", ItemKinds::symbolName(kind));
    m_typeButton->setAccessibleName(QStringLiteral("项目类型：") + typeName);
    // Changing a dynamic property does not repaint by itself, and setText() does nothing if the
    // caption is the same, so the new symbol needs an explicit update.
    m_typeButton->update();
    m_categoryButton->setText(ActionText::literal(m_item.category));
    m_categoryButton->setAccessibleName(QStringLiteral("所属分类：") + m_item.category);
    refreshSaveButton();
}

void ItemEditor::refreshTitle()
{
    const QString title = isExistingItem() ? QStringLiteral("编辑项目") : QStringLiteral("新建项目");
    m_title->setText(title);
    setWindowTitle(title);
}

// Four conditions must hold: no save running here, the model not busy, the vault unlocked, and
// something left of the name after trimming. The name is the only field checked. Call this
// whenever one of the four may have changed.
void ItemEditor::refreshSaveButton()
{
    m_save->setEnabled(!m_saving && !m_model.busy() && m_model.unlocked() &&
                       !VaultText::trimmed(m_item.name).isEmpty());
}

void ItemEditor::rebuildTypeMenu()
{
    m_typeMenu->clear();
    const QString current = selectedTypeID();
    for (const ItemType& type : m_model.content().types) {
        QAction* action = m_typeMenu->addAction(ActionText::literal(type.name));
        action->setCheckable(true);
        action->setChecked(type.id == current);
        action->setData(type.id);
        // Copied for the lambda, which may run after the model's type list has been replaced; a
        // reference into that list could dangle by then.
        const QString id = type.id;
        connect(action, &QAction::triggered, this, [this, id] { selectType(id); });
    }
}

void ItemEditor::rebuildCategoryMenu()
{
    m_categoryMenu->clear();
    for (const QString& name : m_model.categoryOptions()) {
        QAction* action = m_categoryMenu->addAction(ActionText::literal(name));
        action->setCheckable(true);
        action->setChecked(name == m_item.category);
        action->setData(name);
        connect(action, &QAction::triggered, this, [this, name] { chooseCategory(name); });
    }
}

void ItemEditor::selectType(const QString& id)
{
    const QList<ItemType>& types = m_model.content().types;
    const auto it = std::find_if(types.begin(), types.end(), [&](const ItemType& t) { return t.id == id; });
    if (it == types.end()) return;
    // Copied out of the model's list because edit() calls into the model and the signals it sends
    // could alter that list between the two steps.
    const ItemType type = *it;
    // The id and the kind are set as two edits. Between two types of the same kind the second
    // finds nothing to change and returns early; between different kinds it is the second that
    // switches labels and visible rows.
    edit([&](VaultItem& i) { i.typeID = type.id; });
    edit([&](VaultItem& i) { i.kind = type.kind; });
    // A checkable action flips its own tick when clicked, so picking the current type would leave
    // it unticked. Rebuilding sets the ticks from the item again, also when the edit was ignored.
    rebuildTypeMenu();
}

void ItemEditor::chooseCategory(const QString& name)
{
    edit([&](VaultItem& i) { i.category = name; });
    rebuildCategoryMenu();
}

// Return moves from the name to the user name, then to the password, and from the website to the
// notes. The password's own step to the website is connected in build().
void ItemEditor::advanceFocus(Field from)
{
    // The line edit gives up the focus before the notes ask for it, and the flag is set along with
    // the request.
    auto toNotes = [this] {
        focus(std::nullopt);
        m_notesFocused = true;
        m_notes->setFocusRequested(true);
    };
    switch (from) {
    case Field::name:
        // Without credential rows the user name field is hidden and could not take the keyboard,
        // so the name leads straight to the notes.
        if (m_item.showsCredentialFields())
            focus(Field::username);
        else
            toNotes();
        break;
    case Field::username: focus(Field::password); break;
    default: toNotes(); break;
    }
}

// With no value, this takes the focus from whichever of the four line edits has it. Focus in the
// notes or on a button is left alone.
void ItemEditor::focus(std::optional<Field> field)
{
    if (field) {
        fieldWidget(*field)->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (const std::optional<Field> current = focused()) fieldWidget(*current)->clearFocus();
}

void ItemEditor::toggleReveal()
{
    m_reveal = !m_reveal;
    refresh();
    focus(std::nullopt);
    // Queued, so the password field gets the focus on the next turn of the event loop, wherever it
    // was before. With this as the context object, the call is dropped if the editor is destroyed
    // first.
    QTimer::singleShot(0, this, [this] { focus(Field::password); });
}

void ItemEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    appeared();
}

void ItemEditor::appeared()
{
    // Fixed at the first showing and kept if the sheet is shown again. An item that was stored
    // when the sheet opened is therefore still saved as existing, even if it has left the model's
    // content since.
    if (!m_wasExisting) m_wasExisting = isExistingItem();
    // Only a new item starts with the cursor in the name. The call is queued so that showing the
    // dialog is finished first.
    if (!isExistingItem()) QTimer::singleShot(0, this, [this] { focus(Field::name); });
}

void ItemEditor::save()
{
    if (m_saving) return;
    // The coroutine starts running at once and goes on after the task object is gone. It reaches
    // setSaving(true) before this call returns, so a second trigger stops at the check above.
    QCoro::Task<> task = runSave();
    Q_UNUSED(task);
}

// Works on local copies and guarded pointers because the editor or the model can be destroyed
// while it is suspended. After the co_await no member may be touched until both pointers have been
// checked.
QCoro::Task<> ItemEditor::runSave()
{
    const bool existing = m_wasExisting.value_or(isExistingItem());
    const VaultItem working = m_item;
    const VaultItem original = m_original;
    QPointer<AppModel> model(&m_model);
    QPointer<ItemEditor> self(this);
    // As SheetParts::run: a message the save leaves in the session's error is taken back here, so the main
    // window's alert does not show it as well.
    const std::optional<QString> before = m_model.error();
    setSaving(true);
    QCoro::Task<bool> saving = m_model.saveInBackground(working, original, existing);
    const bool ok = co_await saving;
    if (!self || !model) co_return;
    setSaving(false);
    std::optional<QString> message;
    // A message is shown only if the failed save changed the session's error. With no error before
    // and "X" after, the sheet shows "X" and the session goes back to none. A failure that leaves
    // the error as it was gives no message.
    if (!ok && model->error() != before) message = model->error();
    if (model->error() != before) model->setError(before);
    // A lock that waited for the write may already have closed the sheet.
    if (m_dismissed) co_return;
    if (ok) {
        // Set before done(), because slots that run on its signals may ask hasUnsavedChanges(),
        // and m_item still differs from m_original at that point.
        m_dismissed = true;
        done(QDialog::Accepted);
        co_return;
    }
    // Without a message this empties and hides the line, so nothing from an earlier attempt
    // remains.
    m_editorError = message;
    m_errorText->setText(message.value_or(QString()));
    m_errorLine->setVisible(message.has_value());
    // The line is the last element of the form; bring it into view once the layout has placed it.
    if (message) QTimer::singleShot(0, this, [this] { m_scroll->ensureWidgetVisible(m_errorLine, 0, 24); });
}

void ItemEditor::setSaving(bool saving)
{
    // What is typed during the write would be lost with the sheet: the fields take no input meanwhile. Read-only,
    // not disabled, so the field keeps the keyboard.
    if (saving) {
        // Recorded before the controls are disabled below, since disabling the focused one moves
        // the focus. Focus outside this dialog is not remembered and so not taken back later.
        QWidget* focused = QApplication::focusWidget();
        m_focusBeforeSave = focused && isAncestorOf(focused) ? focused : nullptr;
    }
    m_saving = saving;
    for (QLineEdit* field : {m_name, m_username, m_password, m_website})
        field->setReadOnly(saving);
    m_notes->setReadOnly(saving);
    m_typeButton->setEnabled(!saving);
    m_categoryButton->setEnabled(!saving);
    m_save->setText(saving ? QStringLiteral("正在保存…") : QStringLiteral("保存"));
    m_cancel->setEnabled(!saving);
    // Comes after m_saving is set, which it reads, and before the focus is returned: if the user
    // had pressed the save button, the isEnabled() test below needs its new state.
    refreshSaveButton();
    // A button that was disabled meanwhile handed the focus on; it goes back where the user was.
    if (!saving && m_focusBeforeSave && m_focusBeforeSave->isEnabled() &&
        QApplication::focusWidget() != m_focusBeforeSave)
        m_focusBeforeSave->setFocus(Qt::OtherFocusReason);
}

// Closes straight away when nothing was changed; otherwise the answer to the question decides.
void ItemEditor::cancel()
{
    if (!changed()) {
        dismiss();
        return;
    }
    showDiscardQuestion();
}

// Escape arrives here directly and the window's close button by way of closeEvent(). Only a sheet
// already marked as dismissed reaches the base class; otherwise cancel() takes over.
void ItemEditor::reject()
{
    // The sheet stays until the save's outcome is known.
    if (m_saving && !m_dismissed) return;
    if (m_dismissed) {
        QDialog::reject();
        return;
    }
    // Escape, the window's close button and "取消" all ask before dropping changes.
    cancel();
}

void ItemEditor::closeEvent(QCloseEvent* event)
{
    // The window's close button asks like "取消"; the vault window closing its sheet (close() from code) does not.
    if (!event->spontaneous()) m_dismissed = true;
    // The base class calls reject() and ignores the close event if the dialog is still visible
    // afterwards. That is how a running save or an open question keeps the window there.
    QDialog::closeEvent(event);
}

void ItemEditor::showDiscardQuestion()
{
    // One question at a time: pressing Escape again, or askToDiscard() while it is open, must not
    // stack a second alert.
    if (m_discard) return;
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("discardAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::NoIcon);
    alert->setWindowTitle(QStringLiteral("放弃未保存的更改？"));
    AlertText::set(alert, QStringLiteral("放弃未保存的更改？"), QString());
    // Room around the question set on its label, not by a style sheet, so the alert follows an appearance switch.
    AlertText::setMinimumTextWidth(alert, 268);
    // This is the object name Qt gives the text label inside a message box. If it is not found,
    // the alert merely keeps its normal margins.
    if (auto* label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        label->setContentsMargins(7, 8, 4, 6);
    QPushButton* discard = alert->addButton(QStringLiteral("放弃更改"), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("discardChanges"));
    // Starts from the button's own palette, so only the text colour differs from the other button.
    QPalette destructive = discard->palette();
    destructive.setColor(QPalette::ButtonText, Palette::systemRed());
    discard->setPalette(destructive);
    QPushButton* keep = alert->addButton(QStringLiteral("继续编辑"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("keepEditing"));
    // Return and Escape both mean keep editing; dropping the changes takes a deliberate choice of
    // the other button.
    alert->setDefaultButton(keep);
    alert->setEscapeButton(keep);
    QPointer<QPushButton> discardButton = discard;
    connect(alert, &QMessageBox::buttonClicked, this, [this, discardButton](QAbstractButton* clicked) {
        // Any other answer also forgets the waiting follow-up. Otherwise it would run after a
        // later, unrelated discard.
        if (!clicked || clicked != discardButton) {
            m_afterDiscard = {};
            return;
        }
        // Waits for the next turn of the event loop, so the alert has finished handling its click
        // before dismiss() closes it and the sheet.
        QTimer::singleShot(0, this, [this] {
            // Moved into a local before closing, so it runs at most once and does not depend on
            // the editor's members after dismiss().
            const std::function<void()> after = std::exchange(m_afterDiscard, {});
            dismiss();
            if (after) after();
        });
    });
    m_discard = alert;
    alert->open();
}

// A sheet that is hidden or already on its way out has nothing left to ask about, even though its
// working copy may still differ.
bool ItemEditor::hasUnsavedChanges() const
{
    return !m_dismissed && isVisible() && changed();
}

// The callback runs only if the user discards, and after the sheet has closed. A later call
// replaces a callback still waiting, also when the question is already open. Whether there are
// changes is not checked here; hasUnsavedChanges() answers that.
void ItemEditor::askToDiscard(std::function<void()> discarded)
{
    m_afterDiscard = std::move(discarded);
    // Asked from the tray menu too: bring the sheet and its window forward so the question is seen.
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr) {
        if (owner->isMinimized()) owner->showNormal();
        owner->raise();
    }
    raise();
    activateWindow();
    showDiscardQuestion();
    // Raised last, so the question ends up in front of the sheet that was just brought forward.
    if (m_discard) {
        m_discard->raise();
        m_discard->activateWindow();
    }
}

// Closes without asking, even during a save: the flag tells runSave() to leave the closed sheet
// alone when the write returns. It calls the base done() and not reject(), which would hold the
// sheet open or lead back to the question.
void ItemEditor::dismiss()
{
    m_dismissed = true;
    if (m_discard) m_discard->close();
    QDialog::done(QDialog::Rejected);
}

void ItemEditor::vaultLocked()
{
    // The vault view goes away with the session; the sheet goes with it, without asking.
    dismiss();
}
