/*
 * Puts a sync controller on screen. The settings section and the create-screen entry turn clicks
 * into controller calls and redraw themselves from its change signals. Each creates a presenter
 * that watches the same controller and chooses what appears over the host's window: the password
 * sheet while a password is needed, otherwise an alert if there is an error. The sheet hands its
 * password to the controller and closes on success, and the presenter ends the request whenever
 * the sheet finishes. Sheet and alert are created on first use and then reused.
 */
#include "app/CloudSyncViews.h"

#include "app/AlertText.h"
#include "app/Palette.h"
#include "app/ParagraphLabel.h"
#include "app/ProgressSpinner.h"
#include "app/SecretTextField.h"
#include "app/Symbols.h"
#include "app/Typography.h"
#include "sync/VaultSyncController.h"
#include "vault/Clock.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Changes one role in a copy of the label's palette and keeps the rest. The colour is a fixed
// value from then on, so callers set it again on a palette change.
void setColor(QLabel* label, const QColor& color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

QLabel* plain(const QString& text, const QFont& font)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// The icon is rendered in the accent colour of the moment. The symbol's name is kept as a property
// so that refreshSymbol() can render it again.
QPushButton* symbolButton(const QString& symbol, const QString& text)
{
    auto* button = new QPushButton(text);
    button->setAutoDefault(false);
    button->setIcon(Symbols::icon(symbol, Palette::accent(), 14));
    button->setProperty("symbol", symbol);
    return button;
}

void refreshSymbol(QPushButton* button)
{
    const QString symbol = button->property("symbol").toString();
    if (!symbol.isEmpty()) button->setIcon(Symbols::icon(symbol, Palette::accent(), 14));
}

// The sheet contains literal colours, so it has to be built again and set again whenever the
// appearance changes.
QString prominentStyle()
{
    const QString text = Appearance::instance().isDark() ? QStringLiteral("#17181E") : QStringLiteral("#FFFFFF");
    QColor faded = Palette::accent();
    faded.setAlphaF(0.45f);
    // The disabled colour needs HexArgb because the plain name() drops the alpha; 0.45 becomes the
    // leading 73 in #73rrggbb. The text colour is used twice, for the normal and the disabled
    // state.
    return QStringLiteral(
               "QPushButton { background: %1; color: %2; border: none; border-radius: 6px; padding: 6px 14px; }"
               "QPushButton:pressed { background: %3; }"
               "QPushButton:disabled { background: %4; color: %2; }")
        .arg(Palette::accent().name(), text, Palette::accent().darker(115).name(), faded.name(QColor::HexArgb));
}

} // namespace

// --- password sheet ---

CloudPasswordSheet::CloudPasswordSheet(VaultSyncController& sync, QWidget* parent)
    : QDialog(parent)
    , m_sync(sync)
{
    setObjectName(QStringLiteral("cloudPasswordSheet"));
    setWindowTitle(QStringLiteral("云端加密同步"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(500, 410);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 22);
    layout->setSpacing(20);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* icon = new SymbolView(QStringLiteral("icloud"), 22);
    icon->setColorSource([] { return Palette::accent(); });
    m_title = plain(QStringLiteral("连接你的密码库"), Typography::system(22, QFont::DemiBold));
    titleRow->addWidget(icon);
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    layout->addLayout(titleRow);

    auto* explanation = new ParagraphLabel(QStringLiteral(
        "输入另一台设备上密码库的主密码。验证后，已有的本机项目会与云端项目合并，并先保留本机加密副本。"));
    explanation->setTextFont(Typography::system(13));
    explanation->setColorSource([] { return Palette::secondaryLabel(); });
    layout->addWidget(explanation);
    auto* note =
        new ParagraphLabel(QStringLiteral("连接后，两端使用云端密码库的主密码；这台设备的生物识别需重新开启。"));
    note->setTextFont(Typography::callout());
    note->setColorSource([] { return Palette::secondaryLabel(); });
    layout->addWidget(note);

    m_password = new SecretTextField(QStringLiteral("云端密码库的主密码"), QStringLiteral("cloudMasterPassword"));
    layout->addWidget(m_password);
    m_error = plain(QString(), Typography::caption());
    m_error->setObjectName(QStringLiteral("cloudPasswordError"));
    m_error->setWordWrap(true);
    layout->addWidget(m_error);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("取消"));
    m_cancel->setObjectName(QStringLiteral("cloudPasswordCancel"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
    // this one. The field's submitted signal starts the attempt instead.
    m_cancel->setAutoDefault(false);
    m_confirm = new QPushButton(QStringLiteral("解锁并合并连接"));
    m_confirm->setObjectName(QStringLiteral("cloudPasswordConfirm"));
    m_confirm->setAutoDefault(false);
    m_confirm->setMinimumHeight(30);
    m_spinner = new ProgressSpinner(14);
    m_spinner->setColorSource([] { return Palette::accent(); });
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_spinner);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);

    connect(m_password, &QLineEdit::textChanged, this, &CloudPasswordSheet::refresh);
    connect(m_password, &SecretTextField::submitted, this, &CloudPasswordSheet::confirm);
    connect(m_confirm, &QPushButton::clicked, this, &CloudPasswordSheet::confirm);
    // This goes to the base reject(), past the running check in the override; refresh() disables
    // the button during a run instead.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_sync.cancelCloudPassword();
        QDialog::reject();
    });
    connect(&m_sync, &VaultSyncController::runningChanged, this, &CloudPasswordSheet::refresh);
    connect(&m_sync, &VaultSyncController::errorChanged, this, &CloudPasswordSheet::refresh);
    // A null event means "apply the colours now". It has to come after the title, the error label
    // and the confirm button exist, since it touches all three.
    changeEvent(nullptr);
    refresh();
}

