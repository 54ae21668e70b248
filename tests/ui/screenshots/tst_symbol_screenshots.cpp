// Draws every symbol at the sizes and weights the interface uses into <build>/screenshots/symbols.png, so that a
// change to how symbols are drawn shows up against the reference picture.
#include "app/Symbols.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

class SymbolScreenshots : public QObject {
    Q_OBJECT

private slots:
    void everySymbol()
    {
        const QStringList names = Symbols::names();
        QVERIFY(names.size() > 30);
        const QList<int> sizes{9, 11, 13, 14, 16, 18, 26, 48};
        const QList<qreal> weights{1.0, 1.15};
        const int cell = 52;
        QImage image(cell * int(sizes.size() * weights.size()), cell * int(names.size()),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        for (int row = 0; row < names.size(); ++row) {
            int column = 0;
            for (qreal weight : weights)
                for (int size : sizes) {
                    // Half-pixel offsets as well, as buttons centre their symbols on them.
                    const qreal offset = (column % 2) * 0.5;
                    const QRectF rect(column * cell + 2 + offset, row * cell + 2 + offset, size, size);
                    QVERIFY(Symbols::paint(painter, names[row], rect, QColor(20, 20, 60), weight));
                    ++column;
                }
        }
        painter.end();
        QString dir = qEnvironmentVariable("ORVESSA_SCREENSHOT_DIR");
        if (dir.isEmpty()) dir = QDir::current().filePath(QStringLiteral("screenshots"));
        QDir().mkpath(dir);
        QVERIFY(image.save(QDir(dir).filePath(QStringLiteral("symbols.png"))));
    }
};

QTEST_MAIN(SymbolScreenshots)
#include "tst_symbol_screenshots.moc"
