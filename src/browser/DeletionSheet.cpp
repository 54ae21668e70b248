/*
 * Holds what sheets share that delete something and may first move its items elsewhere. The
 * constructor only makes the widgets; a subclass arranges them and calls finish(), which connects
 * the signals and fills the sheet. refresh() brings it up to date with the model and the chosen
 * key, and confirmDelete() starts runDelete(), which waits for the subclass's deleteTowards() and
 * then closes the sheet or shows the error. m_deleting blocks a second run and a dismissal during
 * the write.
 */
#include "browser/DeletionSheet.h"

#include "app/Palette.h"
#include "app/Typography.h"
#include "browser/SheetNavigation.h"
#include "browser/SheetParts.h"
#include "session/AppModel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// The widgets made here have no parent until the subclass places them in its layout. Nothing is
// filled in yet, since the counts and destinations come from virtual methods that cannot reach the
// subclass from here.
DeletionSheet::DeletionSheet(AppModel& model, const Subject& subject, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_subject(subject)
{
    setObjectName(subject.objectName);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(subject.title);

    m_explanation = new ToneLabel(QString(), Typography::callout(), [] { return Palette::secondaryLabel(); });
    m_explanation->setWordWrap(true);

    m_pickerRow = new QWidget;
    auto* pickerLayout = new QHBoxLayout(m_pickerRow);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(12);
    pickerLayout->addWidget(
        new ToneLabel(QStringLiteral("迁移到"), Typography::system(13), [] { return Palette::primaryLabel(); }));
    m_picker = new QComboBox;
    m_picker->setObjectName(subject.pickerName);
    m_picker->setAccessibleName(QStringLiteral("迁移到"));
    m_picker->setPlaceholderText(subject.placeholder);
    pickerLayout->addWidget(m_picker, 1);

    m_error = new ToneLabel(QString(), Typography::caption(), [] { return Palette::systemRed(); });
    m_error->setObjectName(subject.objectName + QStringLiteral("Error"));
    m_error->setWordWrap(true);
    m_error->hide();

    m_cancel = new QPushButton(QStringLiteral("取消"));
    m_cancel->setObjectName(QStringLiteral("cancelDelete") + subject.noun);
    m_confirm = new QPushButton;
    m_confirm->setObjectName(QStringLiteral("confirmDelete") + subject.noun);
    // With auto-default on, Return could press a button the user did not aim at, the deletion
    // included.
    for (QPushButton* b : {m_cancel, m_confirm})
        b->setAutoDefault(false);
    m_confirm->setMinimumHeight(30);
    auto paintDestructive = [this] {
        QPalette p = m_confirm->palette();
        p.setColor(QPalette::ButtonText, Palette::systemRed());
        m_confirm->setPalette(p);
    };
    paintDestructive();
    // The palette holds a fixed colour, so it has to be set again when the appearance changes.
    connect(&Appearance::instance(), &Appearance::changed, this, paintDestructive);
}

ToneLabel* DeletionSheet::titleLabel(const QString& name) const
{
    auto* title = new ToneLabel(QStringLiteral("删除“") + name + QStringLiteral("”？"), Typography::headline(),
                                [] { return Palette::primaryLabel(); });
    title->setObjectName(m_subject.objectName + QStringLiteral("Title"));
    return title;
}

// To be called once, at the end of the subclass's constructor, when its widgets are arranged and
// its virtual methods can be reached. The destination is stored first because the closing
// refresh() selects it in the picker.
SheetNavigation* DeletionSheet::finish(QWidget* content, const QString& destination)
{
    m_destination = destination;
    auto* navigation = new SheetNavigation(false, content);
    navigation->setTitle(m_subject.title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigation);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &DeletionSheet::confirmDelete);
    // activated is sent only for a choice by the user, so the index set by refresh() does not lead
    // back here. The key was stored as the entry's data.
    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { setDestinationKey(m_picker->itemData(index).toString()); });
    connect(&m_model, &AppModel::contentChanged, this, &DeletionSheet::refresh);
    connect(&m_model, &AppModel::unlockedChanged, this, [this] {
        // A lock closes the sheet also when it waited for the sheet's own write.
        if (!m_model.unlocked()) QDialog::reject();
    });
    refresh();
    return navigation;
}

