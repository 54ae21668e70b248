#pragma once

#include <QLineEdit>
#include <optional>

// A search field bound to a text owned elsewhere: every edit is reported at once through textEdited, and
// setBoundText() takes the owner's value, except while an input method is composing, so a composition is
// never destroyed. Focus moves in when the owner raises its focus counter, selecting the text the field holds.
class SearchField : public QLineEdit {
    Q_OBJECT
public:
    SearchField(const QString& placeholder, const QString& identifier, const QString& label,
                   bool focusOnAppear = false, int focusRequest = 0, QWidget* parent = nullptr);

    // The owner's text; ignored while an input method composes.
    void setBoundText(const QString& text);
    // Asks for keyboard focus once for every new counter value.
    void setFocusRequest(int request);

    bool isComposing() const { return m_composing; }
    bool pendingFocus() const { return m_pendingFocus; }
    std::optional<int> lastFocusRequest() const { return m_lastFocusRequest; }

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void requestFocus();
    void scheduleFocusAttempt();
    void applyColors();

    bool m_focusOnAttach;
    bool m_pendingFocus = false;
    bool m_composing = false;
    std::optional<int> m_lastFocusRequest;
};
