/*
 * Builds the settings form as a column of titled sections and runs the flows started from it:
 * appearance, biometric unlock, encrypted export and restore, and import from other password
 * managers. State lives in the members and in AppModel; refresh copies it into the controls, so a
 * flow changes state first and refreshes after. Export and file errors go through setLocalError to
 * one alert, while the restore and preview sheets show their own. Chosen files arrive in
 * importFileChosen, where m_importingBackup selects restore or migration. Long work runs in
 * coroutines that check after the wait whether the view still exists.
 */
#include "settings/SettingsView.h"

#include "app/AlertText.h"
#include "app/CloudSyncViews.h"
#include "app/Palette.h"
#include "app/ParagraphLabel.h"
#include "app/ProgressSpinner.h"
#include "app/SecretTextField.h"
#include "app/SelectableText.h"
#include "app/Typography.h"
#include "browser/SheetParts.h"
#include "browser/ToneLabel.h"
#include "platform/InfoDictionary.h"
#include "session/AppModel.h"
#include "settings/BackupRestoreSheet.h"
#include "settings/EncryptedBackup.h"
#include "settings/FeedbackAddress.h"
#include "settings/ImportFileLoader.h"
#include "settings/ImportPreviewSheet.h"
#include "settings/MigrationSheet.h"
#include "settings/PrivacyPolicyView.h"
#include "settings/SettingsSwitch.h"
#include "settings/SettingsSymbols.h"
#include "sync/VaultSyncController.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultDisk.h"
#include "vault/VaultError.h"
#include "vault/VaultText.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFileInfo>
#include <QFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtConcurrent>
#include <cerrno>
#include <qcoro/qcorofuture.h>

namespace {

// One set of factories shared by all settings views, created on first use. The constructor calls
// them, so a factory set later affects only views built after that.
SettingsSectionFactories& sectionFactories()
{
    static SettingsSectionFactories factories;
    return factories;
}

// The constructor reads this preference and setAppearance writes it; the values are the item data
// of the theme picker: "system", "light" or "dark".
const QString kAppearanceKey = QStringLiteral("appearance");

// A pop-up menu of the form: a wheel turn over it scrolls the form unless the menu has the keyboard focus, so
// scrolling past the theme picker never switches the theme.
class FormComboBox : public QComboBox {
public:
    // StrongFocus takes focus from Tab and clicks but not from the wheel. With wheel focus,
    // turning the wheel would itself give the menu the focus that wheelEvent tests for.
    FormComboBox() { setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        // An ignored wheel event is passed on to the parent widget, which is how it reaches the
        // scroll area.
        if (hasFocus())
            QComboBox::wheelEvent(event);
        else
            event->ignore();
    }
};

ToneLabel* caption(const QString& text, bool secondary = true)
{
    // The colour is handed over as a function rather than a value, so it can be asked for again
    // under another palette. The flag is captured by value because the function outlives this
    // call.
    auto* label = new ToneLabel(text, Typography::caption(), [secondary] {
        return secondary ? Palette::secondaryLabel() : Palette::withOpacity(Palette::primaryLabel(), 0.75);
    });
    label->setWordWrap(true);
    return label;
}

// A row of a grouped form: the label on the leading side, the value or control on the trailing side.
QWidget* labelledRow(const QString& title, QWidget* value, QLabel** titleLabel = nullptr)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* label = new ToneLabel(title, Typography::system(13), [] { return Palette::primaryLabel(); });
    layout->addWidget(label);
    layout->addStretch(1);
    layout->addWidget(value);
    // Gives the caller the label for later changes; the biometric row starts with an empty title
    // and fills it in afterwards.
    if (titleLabel) *titleLabel = label;
    return row;
}

ToneLabel* valueText(const QString& text)
{
    return new ToneLabel(text, Typography::system(13), [] { return Palette::secondaryLabel(); });
}

// An empty symbol leaves the button without an icon, and an empty id leaves the naming to the
// caller, as setMigrationSource does for the import button.
QPushButton* borderedButton(const QString& text, const QString& symbol, const QString& id)
{
    auto* button = new QPushButton(text);
    button->setObjectName(id);
    button->setAccessibleName(text);
    // Inside a dialog, an auto-default button could be triggered by the Return key.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Typography::system(13));
    button->setMinimumHeight(28);
    if (!symbol.isEmpty()) {
        button->setIcon(SettingsSymbols::icon(symbol, Palette::primaryLabel(), 16));
        // refresh finds the buttons to redraw by this property, so an icon set without it would
        // keep the colours of the old appearance.
        button->setProperty("settingsSymbol", symbol);
    }
    return button;
}

// Takes a layout without a parent. setLayout also moves the widgets already added to it under the
// card, which then owns them. The margins set here replace whatever the caller chose.
QWidget* cardWith(QLayout* layout)
{
    auto* card = new QWidget;
    card->setLayout(layout);
    layout->setContentsMargins(16, 12, 16, 12);
    return card;
}

} // namespace

void SettingsView::setSectionFactories(SettingsSectionFactories factories)
{
    sectionFactories() = std::move(factories);
}

// Replaces one factory and keeps the others, while setSectionFactories replaces the whole set.
void SettingsView::setQuickAccessSectionFactory(std::function<QWidget*()> factory)
{
    sectionFactories().quickAccess = std::move(factory);
}

void SettingsView::setSoftwareUpdateSectionFactory(std::function<QWidget*()> factory)
{
    sectionFactories().softwareUpdate = std::move(factory);
}