QLabel* DeletionSheet::explanationLabel() const
{
    return m_explanation;
}

QLabel* DeletionSheet::errorLabel() const
{
    return m_error;
}

void DeletionSheet::setDestinationKey(const QString& key)
{
    m_destination = key;
    refresh();
}

// Can run at any time, also during a deletion when the content changes, so it leaves the enabled
// states alone.
void DeletionSheet::refresh()
{
    if (!m_model.unlocked()) return;
    const int count = itemCount();
    counted(count);
    m_explanation->setText(m_subject.explanation.arg(count));
    // With 3 items the sentence and the picker are shown and the button offers to move and delete;
    // with 0 both are hidden and it offers only to delete.
    m_explanation->setVisible(count >= 1);
    m_pickerRow->setVisible(count >= 1);
    // During a deletion the button keeps its progress text, even if a content change arrives
    // meanwhile.
    if (!m_deleting) m_confirm->setText(count >= 1 ? m_subject.moveAndDelete : m_subject.deleteOnly);

    // Rebuilt from the vault as it is now; the chosen destination is kept by its key, never moved to another entry.
    const QSignalBlocker block(m_picker);
    m_picker->clear();
    int current = -1;
    for (const auto& [name, key] : destinations()) {
        // The count before adding is the index the entry is about to get: with keys A, B, C and C
        // chosen, it is 2. The first match wins if a key occurs twice.
        if (key == m_destination && current < 0) current = m_picker->count();
        m_picker->addItem(name, key);
    }
    // Without a match this is -1, so nothing is selected and the placeholder shows.
    m_picker->setCurrentIndex(current);
}

// The task may be dropped because a QCoro coroutine goes on without it. It runs at once up to its
// first wait, so m_deleting is set before another click can be handled.
void DeletionSheet::confirmDelete()
{
    if (m_deleting) return;
    QCoro::Task<> task = runDelete();
    Q_UNUSED(task);
}

QCoro::Task<> DeletionSheet::runDelete()
{
    // Copied so that a later change of m_destination does not affect the deletion under way.
    const QString destination = m_destination;
    const std::optional<QString> before = m_model.error();
    QPointer<DeletionSheet> self(this);
    QPointer<AppModel> model(&m_model);
    setDeleting(true);
    QCoro::Task<bool> deleting = deleteTowards(destination);
    const bool ok = co_await deleting;
    // The sheet or the model may have been destroyed during the wait, so no member is used before
    // this check.
    if (!self || !model) co_return;
    setDeleting(false);
    const SheetParts::Outcome outcome = SheetParts::settle(*model, before, ok);
    // A lock that waited for the write has closed the sheet already.
    if (!model->unlocked()) co_return;
    if (outcome.ok) {
        accept();
        co_return;
    }
    m_localError = outcome.message;
    m_error->setText(outcome.message.value_or(QString()));
    m_error->setVisible(outcome.message.has_value());
    // The button was disabled during the write and could not keep the focus; giving it back allows
    // another try from the keyboard.
    m_confirm->setFocus(Qt::OtherFocusReason);
}

// The flag is set first because refresh() reads it. At the end of a deletion refresh() may
// therefore replace the progress text with the label that fits the present count.
void DeletionSheet::setDeleting(bool deleting)
{
    m_deleting = deleting;
    if (deleting)
        m_confirm->setText(QStringLiteral("正在删除…"));
    else
        refresh();
    m_confirm->setEnabled(!deleting);
    m_cancel->setEnabled(!deleting);
    m_picker->setEnabled(!deleting);
}

// The cancel button, Escape and the window's close button all come through here; the lock handler
// avoids the check by calling QDialog::reject() itself.
void DeletionSheet::reject()
{
    // The sheet stays until the write's outcome is known; a lock that waited for the write closes it.
    if (m_deleting && m_model.unlocked()) return;
    QDialog::reject();
}
