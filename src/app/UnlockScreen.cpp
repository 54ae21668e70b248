/*
 * Lays out the screen that creates or unlocks the vault and keeps it in step with the model. The
 * mode is not stored: createMode() asks the model, and refresh() derives texts, visibility and
 * enabled states from it, the busy flag and the two typed strings. Typing, the setters and the
 * model's signals all lead to refresh(). Clicks and Return meet in submit(), which only emits
 * submitRequested, while the biometric button calls the model directly. The helper widgets read
 * Palette when they paint; labels hold fixed colours that refreshColors() renews.
 */
#include "app/UnlockScreen.h"

#include "app/BrandMark.h"
#include "app/CloudSyncViews.h"
#include "sync/VaultSyncController.h"
#include "app/UnlockSecureField.h"
#include "app/Palette.h"
#include "app/ParagraphLabel.h"
#include "app/Symbols.h"
#include "app/Typography.h"
#include "app/UnlockPrimaryStyle.h"
#include "session/AppModel.h"

#include <QEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

// The rounded row that holds one password field, with a lock symbol that lights up with the focus.
class SecretRow : public QWidget {
public:
    SecretRow(const QString& identifier, QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setFixedHeight(46);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 0, 14, 0);
        row->setSpacing(10);
        symbol = new SymbolView(QStringLiteral("lock"), 14);
        // The source reads the flag at paint time, so the focus handler below has to store the new
        // value and then repaint the symbol as well as the row.
        symbol->setColorSource([this] { return focused ? Palette::accent() : Palette::secondaryLabel(); });
        field = new UnlockSecureField(identifier);
        row->addWidget(symbol, 0, Qt::AlignVCenter);
        row->addWidget(field, 1, Qt::AlignVCenter);
        QObject::connect(field, &UnlockSecureField::focusChanged, this, [this](bool f) {
            focused = f;
            symbol->update();
            update();
        });
    }

    UnlockSecureField* field;
    SymbolView* symbol;
    bool focused = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The inset is half of the 1.5 focus pen. A pen is centred on its path, so without the
        // inset the outer half of the outline would be cut off at the widget's edge.
        path.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
        painter.fillPath(path, Palette::withOpacity(Palette::windowBackground(), 0.65));
        if (focused) painter.setPen(QPen(Palette::withOpacity(Palette::accent(), 0.8), 1.5));
        else painter.setPen(QPen(Palette::stroke(), 1));
        painter.drawPath(path);
    }
};

namespace {

// The card: a large rounded surface with a fine outline.
class UnlockCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Again half the pen width, here 0.7, so the whole outline stays inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.35, 0.35, -0.35, -0.35), 22, 22);
        painter.fillPath(path, Palette::cardSurface());
        painter.setPen(QPen(Palette::withOpacity(Palette::stroke(), 0.75), 0.7));
        painter.drawPath(path);
    }
};

// The scrolling column; paints the card's soft shadow beneath it.
class CardColumn : public QWidget {
public:
    using QWidget::QWidget;
    // Must be a direct child of this column, because its geometry is used as column coordinates.
    // While it is null no shadow is painted.
    QWidget* card = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!card) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF base = QRectF(card->geometry()).translated(0, 10);
        const int steps = 14;
        // Stacks 14 nearly transparent rounded rectangles that grow from 2 to 28 units beyond the
        // card, so the shadow is darkest where all of them overlap and fades outwards. The corner
        // radius grows with the spread to keep the corners concentric. The largest reach sideways,
        // 28, fits within the column's margin of 32.
        for (int i = steps; i > 0; --i) {
            const qreal spread = i * 2.0;
            QPainterPath path;
            path.addRoundedRect(base.adjusted(-spread, -spread, spread, spread), 22 + spread, 22 + spread);
            // The alpha works out as 255 * 0.045 / 14 * 1.6 = 1.31, cut to 1. The lower limit of 1
            // keeps the layers from vanishing if more steps make the quotient smaller.
            painter.fillPath(path, QColor(0, 0, 0, qMax(1, int(255 * 0.045 / steps * 1.6))));
        }
    }
};

