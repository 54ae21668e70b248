#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QPainter;

// The interface's symbols, drawn in code from one table that maps a symbol name ("lock", "eye.slash", ...)
// to its drawing. Every symbol is designed on a 24 × 24 grid and scaled to the rectangle it is drawn in.
namespace Symbols {
bool has(const QString& name);
QStringList names();
// Draws the symbol centred in rect; weight scales the stroke (1 regular, 1.15 semibold). Unknown names draw
// nothing and return false.
bool paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color, qreal weight = 1.0);
QPixmap pixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0,
               qreal weight = 1.0);
QIcon icon(const QString& name, const QColor& color, int size = 16);
} // namespace Symbols

// A widget that shows one symbol in a colour that is looked up at every paint, so it follows the appearance.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    explicit SymbolView(const QString& name = {}, int size = 16, QWidget* parent = nullptr);

    void setSymbol(const QString& name);
    QString symbol() const { return m_name; }
    void setColorSource(std::function<QColor()> source);
    void setWeight(qreal weight);
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_name;
    int m_size;
    qreal m_weight = 1.0;
    std::function<QColor()> m_color;
};
