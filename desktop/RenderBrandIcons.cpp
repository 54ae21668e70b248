// Renders the brand mark as the application's icon for the desktop's icon theme:
//   orvessa-render-icons <folder>  writes <folder>/hicolor/scalable/apps/cn.corvane.orvessa.svg and
//                                  <folder>/hicolor/<n>x<n>/apps/cn.corvane.orvessa.png for every size.
#include "app/BrandMark.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgGenerator>
#include <cstdio>

namespace {

// Paints the brand mark into one SVG and nine PNG files, laid out in the folders of an icon theme.
// The SVG is drawn into memory first, because its size attributes are corrected before it is
// saved; each PNG is then painted afresh at its own size, not scaled from a larger one. Exit code
// 1 means a folder or file could not be made, 2 a wrong number of arguments. Files written before
// a failure stay.
const QString kName = QStringLiteral("cn.corvane.orvessa");
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

// The mark leaves a small margin, as the other icons of a theme do.
QRectF markArea(int size)
{
    // From 32 pixels up the margin is a sixteenth of the size: 32 gives 2 and leaves 28 for the
    // mark. Sizes 16, 22 and 24 use the full area.
    const qreal margin = size >= 32 ? size / 16.0 : 0.0;
    return QRectF(margin, margin, size - 2 * margin, size - 2 * margin);
}

QString folder(const QString& root, const QString& sizeName)
{
    const QString path = root + QStringLiteral("/hicolor/") + sizeName + QStringLiteral("/apps");
    // An empty string reports failure; callers test for it before they build a file name.
    return QDir().mkpath(path) ? path : QString();
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to be set before the QGuiApplication is made, which picks its platform then. No display
    // is needed this way.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: orvessa-render-icons <folder>\n");
        return 2;
    }
    const QString root = arguments.at(1);

    const QString scalable = folder(root, QStringLiteral("scalable"));
    if (scalable.isEmpty()) return 1;
    QBuffer buffer;
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(512, 512));
    svg.setViewBox(QRect(0, 0, 512, 512));
    svg.setTitle(QStringLiteral("Orvessa"));
    {
        // The inner scope ends the painter, and only then has the generator written the complete
        // SVG to the buffer.
        QPainter painter;
        if (!painter.begin(&svg)) return 1;
        BrandMark::paint(painter, markArea(512));
    }
    // The generator gives the size in millimetres; an icon's is in pixels.
    QString text = QString::fromUtf8(buffer.data());
    text.replace(QRegularExpression(QStringLiteral("<svg width=\"[^\"]*\" height=\"[^\"]*\"")),
                 QStringLiteral("<svg width=\"512\" height=\"512\""));
    QFile file(scalable + QLatin1Char('/') + kName + QStringLiteral(".svg"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0) return 1;
    file.close();

    for (const int size : kSizes) {
        // arg() replaces both places at once, so 16 gives "16x16".
        const QString path = folder(root, QStringLiteral("%1x%1").arg(size));
        if (path.isEmpty()) return 1;
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels until it is filled.
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            BrandMark::paint(painter, markArea(size));
        }
        if (!image.save(path + QLatin1Char('/') + kName + QStringLiteral(".png"))) return 1;
    }
    return 0;
}