QLabel* plainLabel(const QString& text, const QFont& font)
{
    auto* label = new QLabel(text);
    // QLabel otherwise guesses the format and would render text that looks like markup as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

void setLabelColor(QLabel* label, const QColor& color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

// A flat button with a symbol and a text, in a colour chosen at paint time.
class SymbolTextButton : public QPushButton {
public:
    // color is called at every paint and must not be empty; background may be, and then nothing is
    // filled.
    SymbolTextButton(const QString& symbol, const QString& text, std::function<QColor()> color,
                     std::function<QColor()> background, int height, QWidget* parent = nullptr)
        : QPushButton(text, parent)
        , m_symbol(symbol)
        , m_color(std::move(color))
        , m_background(std::move(background))
    {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(height);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAutoDefault(false);
    }
    void setSymbol(const QString& symbol)
    {
        m_symbol = symbol;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The base class's painting is not called, so the disabled, pressed and focused states all
        // have to be drawn here.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) painter.setOpacity(0.5);
        const QColor bg = m_background ? m_background() : QColor(Qt::transparent);
        if (bg.alpha() > 0) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 10, 10);
            painter.fillPath(path, isDown() ? bg.darker(108) : bg);
        }
        const QColor fg = isDown() ? m_color().darker(120) : m_color();
        const QFontMetrics metrics(font());
        // The symbol is sized from the font, which must therefore be set in pixels: pixelSize() is
        // -1 for a font set in points. A 13 pixel font gives 14.3, rounded to 14.
        const int side = qRound(font().pixelSize() * 1.1);
        const int textWidth = metrics.horizontalAdvance(text());
        const qreal total = side + 6 + textWidth;
        // Centres symbol, gap and text as one group: in a button 352 wide, with a 14 wide symbol
        // and a text of 100, the group measures 120 and starts at 116.
        const qreal x = (width() - total) / 2.0;
        Symbols::paint(painter, m_symbol, QRectF(x, (height() - side) / 2.0, side, side), fg, 1.05);
        painter.setPen(fg);
        painter.setFont(font());
        // The 4 extra units leave room for glyphs that reach past their advance width, which would
        // otherwise be clipped.
        painter.drawText(QRectF(x + side + 6, 0, textWidth + 4, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (hasFocus()) {
            painter.setPen(QPen(Palette::withOpacity(Palette::accent(), 0.6), 1.2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9, 9);
        }
    }

private:
    QString m_symbol;
    std::function<QColor()> m_color;
    std::function<QColor()> m_background;
};

class Divider : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::withOpacity(Palette::stroke(), 0.7));
    }
};

} // namespace