// Starts the attempt and returns at once. On failure the sheet stays open, and refresh() shows the
// controller's error when its signal arrives.
void CloudPasswordSheet::confirm()
{
    QString password = m_password->text();
    m_password->clear(); // cleared before the attempt, whatever its outcome
    // The sheet may be destroyed while the connect is still waiting; the pointer then turns null
    // and accept() is skipped.
    QPointer<CloudPasswordSheet> self(this);
    VaultSyncController* sync = &m_sync;
    // The lambda captures nothing on purpose: parameters are copied into the coroutine's frame,
    // while captures would live in the lambda object, which is gone once confirm() returns.
    auto run = [](QPointer<CloudPasswordSheet> self, VaultSyncController* sync, QString password) -> QCoro::Task<> {
        QCoro::Task<bool> connecting = sync->connectWithCloudPassword(std::move(password));
        const bool connected = co_await connecting;
        if (connected && self) self->accept();
    };
    // Dropping a QCoro task does not stop its coroutine, which runs on to its end by itself.
    QCoro::Task<> task = run(self, sync, std::move(password));
    Q_UNUSED(task);
}

// Qt also sends Escape and the window's close button here.
void CloudPasswordSheet::reject()
{
    // While a connect runs the sheet stays; otherwise any way of closing it cancels the request.
    if (m_sync.running()) return;
    m_sync.cancelCloudPassword();
    QDialog::reject();
}

// The presenter keeps the sheet and opens it again, so text left in the field would still be there
// the next time. Clearing on hide covers every way out, including accept().
void CloudPasswordSheet::hideEvent(QHideEvent* event)
{
    m_password->clear();
    QDialog::hideEvent(event);
}

// Shows the controller's state as it is now. Since confirm() empties the field, the confirm button
// stays disabled after a failed attempt until something is typed.
void CloudPasswordSheet::refresh()
{
    const bool running = m_sync.running();
    m_cancel->setEnabled(!running);
    m_confirm->setEnabled(!running && !m_password->text().isEmpty());
    m_spinner->setVisible(running);
    m_error->setText(m_sync.error().value_or(QString()));
    m_error->setVisible(m_sync.error().has_value());
}

// Colours copied into palettes and the style sheet do not follow a theme change, so they are set
// again here. The base class gets real events only, not the constructor's null.
void CloudPasswordSheet::changeEvent(QEvent* event)
{
    if (event) QDialog::changeEvent(event);
    if (!event || event->type() == QEvent::PaletteChange) {
        setColor(m_error, Palette::systemRed());
        setColor(m_title, Palette::accent());
        m_confirm->setStyleSheet(prominentStyle());
    }
}

// --- presenter ---

CloudSyncPresenter::CloudSyncPresenter(VaultSyncController& sync, QWidget* host, QString alertTitle)
    : QObject(host)
    , m_sync(sync)
    , m_syncAlive(&sync)
    , m_host(host)
    , m_alertTitle(std::move(alertTitle))
{
    connect(&m_sync, &VaultSyncController::needsCloudPasswordChanged, this, &CloudSyncPresenter::update);
    connect(&m_sync, &VaultSyncController::errorChanged, this, &CloudSyncPresenter::update);
    // A connect that asks again for a password it already asked for changes no flag; it ends, though.
    connect(&m_sync, &VaultSyncController::runningChanged, this, &CloudSyncPresenter::update);
    // A request or an error that arose while the host was hidden is presented when it shows.
    m_host->installEventFilter(this);
    // Covers a request or an error that was already there before the connections were made.
    update();
}

