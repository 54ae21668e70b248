/*
 * Lets the user type one category name, for a new category or, when an original name is given, for
 * a rename. Typing clears the last error and decides whether the save button is enabled. save()
 * starts runSave(), which passes the text as typed to the model's background write and waits for
 * it; success accepts the dialog, a refusal is shown inside it. While m_saving is set, a second
 * save is ignored and the dialog cannot be dismissed unless the model is locked.
 */
#include "browser/CategoryNameEditor.h"

#include "app/Palette.h"
#include "app/PlainField.h"
#include "app/Typography.h"
#include "browser/SheetNavigation.h"
#include "browser/SheetParts.h"
#include "session/AppModel.h"
#include "vault/VaultText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The name field's surface: the window background in a rounded rectangle, outlined in the accent colour while
// the field has focus.
class NameFieldSurface : public QWidget {
public:
    // Adding the field to the layout makes it a child of this surface, so m_field stays valid for
    // as long as the surface can be painted.
    explicit NameFieldSurface(QLineEdit* field)
        : m_field(field)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->addWidget(field);
        // A focus change in the field repaints the field but not its parent, so the surface
        // listens to the whole application to keep its outline colour current.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget*) { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half the pen width so that the 1 px outline lies fully inside: on a surface 392
        // px wide it runs from 0.5 to 391.5 and covers exactly 0 to 392.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(m_field->hasFocus() ? Palette::accent() : Palette::stroke(), 1));
        painter.setBrush(Palette::windowBackground());
        painter.drawRoundedRect(shape, 9, 9);
    }

private:
    QLineEdit* m_field;
};

} // namespace

CategoryNameEditor::CategoryNameEditor(AppModel& model, const std::optional<QString>& original, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_original(original)
{
    setObjectName(QStringLiteral("categoryNameEditor"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(440, 260);
    const QString title = original ? QStringLiteral("重命名分类") : QStringLiteral("新建分类");
    setWindowTitle(title);

    auto* content = new QWidget;
    SheetParts::paintBackground(content, [] { return Palette::cardSurface(); });
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* group = new QVBoxLayout;
    group->setSpacing(9);
    group->addWidget(new ToneLabel(QStringLiteral("分类名称"), Typography::system(13, QFont::Medium),
                                   [] { return Palette::primaryLabel(); }));
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("categoryName"));
    m_field->setPlaceholderText(QStringLiteral("例如：日常生活"));
    m_field->setFont(Typography::system(13));
    PlainField::apply(m_field);
    group->addWidget(new NameFieldSurface(m_field));
    group->addWidget(new ToneLabel(QStringLiteral("1–30 个字符，不与已有分类或项目类型重名。"), Typography::caption(),
                                   [] { return Palette::secondaryLabel(); }));
    column->addLayout(group);

    m_error = new ToneLabel(QString(), Typography::caption(), [] { return Palette::systemRed(); });
    m_error->setObjectName(QStringLiteral("categoryNameError"));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);
    if (original) {
        auto* note = new ToneLabel(QStringLiteral("已有项目与回收站中的项目会一起更新分类名称。"),
                                   Typography::caption(), [] { return Palette::secondaryLabel(); });
        note->setWordWrap(true);
        column->addWidget(note);
    }
    column->addStretch(1);

    m_navigation = new SheetNavigation(false, content);
    m_navigation->setTitle(title);
    m_cancel = new QPushButton(QStringLiteral("取消"));
    m_cancel->setObjectName(QStringLiteral("cancelCategory"));
    m_save = new QPushButton(QStringLiteral("保存"));
    m_save->setObjectName(QStringLiteral("saveCategory"));
    // Return in the field already calls save() through returnPressed. With an auto-default button
    // the dialog would press that button as well.
    for (QPushButton* b : {m_cancel, m_save}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    m_navigation->setCancellationAction(m_cancel);
    m_navigation->setConfirmationAction(m_save);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigation);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &CategoryNameEditor::save);
    // Return saves even an empty name, so the session's rule is shown.
    connect(m_field, &QLineEdit::returnPressed, this, &CategoryNameEditor::save);
    // This also fires for the text set in showEvent(), which is how the save button becomes
    // enabled for a rename.
    connect(m_field, &QLineEdit::textChanged, this, &CategoryNameEditor::nameChanged);
    connect(&m_model, &AppModel::unlockedChanged, this, [this] {
        // A lock closes the sheet also when it waited for the sheet's own write.
        if (!m_model.unlocked()) QDialog::reject();
    });
    // Set by hand because a new category starts with an empty field: setting an empty text there
    // changes nothing, so textChanged is not sent and nameChanged() does not run.
    m_save->setEnabled(false);
}

