/*
 * Supplies a chooser that opens a window-modal file dialog and reports through a callback. The
 * chooser returns at once; the result comes later, either with a path or empty after a cancel.
 */
#include "settings/SettingsFileChooser.h"

#include "app/QtChinese.h"

#include <QDir>
#include <QFileDialog>
#include <memory>

namespace SettingsFileDialogs {

SettingsFileChooser system()
{
    return [](QWidget* parent, const FileRequest& request, std::function<void(FileChoice)> done) {
        auto* dialog = new QFileDialog(parent, request.title);
        dialog->setObjectName(request.mode == FileRequest::save ? QStringLiteral("settingsSaveDialog")
                                                                : QStringLiteral("settingsOpenDialog"));
        QtChinese::prepareFileDialog(dialog);
        if (request.mode == FileRequest::save) {
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            dialog->setFileMode(QFileDialog::AnyFile);
            dialog->setDirectory(QDir::homePath());
            dialog->selectFile(request.defaultName);
        } else {
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
            dialog->setFileMode(QFileDialog::ExistingFile);
            dialog->setDirectory(QDir::homePath());
        }
        if (!request.nameFilters.isEmpty()) dialog->setNameFilters(request.nameFilters);
        dialog->setWindowModality(Qt::WindowModal);
        // Nobody keeps a pointer to the dialog, so it deletes itself when closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Both handlers share this flag, so done runs at most once. It lives on the heap because
        // the handlers run after this function has returned.
        auto reported = std::make_shared<bool>(false);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, reported](const QString& path) {
            if (*reported) return;
            *reported = true;
            // The flag is set before the call, so a signal arriving during done is ignored.
            done(FileChoice{path, std::nullopt});
        });
        QObject::connect(dialog, &QDialog::rejected, dialog, [done, reported] {
            if (*reported) return;
            *reported = true;
            done(FileChoice{});
        });
        dialog->open();
    };
}

} // namespace SettingsFileDialogs
