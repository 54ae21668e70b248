#pragma once

#include <QWidget>

class MacUpdateController;
class MacUpdateSettings;

// The About window's content: the application's mark, name and slogan above the software-update block.
// Always 480 by 330.
class MacAboutView : public QWidget {
    Q_OBJECT
public:
    explicit MacAboutView(MacUpdateController& updater, QWidget* parent = nullptr);

    MacUpdateSettings* updateSettings() const { return m_settings; }

private:
    MacUpdateSettings* m_settings;
};
