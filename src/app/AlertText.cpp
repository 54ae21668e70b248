/*
 * Sets an alert's texts, then adjusts the labels that show them, found by Qt's internal object
 * names. The minimum width is kept as a dynamic property on the alert, so it also reaches an
 * informative label created later.
 */
#include "app/AlertText.h"

#include <QLabel>
#include <QMessageBox>

namespace {

constexpr char minimumWidthProperty[] = "alertTextMinimumWidth";

// The informative label is created with the first informative text, so this runs after every change of it.
void makePlain(QMessageBox* alert)
{
    // An unset property converts to 0, which leaves the labels' width alone.
    const int minimumWidth = alert->property(minimumWidthProperty).toInt();
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        if (auto* label = alert->findChild<QLabel*>(QLatin1String(name))) {
            label->setTextFormat(Qt::PlainText);
            label->setOpenExternalLinks(false);
            if (minimumWidth > 0) label->setMinimumWidth(minimumWidth);
        }
    }
}

} // namespace

namespace AlertText {

void set(QMessageBox* alert, const QString& text, const QString& informative)
{
    alert->setTextFormat(Qt::PlainText);
    alert->setText(text);
    setInformative(alert, informative);
}

void setInformative(QMessageBox* alert, const QString& informative)
{
    alert->setInformativeText(informative);
    makePlain(alert);
}

void setMinimumTextWidth(QMessageBox* alert, int pixels)
{
    alert->setProperty(minimumWidthProperty, pixels);
    makePlain(alert);
}

} // namespace AlertText
