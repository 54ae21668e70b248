/*
 * Leads the user through an update in one window with two pages: index 0 is the offer, index 1
 * serves download, checking and installation. The updater drives it through the show calls and
 * gets the user's decisions back through two stored callbacks, one for the offer's answer and one
 * for cancelling. A callback is taken out of its member before it runs, so each stored one fires
 * at most once. The callbacks still held, the current page and the cancel button's visibility
 * together tell closeEvent() what closing means at that moment.
 */
#include "settings/UpdateWindows.h"

#include "app/BrandMark.h"
#include "app/Palette.h"
#include "app/Typography.h"
#include "platform/InfoDictionary.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The first argument becomes the object name, not the text, which the caller sets later. Plain
// text format keeps markup in an update's version string from being rendered.
QLabel* label(const QString& name, const QFont& font)
{
    auto* l = new QLabel;
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(font);
    return l;
}

QString sizeText(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

UpdateWindows::UpdateWindows(QString installedVersion, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_installedVersion(std::move(installedVersion))
{
    setObjectName(QStringLiteral("updateWindow"));
    // Without this, Qt could quit the application when this is the last window to close.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_pages = new QStackedWidget;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 22, 24, 20);
    outer->addWidget(m_pages);

    // The offer.
    auto* offer = new QWidget;
    auto* offerLayout = new QVBoxLayout(offer);
    offerLayout->setContentsMargins(0, 0, 0, 0);
    offerLayout->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(new BrandMark(52), 0, Qt::AlignTop);
    auto* headerText = new QVBoxLayout;
    headerText->setSpacing(4);
    m_offerTitle = label(QStringLiteral("updateOfferTitle"), Typography::system(17, QFont::DemiBold));
    m_offerTitle->setText(QStringLiteral("发现新版本"));
    m_offerText = label(QStringLiteral("updateOfferText"), Typography::callout());
    headerText->addWidget(m_offerTitle);
    headerText->addWidget(m_offerText);
    header->addLayout(headerText, 1);
    offerLayout->addLayout(header);
    auto* notesTitle = label(QStringLiteral("updateNotesTitle"), Typography::small());
    notesTitle->setText(QStringLiteral("更新内容"));
    offerLayout->addWidget(notesTitle);
    m_notes = new QPlainTextEdit;
    m_notes->setObjectName(QStringLiteral("updateNotes"));
    m_notes->setReadOnly(true);
    m_notes->setFont(Typography::callout());
    m_notes->setFrameShape(QFrame::NoFrame);
    offerLayout->addWidget(m_notes, 1);
    auto* offerButtons = new QHBoxLayout;
    offerButtons->addStretch(1);
    m_later = new QPushButton(QStringLiteral("稍后"));
    m_later->setObjectName(QStringLiteral("updateLater"));
    m_install = new QPushButton(QStringLiteral("安装更新"));
    m_install->setObjectName(QStringLiteral("installUpdate"));
    m_install->setDefault(true);
    offerButtons->addWidget(m_later);
    offerButtons->addWidget(m_install);
    offerLayout->addLayout(offerButtons);
    connect(m_later, &QPushButton::clicked, this, [this] { answer(false); });
    connect(m_install, &QPushButton::clicked, this, [this] { answer(true); });
    // The order of the addWidget() calls fixes the page numbers: the offer is 0 and the progress
    // page 1, and the other methods select them by these numbers.
    m_pages->addWidget(offer);

    // The download and installation.
    auto* progress = new QWidget;
    auto* progressLayout = new QVBoxLayout(progress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(10);
    auto* progressHeader = new QHBoxLayout;
    progressHeader->setSpacing(14);
    progressHeader->addWidget(new BrandMark(40), 0, Qt::AlignTop);
    auto* progressText = new QVBoxLayout;
    m_progressTitle = label(QStringLiteral("updateProgressTitle"), Typography::headline());
    m_progressText = label(QStringLiteral("updateProgressText"), Typography::callout());
    progressText->addWidget(m_progressTitle);
    progressText->addWidget(m_progressText);
    progressHeader->addLayout(progressText, 1);
    progressLayout->addLayout(progressHeader);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("updateProgress"));
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(8);
    progressLayout->addWidget(m_progress);
    auto* progressButtons = new QHBoxLayout;
    progressButtons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("取消"));
    m_cancel->setObjectName(QStringLiteral("cancelUpdate"));
    progressButtons->addWidget(m_cancel);
    progressLayout->addStretch(1);
    progressLayout->addLayout(progressButtons);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // The member is emptied before the call, so a second click does nothing, and the callback
        // may lead to dismiss() without destroying the function that is still running.
        if (auto cancel = std::exchange(m_cancelDownload, {})) cancel();
    });
    m_pages->addWidget(progress);
    // Needs the install button, the notes and the progress bar, so it can't run before both pages
    // are built.
    restyle();
    connect(&Appearance::instance(), &Appearance::changed, this, &UpdateWindows::restyle);
}

QString UpdateWindows::installedVersionOfThisBuild()
{
    return InfoDictionary::main().text(QString::fromLatin1(InfoDictionary::versionKey)).value_or(QString());
}