QStringList SettingsView::sectionTitles()
{
    // Same titles and same order as the sections the constructor adds. They are also the keys of
    // m_sections, so a title changed here must change in its build method too.
    return {QStringLiteral("外观"),           QStringLiteral("快速取用"), QStringLiteral("锁定与隐私"),
            QStringLiteral("加密备份与恢复"), QStringLiteral("迁移"),     QStringLiteral("设备间同步"),
            QStringLiteral("软件更新"),       QStringLiteral("关于")};
}

// Builds all sections first, then connects the model and finally calls refresh, which uses the
// controls without null checks. A refresh before the last section exists would touch controls that
// are not there yet.
SettingsView::SettingsView(AppModel& model, bool embedded, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_embedded(embedded)
    , m_chooser(SettingsFileDialogs::system())
{
    setObjectName(QStringLiteral("settingsView"));
    setMinimumSize(600, 520);
    // Read before the sections are built, because the theme picker selects its first entry from
    // this member.
    m_appearance = m_model.preferences().stringValue(kAppearanceKey).value_or(QStringLiteral("system"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Title and the confirmation action.
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("settingsBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(24, 14, 18, 8);
    auto* title = new ToneLabel(QStringLiteral("设置与备份"), Typography::system(20, QFont::DemiBold),
                                [] { return Palette::primaryLabel(); });
    title->setObjectName(QStringLiteral("settingsTitle"));
    barLayout->addWidget(title);
    barLayout->addStretch(1);
    m_done = new QPushButton(QStringLiteral("完成"));
    m_done->setObjectName(QStringLiteral("settingsDone"));
    m_done->setAutoDefault(false);
    m_done->setMinimumWidth(72);
    barLayout->addWidget(m_done);
    outer->addWidget(bar);

    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("settingsForm"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(24, 8, 24, 28);
    column->setSpacing(18);
    column->addWidget(buildAppearanceSection());
    // An unset factory is passed on as it is; buildHostedSection copes with it.
    column->addWidget(buildHostedSection(QStringLiteral("快速取用"), sectionFactories().quickAccess,
                                         QStringLiteral("quickAccessSection")));
    column->addWidget(buildLockSection());
    column->addWidget(buildBackupSection());
    column->addWidget(buildMigrationSection());
    column->addWidget(buildSyncSection());
    column->addWidget(buildHostedSection(QStringLiteral("软件更新"), sectionFactories().softwareUpdate,
                                         QStringLiteral("updateSection")));
    column->addWidget(buildAboutSection());
    column->addStretch(1);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("settingsScroll"));
    SheetParts::prepareScrollArea(m_scroll, [] { return Palette::windowBackground(); });
    m_scroll->setWidget(form);
    outer->addWidget(m_scroll, 1);
    SheetParts::paintBackground(this, [] { return Palette::windowBackground(); });

    connect(m_done, &QPushButton::clicked, this, &SettingsView::close);
    // Both signals must have the same signature, since the loop variable has a single type.
    for (auto signal : {&AppModel::busyChanged, &AppModel::biometricEnabledChanged}) {
        connect(&m_model, signal, this, &SettingsView::refresh);
    }
    connect(&Appearance::instance(), &Appearance::changed, this, &SettingsView::refresh);
    refresh();
}

SettingsView::~SettingsView()
{
    dropBackupBytes();
    // The alert and the sheets are children of the window, not of this view. When the view is
    // embedded, the window can outlive it, so they are deleted here instead of staying behind with
    // no view to serve.
    if (m_alert) delete m_alert.data();
    for (QWidget* sheet :
         std::initializer_list<QWidget*>{m_restoreSheet, m_migrationSheet, m_previewSheet, m_privacySheet}) {
        if (sheet) delete sheet;
    }
}

// Registers the section under its title, so a second section with the same title would replace the
// first in section().
QWidget* SettingsView::addSection(const QString& title, QWidget* card, const QString& id)
{
    QWidget* section = SheetParts::formSection(title, card);
    section->setObjectName(id);
    section->setAccessibleName(title);
    m_sections.insert(title, section);
    return section;
}

// Returns null for a title that was never added.
QWidget* SettingsView::section(const QString& title) const
{
    return m_sections.value(title);
}

QWidget* SettingsView::buildAppearanceSection()
{
    m_appearancePicker = new FormComboBox;
    m_appearancePicker->setObjectName(QStringLiteral("appearancePicker"));
    m_appearancePicker->setAccessibleName(QStringLiteral("主题"));
    m_appearancePicker->addItem(QStringLiteral("跟随系统"), QStringLiteral("system"));
    m_appearancePicker->addItem(QStringLiteral("浅色 · 雾紫"), QStringLiteral("light"));
    m_appearancePicker->addItem(QStringLiteral("深色 · 夜屿"), QStringLiteral("dark"));
    m_appearancePicker->setMinimumWidth(160);
    // A stored value that matches no entry gives -1 and falls back to the first entry, which
    // follows the system.
    const int index = m_appearancePicker->findData(m_appearance);
    m_appearancePicker->setCurrentIndex(index < 0 ? 0 : index);
    // activated fires only for a choice made by the user. The setCurrentIndex calls here and in
    // refresh therefore never write the preference.
    connect(m_appearancePicker, &QComboBox::activated, this,
            [this](int i) { setAppearance(m_appearancePicker->itemData(i).toString()); });
    auto* rows = new QVBoxLayout;
    rows->addWidget(labelledRow(QStringLiteral("主题"), m_appearancePicker));
    return addSection(QStringLiteral("外观"), cardWith(rows), QStringLiteral("appearanceSection"));
}

QWidget* SettingsView::buildHostedSection(const QString& title, const std::function<QWidget*()>& factory,
                                          const QString& id)
{
    auto* rows = new QVBoxLayout;
    // Both an unset factory and one that returns null lead to the section with a header only.
    QWidget* content = factory ? factory() : nullptr;
    if (content) {
        rows->addWidget(content);
        return addSection(title, cardWith(rows), id);
    }
    // Nothing to show yet: the header keeps the section's place.
    auto* empty = new QWidget;
    empty->setLayout(rows);
    rows->setContentsMargins(0, 0, 0, 0);
    QWidget* section = addSection(title, empty, id);
    return section;
}

QWidget* SettingsView::buildLockSection()
{
    auto* rows = new QVBoxLayout;
    rows->setSpacing(10);
    // This value and the one in the next row are fixed texts; the view neither reads nor changes
    // the times themselves.
    rows->addWidget(labelledRow(QStringLiteral("闲置自动锁定"), valueText(QStringLiteral("5 分钟"))));
    rows->addWidget(labelledRow(QStringLiteral("复制后清除"), valueText(QStringLiteral("30 秒"))));
    m_biometricSwitch = new SettingsSwitch;
    m_biometricSwitch->setObjectName(QStringLiteral("biometricUnlock"));
    // The title is filled in on the next line from the name the platform gives its biometry, and
    // the switch takes the same text as its accessible name.
    rows->addWidget(labelledRow(QString(), m_biometricSwitch, &m_biometricLabel));
    m_biometricLabel->setText(QStringLiteral("使用") + m_model.biometrics().biometryName() + QStringLiteral("解锁"));
    m_biometricSwitch->setAccessibleName(m_biometricLabel->text());
    m_biometricWaiting = caption(QStringLiteral("请在指纹识别器上验证身份…"));
    m_biometricWaiting->setObjectName(QStringLiteral("biometricWaiting"));
    m_biometricWaiting->hide();
    rows->addWidget(m_biometricWaiting);
    m_biometricUnavailable = caption(QString());
    m_biometricUnavailable->setObjectName(QStringLiteral("biometricUnavailable"));
    // Asked once while building; refresh does not touch this line.
    if (const auto reason = m_model.biometrics().unavailableReason())
        m_biometricUnavailable->setText(*reason);
    else
        m_biometricUnavailable->hide();
    rows->addWidget(m_biometricUnavailable);
    rows->addWidget(caption(QStringLiteral(
        "指纹仅由系统验证；设备解锁凭据只保存在本机。更改已录入的生物信息后，需要使用主密码并重新开启。")));
    connect(m_biometricSwitch, &SettingsSwitch::toggleRequested, this, &SettingsView::biometricToggleSet);
    return addSection(QStringLiteral("锁定与隐私"), cardWith(rows), QStringLiteral("lockSection"));
}

QWidget* SettingsView::buildBackupSection()
{
    auto* rows = new QVBoxLayout;
    rows->setSpacing(10);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_exportButton = borderedButton(QStringLiteral("导出独立加密备份"), QStringLiteral("square.and.arrow.up"),
                                    QStringLiteral("exportEncryptedBackup"));
    m_restoreButton = borderedButton(QStringLiteral("从加密备份恢复"), QStringLiteral("arrow.uturn.backward"),
                                     QStringLiteral("restoreEncryptedBackup"));
    buttons->addWidget(m_exportButton);
    buttons->addWidget(m_restoreButton);
    buttons->addStretch(1);
    rows->addLayout(buttons);
    rows->addWidget(
        caption(QStringLiteral("导出独立加密备份，便于在设备丢失或更换时恢复。恢复时需要备份的主密码。"), false));
    connect(m_exportButton, &QPushButton::clicked, this, &SettingsView::exportBackup);
    connect(m_restoreButton, &QPushButton::clicked, this, &SettingsView::chooseBackupFile);
    QWidget* card = cardWith(rows);
    card->setObjectName(QStringLiteral("compactBackupSection"));
    return addSection(QStringLiteral("加密备份与恢复"), card, QStringLiteral("backupSection"));
}

QWidget* SettingsView::buildMigrationSection()
{
    auto* rows = new QVBoxLayout;
    rows->setSpacing(10);
    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    line->addWidget(
        new ToneLabel(QStringLiteral("导入来源"), Typography::system(13), [] { return Palette::primaryLabel(); }));
    m_migrationPicker = new FormComboBox;
    m_migrationPicker->setObjectName(QStringLiteral("migrationSource"));
    m_migrationPicker->setAccessibleName(QStringLiteral("导入来源"));
    // Each entry carries the raw value of its source as item data, which is what findData and
    // fromRawValue work with, so the visible text can change freely.
    for (MigrationSource source : MigrationSources::allCases()) {
        m_migrationPicker->addItem(MigrationSources::title(source) + QStringLiteral(" · ") +
                                       MigrationSources::formatName(source),
                                   MigrationSources::rawValue(source));
    }
    line->addWidget(m_migrationPicker);
    // Created without an object name, because the name depends on the chosen source.
    m_importButton = borderedButton(QStringLiteral("导入…"), QStringLiteral("square.and.arrow.down"), QString());
    line->addWidget(m_importButton);
    line->addStretch(1);
    rows->addLayout(line);

    m_parsingRow = new QWidget;
    m_parsingRow->setObjectName(QStringLiteral("importParsing"));
    auto* parsingLayout = new QHBoxLayout(m_parsingRow);
    parsingLayout->setContentsMargins(0, 0, 0, 0);
    parsingLayout->setSpacing(8);
    m_parsingSpinner = new ProgressSpinner(16);
    parsingLayout->addWidget(m_parsingSpinner);
    parsingLayout->addWidget(new ToneLabel(QStringLiteral("正在读取导入文件…"), Typography::callout(),
                                           [] { return Palette::secondaryLabel(); }));
    parsingLayout->addStretch(1);
    m_parsingRow->hide();
    rows->addWidget(m_parsingRow);

    rows->addWidget(
        caption(QStringLiteral("支持 Bitwarden JSON，以及 1Password、苹果“密码”和 Chrome 的 "
                               "CSV。先预览再导入，重复项目不覆盖。含验证码密钥、"
                               "额外字段或已归档的项目会跳过；附件与通行密钥不迁移。明文文件请在核对后安全删除。"),
                false));
    // A raw value that maps to no source is ignored and the current source stays.
    connect(m_migrationPicker, &QComboBox::activated, this, [this](int i) {
        if (auto source = MigrationSources::fromRawValue(m_migrationPicker->itemData(i).toString()))
            setMigrationSource(*source);
    });
    connect(m_importButton, &QPushButton::clicked, this, [this] { setMigrationSheetShown(true); });
    QWidget* card = cardWith(rows);
    card->setObjectName(QStringLiteral("compactMigrationSection"));
    // Needs the picker and the import button to exist: it selects the entry of the initial source
    // and names the button after it.
    setMigrationSource(m_migrationSource);
    return addSection(QStringLiteral("迁移"), card, QStringLiteral("migrationSection"));
}

QWidget* SettingsView::buildSyncSection()
{
    auto* rows = new QVBoxLayout;
    // A null controller means this vault has no sync, and the section then holds a single
    // explanatory line.
    if (VaultSyncController* sync = VaultSyncController::of(m_model)) {
        rows->addWidget(new CloudSyncSettings(*sync));
        return addSection(QStringLiteral("设备间同步"), cardWith(rows), QStringLiteral("syncSection"));
    }
    rows->addWidget(caption(QStringLiteral("此密码库不使用设备间同步。")));
    return addSection(QStringLiteral("设备间同步"), cardWith(rows), QStringLiteral("syncSection"));
}

QWidget* SettingsView::buildAboutSection()
{
    auto* rows = new QVBoxLayout;
    rows->setSpacing(10);
    // The fixed text stands in when the info dictionary has no version entry.
    const QString version = InfoDictionary::main()
                                .text(QString::fromLatin1(InfoDictionary::shortVersionKey))
                                .value_or(QStringLiteral("1.1.0"));
    m_version = valueText(version);
    m_version->setObjectName(QStringLiteral("aboutVersion"));
    rows->addWidget(labelledRow(QStringLiteral("Orvessa"), m_version));

    m_privacyButton =
        borderedButton(QStringLiteral("隐私政策"), QStringLiteral("hand.raised"), QStringLiteral("privacyPolicy"));
    rows->addWidget(m_privacyButton, 0, Qt::AlignLeft);
    connect(m_privacyButton, &QPushButton::clicked, this, &SettingsView::showPrivacyPolicy);

    auto* feedback = new QWidget;
    feedback->setObjectName(QStringLiteral("feedbackBlock"));
    auto* block = new QVBoxLayout(feedback);
    block->setContentsMargins(0, 4, 0, 4);
    block->setSpacing(10);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    // Left empty here; refresh finds the label by its object name and draws the pixmap.
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("feedbackIcon"));
    heading->addWidget(icon);
    heading->addWidget(new ToneLabel(QStringLiteral("意见反馈"), Typography::system(13, QFont::Medium),
                                     [] { return Palette::primaryLabel(); }));
    heading->addStretch(1);
    block->addLayout(heading);
    block->addWidget(caption(QStringLiteral("如有问题或建议，欢迎发送邮件至以下邮箱，也可在邮件中附上相关截图。")));
    m_feedbackAddress = new SelectableText;
    m_feedbackAddress->setObjectName(QStringLiteral("feedbackEmail"));
    m_feedbackAddress->setText(FeedbackAddress::value());
    m_feedbackAddress->setColorSource([] { return Palette::accent(); });
    m_copyFeedback =
        borderedButton(QStringLiteral("复制邮箱"), QStringLiteral("doc.on.doc"), QStringLiteral("copyFeedbackEmail"));
    // A plain QBoxLayout, because layoutFeedback switches its direction between one line and
    // stacked.
    m_feedbackRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_feedbackRow->setSpacing(12);
    m_feedbackRow->addWidget(m_feedbackAddress, 1);
    m_feedbackRow->addWidget(m_copyFeedback, 0, Qt::AlignLeft);
    block->addLayout(m_feedbackRow);
    connect(m_copyFeedback, &QPushButton::clicked, this, &SettingsView::copyFeedbackAddress);
    rows->addWidget(feedback);
    rows->addWidget(caption(QStringLiteral("主密码不会上传，资料加密保存。请记住主密码并定期导出独立加密备份。")));
    return addSection(QStringLiteral("关于"), cardWith(rows), QStringLiteral("aboutSection"));
}

// Brings the controls in line with the model and the members. It only reads state, apart from the
// widgets it sets, so it can be called after any change and as often as needed.
void SettingsView::refresh()
{
    const bool busy = m_model.busy();
    // The switch takes its position from the model, so after a failed or cancelled attempt it
    // shows what is really in force.
    m_biometricSwitch->setOn(m_model.biometricEnabled());
    m_biometricSwitch->setEnabled(!busy);
    // The model is also busy during other work, such as a restore. The second flag limits the hint
    // to an attempt to turn biometrics on.
    m_biometricWaiting->setVisible(busy && m_enablingBiometrics);
    m_exportButton->setEnabled(!busy && !m_parsing);
    m_restoreButton->setEnabled(!busy && !m_parsing);
    m_importButton->setEnabled(!busy && !m_parsing);
    m_migrationPicker->setEnabled(!m_parsing); // a running read keeps the source it started with
    m_parsingRow->setVisible(m_parsing);
    const int index = m_appearancePicker->findData(m_appearance);
    m_appearancePicker->setCurrentIndex(index < 0 ? 0 : index);
    // Icons are pixmaps: they are drawn again in the colours of the current appearance.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        const QString symbol = button->property("settingsSymbol").toString();
        if (!symbol.isEmpty()) button->setIcon(SettingsSymbols::icon(symbol, Palette::primaryLabel(), 16));
    }
    if (auto* icon = findChild<QLabel*>(QStringLiteral("feedbackIcon"))) {
        icon->setPixmap(
            SettingsSymbols::icon(QStringLiteral("bubble.left.and.text.bubble.right"), Palette::accent(), 18)
                .pixmap(18, 18));
    }
}

bool SettingsView::feedbackStacked() const
{
    return m_feedbackRow->direction() == QBoxLayout::TopToBottom;
}

void SettingsView::layoutFeedback()
{
    // One line when the address, 12 points and the button fit beside each other; stacked otherwise.
    QWidget* block = m_feedbackAddress->parentWidget();
    if (!block) return;
    const int available = block->width();
    // Example: a text 180 wide counts as 196; with 12 for the gap and a button of 90, 298 are
    // needed. A block of 300 keeps one line, one of 290 stacks.
    const int address = QFontMetrics(m_feedbackAddress->font()).horizontalAdvance(m_feedbackAddress->text()) + 16;
    const int needed = address + 12 + m_copyFeedback->sizeHint().width();
    // A width of 0 means nothing has been laid out yet, and the row stays on one line.
    const bool stacked = available > 0 && needed > available;
    m_feedbackRow->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void SettingsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Put off to the next turn of the event loop, because the nested layouts may not have given
    // the feedback block its new width yet. With this as context, the call is dropped if the view
    // is destroyed first.
    QTimer::singleShot(0, this, &SettingsView::layoutFeedback);
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, &SettingsView::layoutFeedback);
    // Present what the state holds when the form appears.
    if (m_localError) presentAlert();
}

// ---- the form's own sections ----

void SettingsView::close()
{
    // This method hides QWidget::close, so the button connected in the constructor lands here. A
    // dismiss function set from outside takes precedence over closing the window.
    if (m_dismissWindow)
        m_dismissWindow();
    else if (window())
        window()->close();
}

// The member is set before the mode, since a change of appearance calls refresh, which selects the
// picker entry from the member. The preference makes the choice last until the next view is built.
void SettingsView::setAppearance(const QString& value)
{
    m_appearance = value;
    m_model.preferences().setString(kAppearanceKey, value);
    Appearance::instance().setMode(value);
    refresh();
}

// Turning off takes effect at once. Turning on needs the system's verification and continues in
// enableBiometrics.
void SettingsView::biometricToggleSet(bool on)
{
    if (!on) {
        m_model.disableBiometricUnlock();
        refresh();
        return;
    }
    if (m_model.busy()) return;
    // A QCoro task starts running when it is called and goes on after its Task object is gone, so
    // dropping the object does not cancel it.
    QCoro::Task<> task = enableBiometrics();
    Q_UNUSED(task);
}

// Waits for the model to turn biometric unlock on, then moves any error from the model to the
// alert.
QCoro::Task<> SettingsView::enableBiometrics()
{
    QPointer<SettingsView> self(this);
    AppModel& model = m_model;
    // Set before the call below, which runs up to its first suspension at once and can make the
    // model busy on the way; the refresh that follows then already shows the hint.
    m_enablingBiometrics = true;
    QCoro::Task<> enabling = model.enableBiometricUnlock();
    refresh();
    co_await enabling;
    if (self) {
        self->m_enablingBiometrics = false;
        self->refresh();
    }
    // Reached even when the view is gone: the error is then cleared from the model without being
    // shown.
    const std::optional<QString> message = model.error();
    if (!message) co_return;
    model.setError(std::nullopt);
    if (self) self->setLocalError(message);
}

void SettingsView::copyFeedbackAddress()
{
    m_model.copy(FeedbackAddress::value(), QStringLiteral("反馈邮箱"));
}

void SettingsView::showPrivacyPolicy()
{
    // The sheet is created at the first request and reused; its finished signal clears the flag
    // whichever way it is closed.
    m_showPrivacyPolicy = true;
    if (!m_privacySheet) {
        m_privacySheet = new PrivacyPolicyView(window());
        connect(m_privacySheet, &QDialog::finished, this, [this] { m_showPrivacyPolicy = false; });
    }
    m_privacySheet->open();
}

// ---- the alert ----

void SettingsView::setLocalError(const std::optional<QString>& message)
{
    // An empty message withdraws the error and hides an open alert. The signal goes out before the
    // alert is shown or hidden.
    m_localError = message;
    emit localErrorChanged();
    if (m_localError)
        presentAlert();
    else if (m_alert && m_alert->isVisible())
        m_alert->hide();
}

void SettingsView::presentAlert()
{
    // While the view is hidden, the error just stays in m_localError, and showEvent calls this
    // again once the form appears.
    if (!m_localError || !isVisible()) return;
    if (!m_alert) {
        m_alert = new QMessageBox(window());
        m_alert->setObjectName(QStringLiteral("settingsErrorAlert"));
        m_alert->setIcon(QMessageBox::Warning);
        m_alert->setWindowTitle(QStringLiteral("操作未完成"));
        m_alert->setTextFormat(Qt::PlainText);
        AlertText::setMinimumTextWidth(m_alert, 280);
        m_alert->setText(QStringLiteral("操作未完成"));
        QPushButton* ok = m_alert->addButton(QStringLiteral("知道了"), QMessageBox::AcceptRole);
        ok->setObjectName(QStringLiteral("settingsErrorDismiss"));
        m_alert->setDefaultButton(ok);
        m_alert->setWindowModality(Qt::WindowModal);
        // Dismissing the alert clears the error, so the next showEvent does not bring it up again.
        connect(m_alert, &QMessageBox::finished, this, [this] {
            m_localError.reset();
            emit localErrorChanged();
        });
    }
    // Set on every call, so a second error while the alert is open replaces the text in place
    // instead of opening another alert.
    AlertText::setInformative(m_alert, *m_localError);
    if (!m_alert->isVisible()) m_alert->open();
}

// ---- backup ----

QString SettingsView::exportFileName() const
{
    // The date in the name comes from the model's clock, not directly from the system time.
    return EncryptedBackup::defaultFileName(dateTimeFromTimestamp(m_model.clock().now()));
}

// Reads the vault file before asking for a destination. A read error thus shows up before the
// dialog, and the backup holds the vault as it was when the button was pressed, even if it changes
// while the dialog is open.
void SettingsView::exportBackup()
{
    if (m_model.busy()) return;
    QByteArray bytes;
    try {
        bytes = m_model.disk().read();
    } catch (const FileSystemError& e) {
        // The specific errors bring their own text. The last handler has none to show and reports
        // a general input/output error instead.
        setLocalError(e.description());
        return;
    } catch (const VaultError& e) {
        setLocalError(e.message());
        return;
    } catch (const std::exception&) {
        setLocalError(SafeFile::describe(QStringLiteral("读取文件"), EIO));
        return;
    }
    FileRequest request;
    request.mode = FileRequest::save;
    request.title = QStringLiteral("导出独立加密备份");
    request.defaultName = exportFileName();
    request.nameFilters = {QStringLiteral("Orvessa 加密备份 (*.orvessavault)"), QStringLiteral("所有文件 (*)")};
    QPointer<SettingsView> self(this);
    // The answer can come after the view is gone, so the callback holds a guarded pointer and
    // carries the bytes itself.
    m_chooser(window(), request, [self, bytes](FileChoice choice) {
        if (self) self->exportFinished(choice, bytes);
    });
}

void SettingsView::exportFinished(const FileChoice& choice, const QByteArray& bytes)
{
    // Three outcomes: an error from the dialog goes to the alert, no path means cancelled and
    // stays silent, and a path is written to. Only a completed write leads to the notice.
    if (choice.error) {
        setLocalError(choice.error);
        return;
    }
    if (!choice.path) return; // cancelled
    try {
        EncryptedBackup::write(*choice.path, bytes);
    } catch (const FileSystemError& e) {
        setLocalError(e.description());
        return;
    } catch (const std::exception&) {
        setLocalError(SafeFile::describe(QStringLiteral("写入文件"), EIO));
        return;
    }
    m_model.showNotice(QStringLiteral("独立加密备份已导出"));
}

void SettingsView::chooseBackupFile()
{
    if (m_model.busy()) return;
    // Makes importFileChosen treat the file as a backup; migrationSheetDismissed sets it to false
    // for the other route.
    m_importingBackup = true;
    FileRequest request;
    request.title = QStringLiteral("选择加密备份");
    request.nameFilters = {QStringLiteral("Orvessa 加密备份 (*.orvessavault)"), QStringLiteral("所有文件 (*)")};
    QPointer<SettingsView> self(this);
    m_chooser(window(), request, [self](FileChoice choice) {
        if (self) self->importFileChosen(choice);
    });
}

// Common end of both file choosers. A migration file goes to loadImportFile; a backup is read and
// checked here, and the password sheet opens only if it passes.
void SettingsView::importFileChosen(const FileChoice& choice)
{
    if (choice.error) {
        setLocalError(choice.error);
        return;
    }
    if (!choice.path) return; // cancelled
    if (!m_importingBackup) {
        QCoro::Task<> task = loadImportFile(*choice.path);
        Q_UNUSED(task);
        return;
    }
    QByteArray bytes;
    try {
        // Only a regular file up to the largest envelope can be a backup; a pipe or a device is never waited on.
        bytes = SafeFile::readRegularFile(*choice.path, VaultCrypto::maximumEnvelopeBytes, true);
        // The decoded result is not kept. The call is there to throw on a malformed envelope, so
        // that a wrong file is refused before a password is asked for.
        VaultCrypto::decodeEnvelope(bytes);
    } catch (const FileSystemError& e) {
        // For codes that mean the path cannot be a vault file, the user reads that the format is
        // invalid rather than a file system message.
        setLocalError(SafeFile::isNotAVaultFile(e.code()) ? VaultError::messageFor(VaultError::invalidFormat)
                                                          : e.description());
        return;
    } catch (const VaultError& e) {
        setLocalError(e.message());
        return;
    } catch (const std::exception&) {
        setLocalError(VaultError::messageFor(VaultError::invalidFormat));
        return;
    }
    // Wipes the bytes of an earlier choice before the new ones take their place.
    dropBackupBytes();
    m_backupBytes = bytes;
    m_restoreError.reset();
    m_showRestore = true;
    presentRestoreSheet();
}

// The sheet is kept between uses, so the password and the error of the last attempt are reset
// before it opens again.
void SettingsView::presentRestoreSheet()
{
    if (!m_restoreSheet) {
        m_restoreSheet = new BackupRestoreSheet(m_model, window());
        connect(m_restoreSheet, &BackupRestoreSheet::confirmRequested, this, [this] {
            QCoro::Task<> task = restoreTask();
            Q_UNUSED(task);
        });
        connect(m_restoreSheet, &BackupRestoreSheet::cancelRequested, this, &SettingsView::cancelRestore);
    }
    m_restoreSheet->clearPassword();
    m_restoreSheet->setError(m_restoreError);
    m_restoreSheet->open();
    m_restoreSheet->passwordField()->setFocus();
}

// Restores the chosen backup into the open vault with the password from the sheet. Success closes
// the sheet and drops the bytes; failure keeps both, so another password can be tried without
// choosing the file again.
QCoro::Task<> SettingsView::restoreTask()
{
    QPointer<SettingsView> self(this);
    AppModel& model = m_model;
    // Takes the error out of the model, so it appears in the sheet only, and supplies a general
    // text when the model has none.
    auto takeError = [&model] {
        const QString message = model.error().value_or(QStringLiteral("恢复未完成，请重试。"));
        model.setError(std::nullopt);
        return message;
    };
    if (!m_backupBytes) {
        m_restoreError = takeError();
        if (m_restoreSheet) m_restoreSheet->showFailure(m_restoreError);
        co_return;
    }
    // Held by this coroutine, since cancelRestore can drop m_backupBytes during the wait.
    const QByteArray bytes = *m_backupBytes;
    QString password = m_restoreSheet ? m_restoreSheet->password() : QString();
    QCoro::Task<bool> restoring = model.restoreBackupIntoOpenVault(bytes, password);
    // The local password is wiped as soon as the call has returned its task, not after the whole
    // restore.
    VaultText::wipe(password);
    const bool restored = co_await restoring;
    // With the view gone, no sheet can show the error, so it is cleared from the model.
    if (!self) {
        if (!restored) model.setError(std::nullopt);
        co_return;
    }
    if (restored) {
        self->m_showRestore = false;
        self->dropBackupBytes();
        if (self->m_restoreSheet) {
            self->m_restoreSheet->hide();
            self->m_restoreSheet->clearPassword();
        }
    } else {
        self->m_restoreError = takeError();
        if (self->m_restoreSheet) self->m_restoreSheet->showFailure(self->m_restoreError);
    }
}

// Forgets the backup as well as the password, so a new attempt starts with choosing a file.
void SettingsView::cancelRestore()
{
    m_showRestore = false;
    dropBackupBytes();
    if (m_restoreSheet) {
        m_restoreSheet->clearPassword();
        if (m_restoreSheet->isVisible()) m_restoreSheet->hide();
    }
}

void SettingsView::dropBackupBytes()
{
    // Wiped first, because after the reset the bytes can no longer be reached. Without a stored
    // backup the method does nothing, so calling it again from the destructor is harmless.
    if (m_backupBytes) VaultText::wipe(*m_backupBytes);
    m_backupBytes.reset();
}

// ---- migration ----

void SettingsView::setMigrationSource(MigrationSource source)
{
    // Keeps the member, the picker, the name of the import button and an existing sheet on the
    // same source, whichever of them the change came from.
    m_migrationSource = source;
    const int index = m_migrationPicker->findData(MigrationSources::rawValue(source));
    if (index >= 0) m_migrationPicker->setCurrentIndex(index);
    m_importButton->setObjectName(QStringLiteral("import-") + MigrationSources::rawValue(source));
    if (m_migrationSheet) m_migrationSheet->setSource(source);
}

// Opens or closes the sheet that introduces an import. The requested state is recorded first and
// taken back if the sheet may not open.
void SettingsView::setMigrationSheetShown(bool shown)
{
    m_showMigration = shown;
    if (shown) {
        // No new import starts while the model works or another file is still being read.
        if (m_model.busy() || m_parsing) {
            m_showMigration = false;
            return;
        }
        if (!m_migrationSheet) {
            m_migrationSheet = new MigrationSheet(window());
            connect(m_migrationSheet, &MigrationSheet::chooseRequested, this, &SettingsView::chooseMigrationFile);
            // Runs for each way the sheet closes; m_openMigrationFile tells
            // migrationSheetDismissed whether a file was asked for.
            connect(m_migrationSheet, &QDialog::finished, this, [this] {
                m_showMigration = false;
                migrationSheetDismissed();
            });
        }
        m_migrationSheet->setSource(m_migrationSource);
        m_migrationSheet->open();
    } else if (m_migrationSheet && m_migrationSheet->isVisible()) {
        // reject emits finished, and the handler above clears the flag. As no file was asked for,
        // no chooser follows.
        m_migrationSheet->reject();
    }
}

void SettingsView::chooseMigrationFile()
{
    // Must be set before accept, which emits finished at once and so runs migrationSheetDismissed
    // within this call.
    m_openMigrationFile = true;
    if (m_migrationSheet && m_migrationSheet->isVisible())
        m_migrationSheet->accept();
    else
        migrationSheetDismissed();
}

void SettingsView::migrationSheetDismissed()
{
    // Closing the sheet without asking for a file ends here. Clearing the flag next makes each
    // request open one chooser only.
    if (!m_openMigrationFile) return;
    m_openMigrationFile = false;
    m_importingBackup = false;
    const MigrationSource source = m_migrationSource;
    FileRequest request;
    request.title = QStringLiteral("选择") + MigrationSources::title(source) + QStringLiteral("导出文件");
    // Bitwarden exports are offered as JSON and the other sources as CSV. Both letter cases are
    // listed for file dialogs that match names case-sensitively.
    request.nameFilters = {source == MigrationSource::bitwarden ? QStringLiteral("JSON 文件 (*.json *.JSON)")
                                                                : QStringLiteral("CSV 文件 (*.csv *.CSV)")};
    QPointer<SettingsView> self(this);
    // After the sheet has gone: the chooser never runs together with it.
    QTimer::singleShot(0, this, [self, request] {
        if (!self) return;
        self->m_chooser(self->window(), request, [self](FileChoice choice) {
            if (self) self->importFileChosen(choice);
        });
    });
}

void SettingsView::setParsing(bool parsing)
{
    // Skipping an unchanged value means parsingChanged stands for a real change. The controls are
    // refreshed before the signal, so listeners find them up to date.
    if (m_parsing == parsing) return;
    m_parsing = parsing;
    refresh();
    emit parsingChanged();
}

// Reads and parses the chosen file on a worker thread and shows the result as a preview. The path
// is taken by value, because the caller's FileChoice may be gone when the coroutine resumes.
QCoro::Task<> SettingsView::loadImportFile(QString path)
{
    if (m_parsing) co_return;
    QPointer<SettingsView> self(this);
    AppModel& model = m_model;
    // Session, source and items are recorded at the start, so the worker uses its own copies and
    // later changes in the model or the picker do not reach it.
    const int generation = model.sessionGeneration();
    const MigrationSource source = m_migrationSource;
    const QList<VaultItem> existing = model.content().items;
    setParsing(true);
    // A large export takes a while to read: the window stays responsive meanwhile.
    auto work = [path, source, existing] { return ImportFileLoader::load(path, source, existing); };
    QFuture<ImportLoad> loading = QtConcurrent::run(std::move(work));
    co_await loading;
    if (!self) co_return;
    ImportLoad result = loading.takeResult();
    // Comes before the session check, so the controls are released even when the result is thrown
    // away.
    self->setParsing(false);
    // If the vault was locked or the session changed during the read, the preview compares against
    // items of another session and is dropped without a message.
    if (generation != model.sessionGeneration() || !model.unlocked()) co_return;
    if (result.error) {
        self->setLocalError(result.error);
        co_return;
    }
    self->m_preview = std::move(result.preview);
    // The source recorded at the start, so the preview is labelled with the one the file was read
    // as.
    self->m_previewSource = source;
    self->m_previewError.reset();
    self->m_showPreview = true;
    self->presentPreviewSheet();
}

void SettingsView::presentPreviewSheet()
{
    // Callers need not check: without a preview no sheet is created or opened.
    if (!m_preview) return;
    if (!m_previewSheet) {
        m_previewSheet = new ImportPreviewSheet(window());
        connect(m_previewSheet, &ImportPreviewSheet::confirmRequested, this, &SettingsView::confirmImport);
        connect(m_previewSheet, &ImportPreviewSheet::cancelRequested, this, &SettingsView::cancelPreview);
    }
    m_previewSheet->setPreview(m_previewSource, *m_preview);
    m_previewSheet->setError(m_previewError);
    m_previewSheet->open();
}

void SettingsView::confirmImport()
{
    // A second confirmation during a running import is ignored. The check for a preview also
    // covers importTask, which dereferences it at once.
    if (!m_preview || m_importing) return;
    QCoro::Task<> task = importTask();
    Q_UNUSED(task);
}

QCoro::Task<> SettingsView::importTask()
{
    // A copy in the coroutine, because cancelPreview can reset m_preview while the import still
    // uses it.
    const ImportPreview shown = *m_preview;
    QPointer<SettingsView> self(this);
    QPointer<AppModel> model(&m_model);
    // The model may already hold an unrelated error. Comparing with this value afterwards shows
    // whether the import added one.
    const std::optional<QString> before = m_model.error();
    m_importing = true;
    if (m_previewSheet) m_previewSheet->setImporting(true);
    QCoro::Task<bool> importing = m_model.importItemsInBackground(shown);
    const bool imported = co_await importing;
    // Either object can be destroyed during the wait. The lines below use members directly, which
    // is valid only past this check.
    if (!self || !model) co_return;
    m_importing = false;
    if (m_previewSheet) m_previewSheet->setImporting(false);
    if (imported) {
        m_preview.reset();
        m_showPreview = false;
        if (m_previewSheet && m_previewSheet->isVisible()) m_previewSheet->hide();
        co_return;
    }
    // Refused as busy leaves no message of its own.
    m_previewError = model->error() != before ? model->error() : std::nullopt;
    // Puts the earlier error back, so the new one appears in the sheet only. Example: none before
    // and "X" after shows "X" here and leaves the model with none.
    if (model->error() != before) model->setError(before);
    if (m_previewSheet) m_previewSheet->setError(m_previewError);
}

// Discards the preview. An import already running works on its own copy and is not stopped by
// this.
void SettingsView::cancelPreview()
{
    m_preview.reset();
    m_showPreview = false;
    if (m_previewSheet && m_previewSheet->isVisible()) m_previewSheet->hide();
}
