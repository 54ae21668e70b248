/*
 * Holds what the sheets share: turning a model operation's error into a message of the sheet's
 * own, and building sections, scroll areas and painted backgrounds. run() notes the model's error,
 * performs the operation and leaves the rest to settle(), which a caller can also use directly
 * when the operation ends later, provided it read the error beforehand. Backgrounds come from an
 * event filter that asks for its colour at each paint, so a change of appearance needs only a
 * repaint.
 */
#include "browser/SheetParts.h"

#include "app/CardModifier.h"
#include "app/Palette.h"
#include "app/Typography.h"
#include "session/AppModel.h"

#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
// Fills its widget's background with a colour looked up at every paint.
class BackgroundPainter : public QObject {
public:
    // The watched widget is the parent, so the filter lives exactly as long as the widget unless
    // deleted earlier.
    BackgroundPainter(QWidget* widget, std::function<QColor()> color)
        : QObject(widget)
        , m_color(std::move(color))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            auto* widget = static_cast<QWidget*>(watched);
            QPainter painter(widget);
            painter.fillRect(widget->rect(), m_color());
        }
        // Returning false lets the widget handle its paint event too and draw over the fill.
        return false;
    }

private:
    std::function<QColor()> m_color;
};
} // namespace

namespace SheetParts {

Outcome run(AppModel& model, const std::function<bool()>& operation)
{
    const std::optional<QString> before = model.error();
    const bool ok = operation();
    return settle(model, before, ok);
}

Outcome settle(AppModel& model, const std::optional<QString>& before, bool ok)
{
    Outcome outcome;
    outcome.ok = ok;
    // If the error was "A" and a failing operation sets "B", the outcome carries "B" and the model
    // goes back to "A". A failure that leaves the error as it was gives no message.
    if (!outcome.ok && model.error() != before) outcome.message = model.error();
    // Runs after a success too, so an error set along the way does not stay in the model.
    if (model.error() != before) model.setError(before);
    return outcome;
}

QWidget* formSection(const QString& header, QWidget* card)
{
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!header.isEmpty()) {
        auto* label =
            new ToneLabel(header, Typography::system(11, QFont::DemiBold), [] { return Palette::secondaryLabel(); });
        label->setContentsMargins(10, 0, 0, 0);
        column->addWidget(label);
    }
    CardModifier::apply(card);
    column->addWidget(card);
    return section;
}

void prepareScrollArea(QScrollArea* area, std::function<QColor()> surface)
{
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    // The viewport covers the area's interior and is a widget of its own, so both get the fill.
    paintBackground(area->viewport(), surface);
    paintBackground(area, surface);
    area->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 3px 2px 3px 2px; }"
        "QScrollBar::handle:vertical { background: rgba(128, 128, 140, 110); border-radius: 3px; min-height: 28px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
}

void paintBackground(QWidget* widget, std::function<QColor()> color)
{
    new BackgroundPainter(widget, std::move(color));
}

} // namespace SheetParts
