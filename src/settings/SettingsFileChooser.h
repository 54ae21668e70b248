#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

// What the settings window asks of a file dialog.
struct FileRequest {
    enum Mode { open, save };
    Mode mode = open;
    QString title;
    QStringList nameFilters;
    // Proposed file name of a save dialog.
    QString defaultName;
};

// What a file dialog reports: a chosen path, a failure's description, or neither (cancelled).
struct FileChoice {
    std::optional<QString> path;
    std::optional<QString> error;
};

// Shows a dialog over the parent and reports once. The application opens a window-modal QFileDialog; tests
// inject their own.
using SettingsFileChooser =
    std::function<void(QWidget* parent, const FileRequest& request, std::function<void(FileChoice)> done)>;

namespace SettingsFileDialogs {
SettingsFileChooser system();
}
