#pragma once

#include <QWidget>

class InfoDictionary;
class SoftwareUpdateController;
class QCheckBox;
class QLabel;
class QPushButton;

// The software-update rows: installed version, status with the check button, the daily check and a note.
// Shown in the settings form's "软件更新" section and in the About window.
class UpdateSettings : public QWidget {
    Q_OBJECT
public:
    explicit UpdateSettings(SoftwareUpdateController& updater, QWidget* parent = nullptr);

    // "<short version>（<build>）", "—" for a value that is missing or not text.
    static QString currentVersionText(const InfoDictionary& info);

    bool getAutomaticChecks() const;
    void setAutomaticChecks(bool on);

    QLabel* statusLabel() const { return m_status; }
    QPushButton* checkButton() const { return m_check; }
    QCheckBox* automaticChecksToggle() const { return m_automatic; }

private:
    void refresh();

    SoftwareUpdateController& m_updater;
    QLabel* m_version;
    QLabel* m_status;
    QPushButton* m_check;
    QCheckBox* m_automatic;
};
