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
// A style sheet that gives the alert's texts, not its icon, a minimum width.
QString minimumTextWidth(int pixels);

} // namespace AlertText
