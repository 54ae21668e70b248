#pragma once

#include "vault/VaultItem.h"

#include <QWidget>

// The avatar of an item: a glyph in a square tinted by the item's name and kind.
class ItemAvatar : public QWidget {
    Q_OBJECT
public:
    enum class Tint { primary, indigo, teal, orange, green, accent };
    struct Look {
        Tint tint;
        QString symbol; // a symbol name, or empty when text is shown
        QString text;   // the first character of a login's name, upper-cased
        qreal scale;    // glyph size relative to the avatar
    };

    ItemAvatar(const VaultItem& item, int size, QWidget* parent = nullptr);
    void setItem(const VaultItem& item);

    static Look look(const VaultItem& item);
    static QColor color(Tint tint);
    static void paint(QPainter& painter, const QRectF& rect, const VaultItem& item);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    VaultItem m_item;
};
