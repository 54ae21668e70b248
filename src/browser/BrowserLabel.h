#pragma once

#include <QLabel>
#include <functional>

// A label that shows its text as plain text (never markup) in a colour looked up whenever the appearance
// changes.
class BrowserLabel : public QLabel {
    Q_OBJECT
public:
    explicit BrowserLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setColorSource(std::function<QColor()> source);

    // On one line, cut with "…" where the text does not fit; the whole text is then the tool tip. A long text so
    // never widens the layout it sits in.
    void setElided(bool elided);
    // What is drawn, and the tool tip that goes with it (empty while the whole text shows).
    QString shownText() const;
    QString fullTextTip() const;

    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColor();
    std::function<QColor()> m_color;
    bool m_elided = false;
};
