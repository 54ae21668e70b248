#pragma once

#include "browser/SheetDivider.h"
#include "browser/ToneLabel.h"

#include <QWidget>
#include <functional>
#include <optional>

class AppModel;
class QScrollArea;

// Helpers shared by the editor and the manager sheets.
namespace SheetParts {
// A sheet that shows a failure itself runs the session operation through this: a message the operation leaves
// in the session's error is handed back and taken out of the session before control returns to the event loop,
// so the main window's alert never shows it as well; an error that was already there before stays as it was.
struct Outcome {
    bool ok = false;
    std::optional<QString> message;
};
Outcome run(AppModel& model, const std::function<bool()>& operation);
// The same for an operation that wrote in the background: `before` is the session's error when it started.
Outcome settle(AppModel& model, const std::optional<QString>& before, bool ok);
// A section of a grouped form: an optional header in small secondary text above a card that holds the rows.
QWidget* formSection(const QString& header, QWidget* card);
// Thin overlay-like scroll bars for a sheet's scrolling content, drawn over the given surface colour.
void prepareScrollArea(QScrollArea* area, std::function<QColor()> surface);
// A surface colour for a widget's background that follows the appearance.
void paintBackground(QWidget* widget, std::function<QColor()> color);
// Opens a sheet window-modally; it is deleted when it closes.
template <class Sheet>
Sheet* present(Sheet* sheet)
{
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}
} // namespace SheetParts
