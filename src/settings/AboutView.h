#pragma once

#include <QWidget>

class SoftwareUpdateController;
class UpdateSettings;

// The About window's content: the application's mark, name and slogan above the software-update block.
// Always 480 by 330.
class AboutView : public QWidget {
    Q_OBJECT
public:
    explicit AboutView(SoftwareUpdateController& updater, QWidget* parent = nullptr);

    UpdateSettings* updateSettings() const { return m_settings; }

private:
    UpdateSettings* m_settings;
};
