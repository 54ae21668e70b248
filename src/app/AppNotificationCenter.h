#pragma once

#include <QObject>
#include <QString>

// The in-process notifications of the menu commands: "OrvessaNewItem", "OrvessaFocusSearch" and
// "OrvessaEditItem", posted without an object for the vault browser to receive.
class AppNotificationCenter : public QObject {
    Q_OBJECT
public:
    static AppNotificationCenter& instance();
    static QString newItem() { return QStringLiteral("OrvessaNewItem"); }
    static QString focusSearch() { return QStringLiteral("OrvessaFocusSearch"); }
    static QString editItem() { return QStringLiteral("OrvessaEditItem"); }

    void post(const QString& name);

signals:
    void posted(const QString& name);
    void OrvessaNewItem();
    void OrvessaFocusSearch();
    void OrvessaEditItem();

private:
    using QObject::QObject;
};