UnlockScreen::UnlockScreen(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("unlockScreen"));
    setAttribute(Qt::WA_StyledBackground, false);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Keeps the scroll area out of the focus chain, so that a click or Tab does not take the
    // keyboard from the fields to it.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    // The viewport and the scroll area must not fill themselves, or they would cover the gradient
    // that paintEvent() draws on the screen behind them.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);

    auto* column = new CardColumn;
    m_column = column;
    column->setAutoFillBackground(false);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(32, 32, 32, 32);
    columnLayout->setSpacing(22);
    // Together with the stretch added after the footer, this shares spare height equally above and
    // below and so centres the card.
    columnLayout->addStretch(1);

    auto* card = new UnlockCard;
    m_card = card;
    column->card = card;
    card->setObjectName(QStringLiteral("unlockCard"));
    card->setFixedWidth(420);
    auto* form = new QVBoxLayout(card);
    form->setContentsMargins(34, 34, 34, 34);
    form->setSpacing(0);

    // 1. Brand header.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new BrandMark(42), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    m_productName = plainLabel(QStringLiteral("Orvessa"), Typography::system(18, QFont::DemiBold));
    m_productTag = plainLabel(QStringLiteral("私人密码库"), Typography::system(11));
    names->addWidget(m_productName);
    names->addWidget(m_productTag);
    header->addLayout(names);
    header->addStretch(1);
    form->addLayout(header);
    form->addSpacing(30);

    // 2. Title block.
    m_title = plainLabel(QString(), Typography::system(26, QFont::DemiBold));
    m_title->setObjectName(QStringLiteral("unlockTitle"));
    m_subtitle = new ParagraphLabel;
    m_subtitle->setObjectName(QStringLiteral("unlockSubtitle"));
    m_subtitle->setTextFont(Typography::system(13));
    m_subtitle->setColorSource([] { return Palette::secondaryLabel(); });
    form->addWidget(m_title);
    form->addSpacing(9);
    form->addWidget(m_subtitle);
    form->addSpacing(26);

    // 3. Password block.
    m_passwordLabel = plainLabel(QStringLiteral("主密码"), Typography::system(12, QFont::Medium));
    m_passwordRow = new SecretRow(QStringLiteral("masterPassword"));
    form->addWidget(m_passwordLabel);
    form->addSpacing(8);
    form->addWidget(m_passwordRow);

    // 4. Confirmation block and 5. creation notice (create mode).
    m_confirmationBlock = new QWidget;
    auto* confirmation = new QVBoxLayout(m_confirmationBlock);
    // The gap above the block is its own margin, not form spacing, so hiding the block in unlock
    // mode removes the gap too.
    confirmation->setContentsMargins(0, 16, 0, 0);
    confirmation->setSpacing(0);
    m_confirmationLabel = plainLabel(QStringLiteral("确认主密码"), Typography::system(12, QFont::Medium));
    m_confirmationRow = new SecretRow(QStringLiteral("confirmPassword"));
    m_confirmationRow->field->setPlaceholderText(QStringLiteral("再次输入主密码"));
    confirmation->addWidget(m_confirmationLabel);
    confirmation->addSpacing(8);
    confirmation->addWidget(m_confirmationRow);
    confirmation->addSpacing(12);
    m_creationNotice = new ParagraphLabel(
        QStringLiteral("请记住主密码，并定期保留独立加密备份。生物识别用于便捷解锁，无法找回遗忘的主密码。"));
    m_creationNotice->setTextFont(Typography::system(11));
    m_creationNotice->setLineSpacing(3);
    m_creationNotice->setColorSource([] { return Palette::secondaryLabel(); });
    confirmation->addWidget(m_creationNotice);
    form->addWidget(m_confirmationBlock);

    // 6. Primary button.
    form->addSpacing(18);
    m_primary = new QPushButton;
    m_primary->setObjectName(QStringLiteral("unlockSubmit"));
    auto* primaryStyle = new UnlockPrimaryStyle;
    // setStyle() does not take ownership, so the button is made the style's parent and deletes it
    // with itself.
    primaryStyle->setParent(m_primary);
    m_primary->setStyle(primaryStyle);
    m_primary->setFont(Typography::system(14, QFont::DemiBold));
    m_primary->setFixedHeight(44);
    m_primary->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_primary->setAutoDefault(false);
    form->addWidget(m_primary);

    // 7. Biometric button (unlock mode with device unlock on).
    m_biometric = new SymbolTextButton(QStringLiteral("touchid"), QString(), [] { return Palette::accent(); },
                                       [] { return Palette::withOpacity(Palette::softAccent(), 0.5); }, 42);
    m_biometric->setObjectName(QStringLiteral("biometricUnlock"));
    m_biometric->setFont(Typography::system(13, QFont::Medium));
    // The holder carries the 10 unit gap above the button. refresh() hides the button's parent
    // widget to remove both, so the button has to stay the only content of this holder.
    auto* biometricHolder = new QWidget;
    biometricHolder->setObjectName(QStringLiteral("biometricHolder"));
    auto* biometricLayout = new QVBoxLayout(biometricHolder);
    biometricLayout->setContentsMargins(0, 10, 0, 0);
    biometricLayout->addWidget(m_biometric);
    form->addWidget(biometricHolder);

    // 8. Cloud entry (create mode).
    m_cloudSlot = new QWidget;
    auto* cloudLayout = new QVBoxLayout(m_cloudSlot);
    cloudLayout->setContentsMargins(0, 20, 0, 0);
    // Stays hidden until refresh() finds both create mode and an entry to show.
    m_cloudSlot->hide();
    form->addWidget(m_cloudSlot);

    // 9. Divider and 10. restore button.
    form->addSpacing(24);
    form->addWidget(new Divider);
    form->addSpacing(18);
    m_restore = new SymbolTextButton(QStringLiteral("arrow.uturn.backward"), QStringLiteral("从加密备份恢复"),
                                     [] { return Palette::secondaryLabel(); }, nullptr, 24);
    m_restore->setObjectName(QStringLiteral("restoreBackup"));
    m_restore->setFont(Typography::system(12));
    form->addWidget(m_restore);

    columnLayout->addWidget(card, 0, Qt::AlignHCenter);

    // Footer.
    m_footerRow = new QWidget;
    auto* footer = new QHBoxLayout(m_footerRow);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(5);
    auto* shield = new SymbolView(QStringLiteral("lock.shield"), 12);
    m_footer = plainLabel(QStringLiteral("资料已加密保护"), Typography::system(11));
    footer->addStretch(1);
    footer->addWidget(shield);
    footer->addWidget(m_footer);
    footer->addStretch(1);
    columnLayout->addWidget(m_footerRow);
    columnLayout->addStretch(1);

    // The scroll area owns the column from here on, and through it the card and the footer.
    m_scroll->setWidget(column);
    column->setAutoFillBackground(false); // setWidget turned it on; the screen's background shows through

    UnlockSecureField* pw = m_passwordRow->field;
    UnlockSecureField* confirm = m_confirmationRow->field;
    // textEdited is Qt's signal for edits by the user. It carries typing from the field to
    // m_password; setPassword() covers the opposite direction.
    connect(pw, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_password = text;
        refresh();
        emit passwordEdited(text);
    });
    connect(confirm, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_confirmation = text;
        refresh();
        emit confirmationEdited(text);
    });
    // Return means different things in the two fields: here it may only move on to the
    // confirmation, while in the confirmation field it submits.
    connect(pw, &UnlockSecureField::submitted, this, &UnlockScreen::passwordSubmitted);
    connect(confirm, &UnlockSecureField::submitted, this, &UnlockScreen::submit);
    connect(m_primary, &QPushButton::clicked, this, &UnlockScreen::submit);
    connect(m_biometric, &QPushButton::clicked, this, &UnlockScreen::startBiometricUnlock);
    connect(m_restore, &QPushButton::clicked, this, &UnlockScreen::restoreRequested);

    // Has to be connected before the focus handler that follows: Qt runs slots in the order of
    // their connection, so the fields are enabled again by the time the focus is requested.
    connect(&m_model, &AppModel::busyChanged, this, &UnlockScreen::refresh);
    // A focus request made while the fields were disabled is not retried by the field; once the work ends,
    // the screen asks again so that typing reaches the password field.
    connect(&m_model, &AppModel::busyChanged, this, [this] {
        if (m_model.busy() || !isVisible()) return;
        QWidget* focus = window() ? window()->focusWidget() : nullptr;
        // If the user is already in either field, the focus stays there, so the cursor does not
        // jump back from the confirmation.
        if (focus == m_passwordRow->field || focus == m_confirmationRow->field) return;
        // The counter is shared with showEvent() and requestPasswordFocus(), so every request to
        // this field carries a number not used before.
        m_passwordRow->field->setFocusRequest(++m_focusRequest);
    });
    connect(&m_model, &AppModel::existsChanged, this, &UnlockScreen::refresh);
    connect(&m_model, &AppModel::biometricEnabledChanged, this, &UnlockScreen::refresh);

    m_busyTimer.setInterval(90);
    connect(&m_busyTimer, &QTimer::timeout, this, [this] {
        // Runs through 0 to 7, one full turn in 8 * 90 = 720 ms.
        m_busyPhase = (m_busyPhase + 1) % 8;
        m_primary->setProperty("busyPhase", m_busyPhase);
        // Changing a dynamic property does not repaint the button by itself.
        m_primary->update();
    });

    // Without a sync controller there is no entry, and the slot stays hidden in create mode too.
    // This ends in refresh(), which touches nearly all the widgets, so it must come after they are
    // built.
    if (VaultSyncController* sync = VaultSyncController::of(m_model)) setCloudEntry(new CloudConnectionEntry(*sync));

    refreshColors();
    refresh();
}

