#pragma once

#include <QAbstractButton>

// A key hint of the panel's footer: a key cap and its label. A hint that is also a button reacts to clicks.
class QuickAccessKeyHint : public QAbstractButton {
    Q_OBJECT
public:
    QuickAccessKeyHint(const QString& key, const QString& label, bool clickable, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    QString label() const { return text(); }
    QString key() const { return m_key; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_key;
    bool m_clickable;
};
