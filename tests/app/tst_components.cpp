#include "app/BrandMark.h"
#include "app/ItemAvatar.h"
#include "app/MenuBarIcon.h"
#include "app/Palette.h"
#include "app/Symbols.h"
#include "app/Typography.h"
#include <QPainter>
#include <QTest>
class Components : public QObject { Q_OBJECT private slots: void t() {
    QImage img(900, 260, QImage::Format_ARGB32); img.fill(Qt::white);
    QPainter p(&img);
    int x = 10, y = 10;
    for (const QString& n : Symbols::names()) { Symbols::paint(p, n, QRectF(x, y, 32, 32), Palette::accent()); p.setFont(Typography::system(8)); p.setPen(Qt::black); p.drawText(QRectF(x-6, y+34, 46, 12), Qt::AlignCenter, n.left(10)); x += 48; if (x > 860) { x = 10; y += 56; } }
    y += 60; x = 10;
    BrandMark::paint(p, QRectF(x, y, 42, 42)); x += 60;
    for (auto [name, kind] : std::vector<std::pair<QString, ItemKind>>{{"邮箱", ItemKind::login}, {"apple wifi", ItemKind::wifi}, {"", ItemKind::api}, {"微信", ItemKind::login}, {"éclair", ItemKind::login}, {"笔记", ItemKind::note}, {"😀 smile", ItemKind::login}}) {
        VaultItem it; it.name = name; it.kind = kind; ItemAvatar::paint(p, QRectF(x, y, 40, 40), it); x += 52; }
    p.drawImage(QPointF(x, y), MenuBarIcon::image(Qt::black, 3.0)); x += 80;
    p.setFont(Typography::system(18, QFont::DemiBold)); p.setPen(Qt::black); p.drawText(x, y + 30, "创建你的密码库 Orvessa");
    p.end(); img.save("/tmp/gallery.png"); } };
QTEST_MAIN(Components)
#include "tst_components.moc"
