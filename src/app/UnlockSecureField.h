#pragma once

#include <QLineEdit>

// The master-password field: a masked field without frame or background (the screen draws the row around it),
// with input methods off. Return emits submitted() once and is not passed on. Focus moves in when the owner
// raises its focus counter to a new positive value; a request made while the field is hidden or disabled is
// carried out when it is next shown.
class UnlockSecureField : public QLineEdit {
    Q_OBJECT
public:
    UnlockSecureField(const QString& identifier, QWidget* parent = nullptr);

    void setBoundText(const QString& text);
    void setFocusRequest(int request);
    int lastRequest() const { return m_lastRequest; }
    bool pendingFocus() const { return m_pendingFocus; }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void submitted();
    void focusChanged(bool focused);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scheduleFocusAttempt();
    void applyColors();

    int m_lastRequest = 0;
    bool m_pendingFocus = false;
};
