#pragma once

#include <QDialog>

class QPushButton;
class QScrollArea;
class SelectableText;

// The privacy policy sheet: five read-only sections; "完成" closes only the sheet.
class PrivacyPolicyView : public QDialog {
    Q_OBJECT
public:
    explicit PrivacyPolicyView(QWidget* parent);

    // Header and body of each section, in order.
    static QList<QPair<QString, QString>> sections();

    QPushButton* doneButton() const { return m_done; }
    QScrollArea* scrollArea() const { return m_scroll; }
    SelectableText* addressText() const { return m_address; }

private:
    QPushButton* m_done;
    QScrollArea* m_scroll;
    SelectableText* m_address;
};