bool UnlockScreen::createMode() const { return !m_model.exists(); }

UnlockSecureField* UnlockScreen::passwordField() const { return m_passwordRow->field; }
UnlockSecureField* UnlockScreen::confirmationField() const { return m_confirmationRow->field; }

void UnlockScreen::setPassword(const QString& text)
{
    // The string and the field are set together because refresh() and submit() look only at the
    // string, never at what the field shows.
    m_password = text;
    m_passwordRow->field->setBoundText(text);
    refresh();
}

void UnlockScreen::setConfirmation(const QString& text)
{
    m_confirmation = text;
    m_confirmationRow->field->setBoundText(text);
    refresh();
}

void UnlockScreen::setCloudEntry(QWidget* entry)
{
    // Deletion waits for the event loop, so an entry can be replaced from within one of its own
    // handlers. Passing the current entry again would schedule it for deletion, so each call needs
    // a new widget or null, which just removes the old one.
    if (m_cloudEntry) m_cloudEntry->deleteLater();
    m_cloudEntry = entry;
    if (entry) m_cloudSlot->layout()->addWidget(entry);
    refresh();
}

QString UnlockScreen::titleText() const
{
    return createMode() ? QStringLiteral("创建你的密码库") : QStringLiteral("欢迎回来");
}

QString UnlockScreen::subtitleText() const
{
    if (createMode()) return QStringLiteral("设置主密码，妥善保存你的账号与重要信息。");
    if (m_model.biometricEnabled()) {
        return QStringLiteral("使用 ") + m_model.biometrics().biometryName() +
               QStringLiteral(" 或主密码，解锁你的账号与重要信息。");
    }
    return QStringLiteral("输入主密码，解锁你的账号与重要信息。");
}

