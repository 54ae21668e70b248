#include "app/AlertText.h"

#include <QLabel>
#include <QMessageBox>

namespace {

void makePlain(QMessageBox* alert)
{
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        if (auto* label = alert->findChild<QLabel*>(QLatin1String(name))) {
            label->setTextFormat(Qt::PlainText);
            label->setOpenExternalLinks(false);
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

QString minimumTextWidth(int pixels)
{
    return QStringLiteral("QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: %1px; }").arg(pixels);
}

} // namespace AlertText