// open() returns at once and the sheet deletes itself when it closes, so a caller that keeps the
// result needs a guarded pointer, as CategoryManagerView has in m_editing.
CategoryNameEditor* CategoryNameEditor::present(AppModel& model, const CategoryNameRequest& request, QWidget* parent)
{
    auto* editor = new CategoryNameEditor(model, request.original, parent);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->open();
    return editor;
}

QString CategoryNameEditor::name() const
{
    return m_field->text();
}

QLabel* CategoryNameEditor::errorLabel() const
{
    return m_error;
}

void CategoryNameEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show fills the field. A window can be shown again, for instance after being
    // minimised, and the text typed so far would then be overwritten by the original name.
    if (m_shown) return;
    m_shown = true;
    m_field->setText(m_original.value_or(QString()));
    // Runs from the event loop, after the show has been handled, so the focus given here is not
    // replaced by the dialog's own initial choice. The call is dropped if the editor is destroyed
    // first.
    QTimer::singleShot(0, this, [this] { m_field->setFocus(Qt::OtherFocusReason); });
}

// Runs on each change of the text. An error describes the name that was refused, so it goes as
// soon as that name is edited.
void CategoryNameEditor::nameChanged()
{
    setLocalError(std::nullopt);
    m_model.recordActivity();
    m_save->setEnabled(!VaultText::trimmed(m_field->text()).isEmpty());
}

// No message hides the label, so the layout keeps no empty line for it.
void CategoryNameEditor::setLocalError(const std::optional<QString>& message)
{
    m_localError = message;
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
}

// Starts the coroutine and lets go of its task. A QCoro task runs at once up to its first wait and
// continues without the handle, so m_saving is already set when this returns and the check above
// stops a second Return or click.
void CategoryNameEditor::save()
{
    if (m_saving) return;
    QCoro::Task<> task = runSave();
    Q_UNUSED(task);
}

QCoro::Task<> CategoryNameEditor::runSave()
{
    const QString typed = m_field->text();
    // Read before the write begins, because settle() is given the earlier error together with the
    // result.
    const std::optional<QString> before = m_model.error();
    // Both objects can be destroyed during the wait, and these pointers then turn null. After
    // co_await they must be checked before any member or m_model is used.
    QPointer<CategoryNameEditor> self(this);
    QPointer<AppModel> model(&m_model);
    setSaving(true);
    QCoro::Task<bool> saving =
        m_original ? m_model.renameCategoryInBackground(*m_original, typed) : m_model.addCategoryInBackground(typed);
    const bool ok = co_await saving;
    if (!self || !model) co_return;
    // Comes before the exits below, so m_saving is cleared and the controls are restored whichever
    // way the save ended.
    setSaving(false);
    const SheetParts::Outcome outcome = SheetParts::settle(*model, before, ok);
    // A lock that waited for the write has closed the sheet already.
    if (!model->unlocked()) co_return;
    if (outcome.ok) {
        accept();
        co_return;
    }
    setLocalError(outcome.message);
    // The field was read-only during the write and still holds the refused name, so the user can
    // correct it straight away.
    m_field->setFocus(Qt::OtherFocusReason);
}

// Keeps the flag and the controls in step.
void CategoryNameEditor::setSaving(bool saving)
{
    m_saving = saving;
    m_save->setText(saving ? QStringLiteral("正在保存…") : QStringLiteral("保存"));
    // The same rule as in nameChanged(): after an empty name was submitted with Return and
    // refused, the button stays disabled.
    m_save->setEnabled(!saving && !VaultText::trimmed(m_field->text()).isEmpty());
    m_cancel->setEnabled(!saving);
    // Keeps the shown text equal to the name being written.
    m_field->setReadOnly(saving);
}

// QDialog sends Escape and the window's close button here, as does the cancel button. The lock
// handler calls QDialog::reject() directly and so bypasses the check.
void CategoryNameEditor::reject()
{
    // The sheet stays until the write's outcome is known; a lock that waited for the write closes it.
    if (m_saving && m_model.unlocked()) return;
    QDialog::reject();
}