// Can be called at any time and any number of times: it recomputes everything from the current
// state and keeps no record of what changed. It runs on each edit as well as on the model's
// signals.
void UnlockScreen::refresh()
{
    const bool create = createMode();
    const bool busy = m_model.busy();
    m_title->setText(titleText());
    m_subtitle->setText(subtitleText());
    m_passwordRow->field->setPlaceholderText(create ? QStringLiteral("至少 12 个字符") : QStringLiteral("输入主密码"));
    m_passwordRow->field->setEnabled(!busy);
    m_confirmationRow->field->setEnabled(!busy);
    m_confirmationBlock->setVisible(create);
    m_cloudSlot->setVisible(create && m_cloudEntry);

    if (busy) {
        m_primary->setText(QStringLiteral("正在处理…"));
        m_primary->setIcon(QIcon());
        m_primary->setProperty("busyPhase", m_busyPhase);
        // Starting a running timer would restart its interval, so frequent refreshes could hold
        // the spinner still.
        if (!m_busyTimer.isActive()) m_busyTimer.start();
    } else {
        m_busyTimer.stop();
        // A negative phase tells the button style to show the icon instead of the spinner.
        m_primary->setProperty("busyPhase", -1);
        m_primary->setText(create ? QStringLiteral("创建密码库") : QStringLiteral("解锁密码库"));
        m_primary->setIcon(Symbols::icon(create ? QStringLiteral("plus") : QStringLiteral("lock.open"), Qt::white, 14));
    }
    // Only emptiness is tested. In create mode a password without a confirmation keeps the button
    // disabled; in unlock mode the confirmation is ignored. submit() applies the same conditions,
    // so change both together.
    m_primary->setEnabled(!busy && !m_password.isEmpty() && !(create && m_confirmation.isEmpty()));

    const bool showBiometric = !create && m_model.biometricEnabled();
    m_biometric->parentWidget()->setVisible(showBiometric);
    if (showBiometric) {
        // The cast relies on the constructor having created this button as a SymbolTextButton.
        static_cast<SymbolTextButton*>(m_biometric)->setSymbol(m_model.biometryIconName());
        m_biometric->setText(QStringLiteral("使用 ") + m_model.biometrics().biometryName() + QStringLiteral(" 解锁"));
    }
    m_biometric->setEnabled(!busy);
    m_restore->setEnabled(!busy);
    m_primary->update();
}