bool CloudSyncPresenter::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the event before the host does; the zero timer lets the show finish first.
    if (watched == m_host && event->type() == QEvent::Show) QTimer::singleShot(0, this, &CloudSyncPresenter::update);
    return QObject::eventFilter(watched, event);
}

CloudSyncPresenter::~CloudSyncPresenter()
{
    // The host is being destroyed: nothing of it may hear from the controller any more.
    if (m_syncAlive) {
        // Must come before the cancel below: a signal sent by that call would otherwise run
        // update() against a host that is being torn down. The second disconnect does the same for
        // the host's own refresh slot.
        disconnect(m_syncAlive, nullptr, this, nullptr);
        disconnect(m_syncAlive, nullptr, m_host, nullptr);
    }
    // A sheet that goes with its window closes too, and its request with it.
    if (m_sheetOpen && m_syncAlive) {
        m_sheetOpen = false;
        m_sync.cancelCloudPassword();
    }
    // Sheet and alert are children of the host's window, not of this object, so they could outlive
    // it. If the window has already deleted them, the pointers are null.
    if (m_sheet) delete m_sheet.data();
    if (m_alert) delete m_alert.data();
}

// The one place that decides what is shown, from the controller's current state. A password
// request comes first; without one an open sheet is closed, then the alert is hidden, given new
// text or scheduled. Signals, timers and show events all lead here, so repeated calls must not
// open anything twice.
void CloudSyncPresenter::update()
{
    if (m_sync.needsCloudPassword()) {
        if (!m_host->isVisible() || !hostOnScreen()) return;
        if (!m_sheet) {
            m_sheet = new CloudPasswordSheet(m_sync, m_host->window());
            connect(m_sheet, &QDialog::finished, this, [this] {
                // However the sheet closed (a button, the window system, a lock that dropped the request), the
                // request ends with it.
                m_sheetOpen = false;
                m_sync.cancelCloudPassword();
                // The sheet is still inside its finished signal, so the next look waits for the
                // event loop. An error left by the attempt then becomes an alert, and a request
                // that is still standing opens the same sheet again.
                QTimer::singleShot(0, this, &CloudSyncPresenter::update);
            });
        }
        if (!m_sheet->isVisible()) {
            // isVisible() also turns false when the window is hidden, so this flag records
            // separately that the sheet has yet to finish.
            m_sheetOpen = true;
            m_sheet->open();
        }
        return;
    }
    // Also a sheet that its hidden window took out of sight is closed, so that its closing runs.
    if (m_sheet && m_sheetOpen) m_sheet->accept();
    if (!m_sync.error()) {
        if (m_alert && m_alert->isVisible()) {
            // The alert's finished handler clears the controller's error. Blocked signals keep
            // this hide from reaching it, as the error is already gone.
            m_alert->blockSignals(true);
            m_alert->hide();
            m_alert->blockSignals(false);
        }
        return;
    }
    // An alert that is already up gets the new text instead of a second box.
    if (m_alert && m_alert->isVisible()) {
        AlertText::setInformative(m_alert, *m_sync.error());
        return;
    }
    // However many signals arrive in a row, only one timer is queued. A hidden host is skipped, as
    // its show event leads back to update().
    if (m_alertPending || !m_host->isVisible()) return;
    m_alertPending = true;
    QTimer::singleShot(0, this, [this] {
        m_alertPending = false;
        // When this is false, either a recheck is pending or the window is minimized, and both
        // lead back to update() later.
        if (!hostOnScreen()) return;
        presentAlert();
    });
}

