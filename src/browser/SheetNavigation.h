#pragma once

#include <QPointer>
#include <QWidget>

#include <QAbstractButton>
class QLabel;

// Gives a sheet's content a title bar of its own (the title in the middle, a cancellation action on the leading
// side, a confirmation action on the trailing side) unless the content is embedded in a host that already
// provides one; embedded, the content is shown unchanged and the host reads the title and the actions.
class SheetNavigation : public QWidget {
    Q_OBJECT
public:
    SheetNavigation(bool embedded, QWidget* content, QWidget* parent = nullptr);

    bool embedded() const { return m_embedded; }
    QWidget* content() const { return m_content; }
    void setTitle(const QString& title);
    QString title() const { return m_title; }
    void setCancellationAction(QAbstractButton* button);
    void setConfirmationAction(QAbstractButton* button);
    QAbstractButton* cancellationAction() const { return m_cancel; }
    QAbstractButton* confirmationAction() const { return m_confirm; }
    // The title bar; none when embedded.
    QWidget* bar() const { return m_bar; }

    static constexpr int barHeight = 46;

private:
    bool m_embedded;
    QWidget* m_content;
    QString m_title;
    QPointer<QAbstractButton> m_cancel;
    QPointer<QAbstractButton> m_confirm;
    QWidget* m_bar = nullptr;
    QLabel* m_titleLabel = nullptr;
    class QHBoxLayout* m_leading = nullptr;
    class QHBoxLayout* m_trailing = nullptr;
};