void UnlockScreen::refreshColors()
{
    setLabelColor(m_productName, Palette::primaryLabel());
    setLabelColor(m_productTag, Palette::secondaryLabel());
    setLabelColor(m_title, Palette::primaryLabel());
    setLabelColor(m_passwordLabel, Palette::secondaryLabel());
    setLabelColor(m_confirmationLabel, Palette::secondaryLabel());
    setLabelColor(m_footer, Palette::secondaryLabel());
    update();
}

void UnlockScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The new palettes go to the child labels and not to this widget, so handling the event does
    // not trigger it again.
    if (event->type() == QEvent::PaletteChange) refreshColors();
}

void UnlockScreen::submit()
{
    // The conditions of the primary button are repeated because Return in a field or in
    // keyPressEvent() arrives here without passing the button, whose disabled state would not stop
    // it.
    if (m_model.busy()) return;
    if (m_password.isEmpty()) return;
    if (createMode() && m_confirmation.isEmpty()) return;
    emit submitRequested();
}

void UnlockScreen::keyPressEvent(QKeyEvent* event)
{
    // The primary button is the screen's default action: Return that no control took submits the form.
    const bool keypadEnter = event->key() == Qt::Key_Enter && event->modifiers() == Qt::KeypadModifier;
    // The keypad's Enter key always carries KeypadModifier, so a plain test for no modifiers would
    // miss it. Combinations such as Ctrl+Return go on to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() == Qt::NoModifier || keypadEnter)) {
        event->accept();
        // A held key is still consumed but submits only once, on the first press.
        if (!event->isAutoRepeat()) submit();
        return;
    }
    QWidget::keyPressEvent(event);
}

void UnlockScreen::passwordSubmitted()
{
    if (!createMode()) {
        submit();
        return;
    }
    // In create mode Return leads on to the confirmation field. With an empty password nothing
    // happens and the focus stays.
    if (!m_password.isEmpty()) m_confirmationRow->field->setFocusRequest(++m_confirmationRequest);
}

void UnlockScreen::requestPasswordFocus()
{
    m_passwordRow->field->setFocusRequest(++m_focusRequest);
}

void UnlockScreen::startBiometricUnlock()
{
    // A QCoro task starts at once and keeps running after its Task object is gone, so dropping it
    // does not cancel the unlock. The string it may return is not read here.
    QCoro::Task<std::optional<QString>> task = m_model.unlockWithBiometrics(true);
    Q_UNUSED(task);
}

void UnlockScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Asked on every show, so the user can type straight away when the screen comes back.
    m_passwordRow->field->setFocusRequest(++m_focusRequest);
    updateColumnHeight();
}

void UnlockScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The scroll area is in no layout, so it has to be fitted to the screen by hand at each
    // resize.
    m_scroll->setGeometry(rect());
    updateColumnHeight();
}

void UnlockScreen::updateColumnHeight()
{
    // The card sits in the middle while the window is tall enough; below that the column scrolls.
    m_column->setMinimumHeight(qMax(0, height()));
}

void UnlockScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0.0, Palette::withOpacity(Palette::softAccent(), 0.45));
    gradient.setColorAt(0.5, Palette::windowBackground());
    gradient.setColorAt(1.0, Palette::windowBackground());
    // The gradient starts translucent in the top left corner, so the plain background goes down
    // first. From the middle of the diagonal on, the gradient is the background colour itself.
    painter.fillRect(rect(), Palette::windowBackground());
    painter.fillRect(rect(), gradient);
}