// Tells whether a sheet or alert can be opened now. When the answer is false for a window that is
// not minimized, a timer is pending that calls update() again, so callers just return.
bool CloudSyncPresenter::hostOnScreen()
{
    // A window that was only just shown is placed once the window system has put it on screen; a sheet or alert
    // opened before would be placed against where the window is not. Look again a moment later.
    const QWindow* window = m_host->window()->windowHandle();
    // Looks come 20 ms apart and stop after 250, so a window that is never reported as exposed is
    // accepted after about 5 seconds. A window without a native handle is accepted at once.
    if (!window || window->isExposed() || m_rechecks >= 250) {
        m_rechecks = 0;
        return true;
    }
    // A minimized window shows its widgets again when it comes back.
    if (window->windowStates() & Qt::WindowMinimized) return false;
    // Several callers may ask during the same 20 ms; only the first starts a timer and counts a
    // look.
    if (!m_recheckPending) {
        ++m_rechecks;
        m_recheckPending = true;
        QTimer::singleShot(20, this, [this] {
            m_recheckPending = false;
            update();
        });
    }
    return false;
}

void CloudSyncPresenter::presentAlert()
{
    // The call comes from a timer, and by now the error may have been cleared or a password
    // request may have taken over.
    if (!m_sync.error() || m_sync.needsCloudPassword()) return;
    if (!m_alert) {
        m_alert = new QMessageBox(m_host->window());
        m_alert->setIcon(QMessageBox::Warning);
        m_alert->setWindowTitle(m_alertTitle);
        m_alert->setWindowModality(Qt::WindowModal);
        AlertText::setMinimumTextWidth(m_alert, 280);
        QPushButton* ok = m_alert->addButton(QStringLiteral("知道了"), QMessageBox::AcceptRole);
        m_alert->setDefaultButton(ok);
        m_alert->setEscapeButton(ok);
        // Closing the alert clears the error in the controller; otherwise the next update() would
        // present the same error again.
        connect(m_alert, &QMessageBox::finished, this, [this] { m_sync.setError(std::nullopt); });
    }
    // The box is reused, so its text is set before each opening.
    AlertText::set(m_alert, m_alertTitle, m_sync.error().value_or(QString()));
    m_alert->open();
}

// --- settings section ---

