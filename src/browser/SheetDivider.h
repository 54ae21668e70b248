#pragma once

#include <QWidget>

// A one-pixel line in the outline colour.
class SheetDivider : public QWidget {
    Q_OBJECT
public:
    explicit SheetDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};
