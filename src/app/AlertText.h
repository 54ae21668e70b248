#pragma once

#include <QString>

class QMessageBox;

// Texts of an alert. Every message is plain text: markup or a link in it (an error from a server, an item's
// name) shows as typed and opens nothing.
namespace AlertText {

// Sets the alert's main text and its informative text, both plain.
void set(QMessageBox* alert, const QString& text, const QString& informative);
// Sets the informative text alone, plain.
void setInformative(QMessageBox* alert, const QString& informative);
// Gives the alert's texts, not its icon, a minimum width. No style sheet: one would keep the alert in the colours
// of the appearance it was first shown in.
void setMinimumTextWidth(QMessageBox* alert, int pixels);

} // namespace AlertText
