// Every picture that has a reference in tests/ui/screenshots/reference must come out of the screenshot tests
// pixel for pixel the same. For a picture that differs, <name>.reference.png (a copy of the reference) and
// <name>.diff.png (the reference dimmed, the differing pixels in red) are written next to the rendered one.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

QDir renderedDir()
{
    return QDir(qEnvironmentVariable("ORVESSA_SCREENSHOT_DIR"));
}
QDir referenceDir()
{
    return QDir(qEnvironmentVariable("ORVESSA_SCREENSHOT_REFERENCE"));
}

QImage load(const QString& path)
{
    QImage image(path);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32);
}

struct Difference {
    qsizetype pixels = 0;
    QRect bounds;
    QImage picture;
};

Difference compare(const QImage& reference, const QImage& rendered)
{
    Difference difference;
    difference.picture = reference.copy();
    {
        QPainter dim(&difference.picture);
        dim.fillRect(difference.picture.rect(), QColor(255, 255, 255, 200));
    }
    for (int y = 0; y < reference.height(); ++y) {
        const auto* want = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
        const auto* got = reinterpret_cast<const QRgb*>(rendered.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(difference.picture.scanLine(y));
        for (int x = 0; x < reference.width(); ++x) {
            if (want[x] == got[x]) continue;
            ++difference.pixels;
            difference.bounds |= QRect(x, y, 1, 1);
            out[x] = qRgb(255, 0, 0);
        }
    }
    return difference;
}

} // namespace

class ScreenshotPixels : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(referenceDir().exists(), qPrintable(referenceDir().path()));
        QVERIFY2(!referenceDir().entryList({QStringLiteral("*.png")}, QDir::Files).isEmpty(), "no reference pictures");
    }

    void sameAsReference_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString& file : referenceDir().entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
            QTest::newRow(qPrintable(file)) << file;
    }

    void sameAsReference()
    {
        QFETCH(QString, name);
        const QImage reference = load(referenceDir().filePath(name));
        QVERIFY2(!reference.isNull(), "the reference cannot be read");
        const QString renderedPath = renderedDir().filePath(name);
        const QImage rendered = load(renderedPath);
        QVERIFY2(!rendered.isNull(), qPrintable(QStringLiteral("not rendered: %1").arg(renderedPath)));
        QCOMPARE(rendered.size(), reference.size());

        const Difference difference = compare(reference, rendered);
        const auto besideRendered = [&name](const char* suffix) {
            return renderedDir().filePath(QString(name).replace(QStringLiteral(".png"), QLatin1String(suffix)));
        };
        const QString diffPath = besideRendered(".diff.png");
        const QString referenceCopy = besideRendered(".reference.png");
        QFile::remove(diffPath);
        QFile::remove(referenceCopy);
        if (difference.pixels == 0) return;
        // The three pictures side by side, so that the log's paths show what differed even after the source tree
        // or the reference has moved on.
        difference.picture.save(diffPath);
        QFile::copy(referenceDir().filePath(name), referenceCopy);
        const QRect& b = difference.bounds;
        QFAIL(qPrintable(QStringLiteral("%1 pixels differ within %2,%3 %4×%5; rendered: %6, reference: %7, "
                                        "differences in red: %8")
                             .arg(difference.pixels)
                             .arg(b.x())
                             .arg(b.y())
                             .arg(b.width())
                             .arg(b.height())
                             .arg(renderedPath, referenceCopy, diffPath)));
    }
};

QTEST_MAIN(ScreenshotPixels)
#include "tst_screenshot_pixels.moc"
