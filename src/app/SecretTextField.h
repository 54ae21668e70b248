#pragma once

#include <QLineEdit>

// A framed secret field for sheets: masked, input methods off, Return emits submitted() once and goes no
// further (it never reaches a dialog's default button).
class SecretTextField : public QLineEdit {
    Q_OBJECT
public:
    SecretTextField(const QString& placeholder, const QString& identifier, QWidget* parent = nullptr);
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
};
