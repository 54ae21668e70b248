#pragma once

#include <QAbstractButton>

// A toggle switch that shows a value it does not own: a click only emits toggleRequested with the wanted value;
// the owner sets the shown value with setOn once its state says so.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(QWidget* parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return m_on; }
    QSize sizeHint() const override { return QSize(40, 24); }

signals:
    void toggleRequested(bool on);

protected:
    void paintEvent(QPaintEvent*) override;
    void nextCheckState() override {}

private:
    bool m_on = false;
};