void UpdateWindows::showUpdateFound(const UpdateItem& item, std::function<void(bool)> reply)
{
    m_reply = std::move(reply);
    // A cancel callback from an earlier download has no meaning for a new offer.
    m_cancelDownload = {};
    setWindowTitle(QStringLiteral("发现新版本"));
    QString text = QStringLiteral("Orvessa %1 已可安装").arg(item.displayVersion);
    if (!m_installedVersion.isEmpty()) text += QStringLiteral("，你现在使用的是 %1").arg(m_installedVersion);
    m_offerText->setText(text + QStringLiteral("。安装后会重新打开Orvessa，密码库和设置将保留。"));
    m_notes->setPlainText(item.notes.isEmpty() ? QStringLiteral("此版本没有附带说明。") : item.notes);
    m_pages->setCurrentIndex(0);
    setFixedSize(520, 380);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The size has to be fixed before this, as the position is derived from it. On an
        // available area of 1920 by 1040 at the origin the centre is (959, 519), which puts the
        // corner at (699, 329).
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
    m_install->setFocus();
}

void UpdateWindows::showDownloadProgress(qint64 received, qint64 total, std::function<void()> cancel)
{
    m_cancelDownload = std::move(cancel);
    // Holds for the first report after the offer. Later reports change only the texts and the bar,
    // so they neither resize the window nor bring back one that was closed meanwhile.
    if (m_pages->currentIndex() != 1) {
        m_pages->setCurrentIndex(1);
        setWindowTitle(QStringLiteral("正在更新Orvessa"));
        setFixedSize(420, 170);
        show();
    }
    m_progressTitle->setText(QStringLiteral("正在下载更新…"));
    m_progressText->setText(QStringLiteral("%1 / %2").arg(sizeText(received), sizeText(total)));
    m_progress->setRange(0, 1000);
    // Counting in thousandths keeps the value within int however large the download is: 3000000 of
    // 12000000 bytes gives 250. A total of zero or less shows an empty bar, and receiving more
    // than the total stops at 1000.
    m_progress->setValue(total > 0 ? int(std::min<qint64>(1000, received * 1000 / total)) : 0);
    m_cancel->setVisible(true);
}

void UpdateWindows::showPreparing(std::function<void()> cancel)
{
    m_cancelDownload = std::move(cancel);
    m_pages->setCurrentIndex(1);
    m_progressTitle->setText(QStringLiteral("正在校验更新…"));
    m_progressText->setText(QStringLiteral("校验并解压完成后开始安装，在此之前可以取消。"));
    // An equal minimum and maximum turns the bar into a busy indicator, since this step reports no
    // amount.
    m_progress->setRange(0, 0);
    m_cancel->setVisible(true);
}

void UpdateWindows::showInstalling()
{
    // An empty cancel callback together with the hidden button, on page 1, is the state in which
    // closeEvent() refuses to close the window.
    m_cancelDownload = {};
    m_pages->setCurrentIndex(1);
    m_progressTitle->setText(QStringLiteral("正在安装更新…"));
    m_progressText->setText(QStringLiteral("新版本正在替换当前版本，已无法取消。完成后将重新打开Orvessa。"));
    m_progress->setRange(0, 0);
    m_cancel->setVisible(false);
}

void UpdateWindows::dismiss()
{
    // Both callbacks are dropped without being called: the updater ends the session itself and
    // expects no answer. hide() doesn't go through closeEvent(), so nothing is sent from there
    // either.
    m_reply = {};
    m_cancelDownload = {};
    hide();
}

void UpdateWindows::answer(bool install)
{
    // Emptying the member first makes a second answer do nothing, and a new offer shown from
    // within the reply keeps its own callback. The window stays open here.
    if (auto reply = std::exchange(m_reply, {})) reply(install);
}

void UpdateWindows::closeEvent(QCloseEvent* event)
{
    // Closing the window means "later" for an offer and "cancel" up to the installation, which runs on.
    if (m_reply) {
        answer(false);
    } else if (m_cancelDownload) {
        auto cancel = std::exchange(m_cancelDownload, {});
        cancel();
    } else if (m_pages->currentIndex() == 1 && m_cancel->isHidden() && isVisible()) {
        // isHidden() reads the button's own flag, which showInstalling() sets, and not whether its
        // parents are shown. After a cancelled download the button is still visible, so that
        // window may close.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void UpdateWindows::restyle()
{
    const bool dark = Appearance::instance().isDark();
    const QString onAccent = dark ? QStringLiteral("#17181E") : QStringLiteral("#FFFFFF");
    // darker(115) divides the accent's brightness by 1.15 for the pressed state.
    m_install->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; padding: 6px 16px; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(Palette::accent().name(), onAccent, Palette::accent().darker(115).name()));
    // A style sheet keeps the colours it was given: the text's is named too, so that a switch reaches it.
    m_notes->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 8px; "
                                          "padding: 6px; color: %3; }")
                               .arg(Palette::secondarySurface().name(), Palette::stroke().name(),
                                    QApplication::palette().color(QPalette::Text).name()));
    m_progress->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; }"
                                             "QProgressBar::chunk { background: %2; border-radius: 4px; }")
                                  .arg(Palette::secondarySurface().name(), Palette::accent().name()));
    // Starts from the current palette, so that only the Window role changes.
    QPalette p = palette();
    p.setColor(QPalette::Window, Palette::windowBackground());
    setPalette(p);
    setAutoFillBackground(true);
}
