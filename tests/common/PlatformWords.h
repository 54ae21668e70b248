#pragma once

// Finds words of another desktop platform in what the application shows: window titles, labels, buttons, fields,
// menus and their actions, tool tips, accessible names and the rows of list models, in every top-level widget.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

namespace PlatformWords {

inline const QStringList& forbidden()
{
    static const QStringList words{QStringLiteral("iCloud"),   QStringLiteral("Apple 账"), QStringLiteral("Face ID"),
                                   QStringLiteral("Touch ID"), QStringLiteral("面容"),     QStringLiteral("钥匙串"),
                                   QStringLiteral("菜单栏"),   QStringLiteral("此 Mac"),   QStringLiteral("⌘"),
                                   QStringLiteral("⌃"),        QStringLiteral("⌥"),        QStringLiteral("⇧")};
    return words;
}

// Texts that name another product as that product, and item data the screens are filled with.
inline QString withoutKeptTexts(QString text)
{
    static const QStringList kept{QStringLiteral("例如：Apple 账号"), QStringLiteral("苹果“密码” / Safari")};
    for (const QString& k : kept) text.remove(k);
    // The screens show an item the user named "Apple 账号": its name alone, or first in its row's text.
    static const QString itemName = QStringLiteral("Apple 账号");
    if (text == itemName) return {};
    if (text.startsWith(itemName + QStringLiteral("，"))) text.remove(0, itemName.size());
    return text;
}

// The offending texts, each with the widget it was found in; empty when every text says what runs here.
inline QStringList foundIn(const QString& text, const QString& where)
{
    QStringList found;
    const QString checked = withoutKeptTexts(text);
    for (const QString& word : forbidden())
        if (checked.contains(word)) found << where + QStringLiteral(": ") + text;
    return found;
}

inline QStringList textsOf(QWidget* widget)
{
    QStringList texts{widget->windowTitle(), widget->toolTip(), widget->accessibleName(),
                      widget->accessibleDescription()};
    if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
    if (auto* line = qobject_cast<QLineEdit*>(widget)) texts << line->text() << line->placeholderText();
    if (auto* edit = qobject_cast<QTextEdit*>(widget)) texts << edit->toPlainText() << edit->placeholderText();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) texts << plain->toPlainText() << plain->placeholderText();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
        const QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            const QModelIndex index = model->index(row, 0, view->rootIndex());
            texts << index.data(Qt::DisplayRole).toString() << index.data(Qt::ToolTipRole).toString()
                  << index.data(Qt::AccessibleTextRole).toString();
        }
    }
    for (QAction* action : widget->actions()) {
        texts << action->text() << action->toolTip() << action->iconText();
        if (QMenu* menu = action->menu()) texts << menu->title();
    }
    return texts;
}

// Every offending text in every top-level widget of the application and all that they hold, hidden parts included
// (menus, the tray menu and alerts are built before they are shown).
inline QStringList inApplication()
{
    QStringList found;
    QSet<QWidget*> seen;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        QList<QWidget*> widgets{top};
        widgets += top->findChildren<QWidget*>();
        for (QWidget* widget : widgets) {
            if (seen.contains(widget)) continue;
            seen.insert(widget);
            const QString where = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
                                  widget->objectName();
            for (const QString& text : textsOf(widget)) found += foundIn(text, where);
        }
    }
    found.removeDuplicates();
    return found;
}

} // namespace PlatformWords