CloudSyncSettings::CloudSyncSettings(VaultSyncController& sync, QWidget* parent)
    : QWidget(parent)
    , m_sync(sync)
{
    setObjectName(QStringLiteral("cloudSyncSettings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(9);
    m_symbol = new SymbolView(QStringLiteral("icloud"), 18);
    m_symbol->setColorSource([] { return Palette::accent(); });
    m_status = plain(QString(), Typography::callout());
    m_status->setObjectName(QStringLiteral("syncStatus"));
    m_status->setWordWrap(true);
    m_spinner = new ProgressSpinner(14);
    header->addWidget(m_symbol);
    // The stretch gives the status text all spare width, which keeps the spinner at the right
    // edge.
    header->addWidget(m_status, 1);
    header->addWidget(m_spinner);
    layout->addLayout(header);

    m_lastSyncRow = new QWidget;
    auto* lastRow = new QHBoxLayout(m_lastSyncRow);
    lastRow->setContentsMargins(0, 0, 0, 0);
    m_lastSyncLabel = plain(QStringLiteral("上次同步"), Typography::caption());
    m_lastSyncValue = plain(QString(), Typography::caption());
    m_lastSyncValue->setObjectName(QStringLiteral("lastSync"));
    lastRow->addWidget(m_lastSyncLabel);
    lastRow->addStretch(1);
    lastRow->addWidget(m_lastSyncValue);
    layout->addWidget(m_lastSyncRow);

    m_onRow = new QWidget;
    auto* onRow = new QHBoxLayout(m_onRow);
    onRow->setContentsMargins(0, 0, 0, 0);
    m_syncNow = symbolButton(QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("立即同步"));
    m_syncNow->setObjectName(QStringLiteral("syncNow"));
    m_pause = new QPushButton(QStringLiteral("暂停同步"));
    m_pause->setObjectName(QStringLiteral("pauseSync"));
    m_pause->setAutoDefault(false);
    onRow->addWidget(m_syncNow);
    onRow->addStretch(1);
    onRow->addWidget(m_pause);
    layout->addWidget(m_onRow);
    m_enable = symbolButton(QStringLiteral("icloud"), QStringLiteral("开启云端加密同步"));
    m_enable->setObjectName(QStringLiteral("enableSync"));
    layout->addWidget(m_enable, 0, Qt::AlignLeft);

    m_caption = plain(
        QStringLiteral(
            "两端使用同一同步账号。打开并解锁时自动同步，离线修改先保存在本机；同一项目的并发修改会保留冲突副本。"
            "同步不替代独立备份。"),
        Typography::caption());
    m_caption->setWordWrap(true);
    layout->addWidget(m_caption);

    // The click handlers hold the controller itself. Its coroutines run on after the task is
    // dropped, and their progress comes back through the signals connected below.
    VaultSyncController* controller = &m_sync;
    connect(m_syncNow, &QPushButton::clicked, this, [controller] {
        QCoro::Task<> task = controller->syncNow();
        Q_UNUSED(task);
    });
    connect(m_enable, &QPushButton::clicked, this, [controller] {
        QCoro::Task<> task = controller->enable();
        Q_UNUSED(task);
    });
    connect(m_pause, &QPushButton::clicked, this, [controller] { controller->pause(); });
    // The four signals share one signature, which lets them stand in one list. Any of them redraws
    // the whole section.
    for (auto signal : {&VaultSyncController::enabledChanged, &VaultSyncController::runningChanged,
                        &VaultSyncController::statusChanged, &VaultSyncController::lastSyncChanged}) {
        connect(&m_sync, signal, this, &CloudSyncSettings::refresh);
    }
    m_presenter = new CloudSyncPresenter(sync, this, QStringLiteral("同步未完成"));
    changeEvent(nullptr);
    refresh();
}

// Uses local time and a fixed Chinese format whatever the system language. Month and day are not
// padded but hours and minutes are: March 5 at seven past nine ends in 3月5日 09:07.
QString CloudSyncSettings::formatLastSync(double timestamp)
{
    const QDateTime when = dateTimeFromTimestamp(timestamp).toLocalTime();
    return QLocale(QLocale::Chinese, QLocale::China).toString(when, QStringLiteral("yyyy年M月d日 HH:mm"));
}

// Either the row with sync and pause or the enable button is visible, never both. Pause stays
// enabled during a run, unlike the two buttons that would start one.
void CloudSyncSettings::refresh()
{
    const bool enabled = m_sync.enabled();
    const bool running = m_sync.running();
    m_symbol->setSymbol(enabled ? QStringLiteral("icloud") : QStringLiteral("icloud.slash"));
    m_status->setText(m_sync.status());
    m_spinner->setVisible(running);
    m_lastSyncRow->setVisible(m_sync.lastSync().has_value());
    // Without a last sync the old text stays in place, but its row is hidden.
    if (m_sync.lastSync()) m_lastSyncValue->setText(formatLastSync(*m_sync.lastSync()));
    m_onRow->setVisible(enabled);
    m_enable->setVisible(!enabled);
    m_syncNow->setEnabled(!running);
    m_enable->setEnabled(!running);
}

void CloudSyncSettings::changeEvent(QEvent* event)
{
    if (event) QWidget::changeEvent(event);
    if (!event || event->type() == QEvent::PaletteChange) {
        setColor(m_lastSyncLabel, Palette::secondaryLabel());
        setColor(m_lastSyncValue, Palette::secondaryLabel());
        setColor(m_caption, Palette::secondaryLabel());
        // Button icons are finished pictures and have to be rendered again in the new accent
        // colour.
        refreshSymbol(m_syncNow);
        refreshSymbol(m_enable);
    }
}

// --- create-screen entry ---

CloudConnectionEntry::CloudConnectionEntry(VaultSyncController& sync, QWidget* parent)
    : QWidget(parent)
    , m_sync(sync)
{
    setObjectName(QStringLiteral("cloudConnectionEntry"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_connect = symbolButton(QStringLiteral("icloud.and.arrow.down"), QStringLiteral("连接已有云端密码库"));
    m_connect->setObjectName(QStringLiteral("connectCloudVault"));
    m_connect->setFlat(true);
    m_connect->setFont(Typography::system(12));
    m_connect->setCursor(Qt::PointingHandCursor);
    m_connect->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_spinner = new ProgressSpinner(14);
    layout->addWidget(m_connect);
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    VaultSyncController* controller = &m_sync;
    // Makes the same call as the enable button in the settings; if the controller then needs the
    // cloud password, the presenter below opens the sheet.
    connect(m_connect, &QPushButton::clicked, this, [controller] {
        QCoro::Task<> task = controller->enable();
        Q_UNUSED(task);
    });
    // Only the running state is drawn here; errors and password requests reach the user through
    // the presenter.
    connect(&m_sync, &VaultSyncController::runningChanged, this, &CloudConnectionEntry::refresh);
    m_presenter = new CloudSyncPresenter(sync, this, QStringLiteral("连接未完成"));
    refresh();
}

void CloudConnectionEntry::refresh()
{
    m_connect->setEnabled(!m_sync.running());
    m_spinner->setVisible(m_sync.running());
}
