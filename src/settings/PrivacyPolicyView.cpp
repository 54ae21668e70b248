/*
 * Builds the privacy policy as a scrolling column of cards, one for each pair that sections()
 * returns. The pair's first text becomes the section header and the second the card's body. The
 * last card also gets the selectable feedback address, and the whole column sits inside a
 * navigation frame whose button accepts the dialog.
 */
#include "settings/PrivacyPolicyView.h"

#include "app/Palette.h"
#include "app/ParagraphLabel.h"
#include "app/SelectableText.h"
#include "app/Typography.h"
#include "browser/SheetNavigation.h"
#include "browser/SheetParts.h"
#include "settings/FeedbackAddress.h"

#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// The order matters: the constructor adds the feedback address to whichever section comes last, so
// the contact section has to stay at the end. Adjacent literals are joined without a separator.
QList<QPair<QString, QString>> PrivacyPolicyView::sections()
{
    return {
        {QStringLiteral("密码库与解锁"),
         QStringLiteral(
             "Orvessa在设备上加密保存账号、密码、笔记和其他条目。主密码用于在本机解锁，Orvessa开发者无法获取你的"
             "主密码。指纹由系统验证。开启生物识别后，系统密钥环在本机保护解锁凭据。")},
        {QStringLiteral("云端与导入"),
         QStringLiteral(
             "开启设备间同步后，Orvessa只会把加密后的密码库保存到你自己配置的 CouchDB 服务器。主密码和本机"
             "解锁凭据不会随密码库同步。导入文件只在本机读取，独立备份由你选择保存位置。除检查更新外，没有其他资料"
             "离开本机。")},
        {QStringLiteral("控制与删除"),
         QStringLiteral(
             "你可以暂停同步，并在回收站中永久删除条目。暂停同步会保留设备和云端中已有的加密资料，独立导出的备份"
             "由你自行管理。你也可以在自己的 CouchDB 服务器上查看Orvessa数据并将其删除。")},
        {QStringLiteral("软件更新"),
         QStringLiteral(
             "官网下载版通过Talmore官网检查和下载签名更新。你可以关闭自动检查，每次安装前由你确认。检查更新不读取或"
             "上传密码库、主密码、解锁凭据或剪贴板；不发送系统画像。服务器会收到下载请求所需的网络信息，并可能保留访问"
             "日志。")},
        {QStringLiteral("联系开发者"),
         QStringLiteral(
             "Orvessa没有广告、跨应用追踪或第三方统计 SDK。通过邮件主动发送的反馈仅用于回复和处理问题。请勿在反馈中"
             "附上主密码、明文密码或导出文件。")},
    };
}

PrivacyPolicyView::PrivacyPolicyView(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("privacyPolicy"));
    setWindowTitle(QStringLiteral("隐私政策"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(540, 560);

    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(16);
    const auto texts = sections();
    for (int i = 0; i < texts.size(); ++i) {
        auto* card = new QWidget;
        auto* rows = new QVBoxLayout(card);
        rows->setContentsMargins(16, 12, 16, 12);
        rows->setSpacing(10);
        auto* body = new ParagraphLabel(texts[i].second);
        // Names count from 1, so the five bodies are privacyBody1 to privacyBody5, and inserting a
        // section shifts the names after it.
        body->setObjectName(QStringLiteral("privacyBody%1").arg(i + 1));
        body->setTextFont(Typography::system(13));
        body->setLineSpacing(2);
        body->setColorSource([] { return Palette::primaryLabel(); });
        rows->addWidget(body);
        // m_address is assigned only here, so sections() must return at least one entry for
        // addressText() to be usable.
        if (i == texts.size() - 1) {
            m_address = new SelectableText;
            m_address->setObjectName(QStringLiteral("privacyFeedbackEmail"));
            m_address->setText(FeedbackAddress::value());
            m_address->setColorSource([] { return Palette::accent(); });
            rows->addWidget(m_address);
        }
        column->addWidget(SheetParts::formSection(texts[i].first, card));
    }
    // Takes up spare height, so the cards keep their natural size at the top.
    column->addStretch(1);

    m_scroll = new QScrollArea;
    SheetParts::prepareScrollArea(m_scroll, [] { return Palette::windowBackground(); });
    m_scroll->setWidget(form);
    // Must follow setWidget, which turns the form's background filling on; otherwise the form
    // would paint over the scroll area's own background.
    form->setAutoFillBackground(false);

    auto* navigation = new SheetNavigation(false, m_scroll);
    navigation->setTitle(QStringLiteral("隐私政策"));
    m_done = new QPushButton(QStringLiteral("完成"));
    m_done->setObjectName(QStringLiteral("privacyDone"));
    m_done->setAutoDefault(false);
    navigation->setConfirmationAction(m_done);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigation);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
}
