#pragma once

class QFileDialog;

// Qt's own windows in the interface's language whatever the system's.
namespace QtChinese {
// Makes Chinese the default locale and installs Qt's Chinese translations, with the few texts of the file dialog
// that they leave in English. Once per process, after the application object exists.
void install();
// A widget file dialog with Chinese dates: its file model formats them in the system locale, not the default one.
void prepareFileDialog(QFileDialog* dialog);
} // namespace QtChinese
