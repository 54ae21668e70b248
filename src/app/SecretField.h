#pragma once

#include <QWidget>

class AppModel;
class CopyAction;
class QLabel;
class QToolButton;
class SelectableText;

// One labelled value of an item: masked while secret until the eye reveals it, "未填写" when empty, with a
// copy button for a non-empty value. A long value wraps, inside a word where it must, so the buttons keep their
// place however narrow the row.
class SecretField : public QWidget {
    Q_OBJECT
public:
    SecretField(AppModel& model, const QString& label, const QString& value, bool secret, QWidget* parent = nullptr);

    void setValue(const QString& value);
    QString value() const { return m_value; }
    void setLabel(const QString& label);
    bool revealed() const { return m_reveal; }
    // Reveals or masks a secret value, as the eye does, without counting as activity.
    void setRevealed(bool revealed);
    QString displayText() const;
    static QString maskText() { return QStringLiteral("••••••••••••"); }
    static QString emptyText() { return QStringLiteral("未填写"); }

    SelectableText* valueText() const { return m_valueText; }
    QToolButton* revealButton() const { return m_revealButton; }
    CopyAction* copyButton() const { return m_copy; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void toggleReveal();
    void refresh();

    AppModel& m_model;
    QString m_label;
    QString m_value;
    bool m_secret;
    bool m_reveal = false;
    QLabel* m_titleLabel;
    SelectableText* m_valueText;
    QToolButton* m_revealButton;
    CopyAction* m_copy;
};
