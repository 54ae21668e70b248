/*
 * Picks a tint and either a symbol or a letter for a vault item, and paints it on a rounded,
 * faintly tinted square. look() makes the choices from the item's name and kind, and paint() draws
 * them. Both are static, so a list can paint avatars without a widget per row; the widget itself
 * just keeps a copy of the item and calls paint().
 */
#include "app/ItemAvatar.h"

#include "app/Palette.h"
#include "app/Symbols.h"
#include "app/Typography.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

namespace {

// Whether a character continues a word written in letters or digits, so that "Apple" next to it is only part of
// that word ("Pineapple", "Applesauce"). Chinese, Japanese and Korean text runs on without spaces: "Apple账号"
// still names Apple.
bool continuesWord(QChar c)
{
    // Tested first because a mark is neither letter nor number: a combining accent after "Apple"
    // belongs to its last letter, so the word has not ended.
    if (c.isMark()) return true;
    if (!c.isLetterOrNumber()) return false;
    switch (c.script()) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
    case QChar::Script_Bopomofo: return false;
    default: return true;
    }
}

// The word "Apple" in any letter case.
bool mentionsApple(const QString& name)
{
    static const QLatin1String word("Apple");
    // A rejected match does not end the search. In "Pineapple Apple" the match at 4 fails because
    // an "e" comes before it; the next one, at 10, follows a space and ends the text, so the name
    // counts.
    for (qsizetype at = name.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
         at = name.indexOf(word, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + word.size();
        const bool startsWord = at == 0 || !continuesWord(name.at(at - 1));
        const bool endsWord = end == name.size() || !continuesWord(name.at(end));
        if (startsWord && endsWord) return true;
    }
    return false;
}

// Takes a whole visible character, so a surrogate pair or a letter with a combining accent is not
// cut in two. Empty text has no next boundary, and left(1) then gives an empty string.
QString firstGrapheme(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text.left(1);
}

} // namespace

ItemAvatar::ItemAvatar(const VaultItem& item, int size, QWidget* parent)
    : QWidget(parent)
    , m_item(item)
{
    setFixedSize(size, size);
    // Clicks pass through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ItemAvatar::setItem(const VaultItem& item)
{
    m_item = item;
    update();
}

ItemAvatar::Look ItemAvatar::look(const VaultItem& item)
{
    Look result{Tint::accent, {}, {}, 0.44};
    const bool apple = mentionsApple(item.name);
    // The first match wins: the Apple name beats the kind, and the kind beats "微信". A login named
    // "微信" is green with the letter "微", while a Wi-Fi item of that name stays teal.
    if (apple) result.tint = Tint::primary;
    else if (item.kind == ItemKind::api) result.tint = Tint::indigo;
    else if (item.kind == ItemKind::wifi) result.tint = Tint::teal;
    else if (item.kind == ItemKind::note) result.tint = Tint::orange;
    else if (item.name.contains(QStringLiteral("微信"))) result.tint = Tint::green;

    // paint() draws the text only when the symbol is empty, so each branch fills just one of the
    // two. An unnamed item gets the key symbol but keeps the tint of its kind.
    if (apple) {
        result.symbol = QStringLiteral("apple.logo");
        result.scale = 0.52;
    } else if (item.name.isEmpty()) {
        result.symbol = QStringLiteral("key.horizontal");
    } else if (item.kind == ItemKind::login) {
        result.text = QLocale().toUpper(firstGrapheme(item.name));
        result.scale = 0.45;
    } else {
        result.symbol = ItemKinds::symbolName(item.kind);
    }
    return result;
}

QColor ItemAvatar::color(Tint tint)
{
    switch (tint) {
    case Tint::primary: return Palette::primaryLabel();
    case Tint::indigo: return Palette::systemIndigo();
    case Tint::teal: return Palette::systemTeal();
    case Tint::orange: return Palette::systemOrange();
    case Tint::green: return Palette::systemGreen();
    case Tint::accent: break;
    }
    return Palette::accent();
}

void ItemAvatar::paint(QPainter& painter, const QRectF& rect, const VaultItem& item)
{
    const Look l = look(item);
    const QColor tint = color(l.tint);
    const qreal size = qMin(rect.width(), rect.height());
    // The largest centred square: in a 60 × 40 rect it is 40 wide, its corner radius is 10.8 and a
    // glyph at scale 0.45 is 18 high.
    const QRectF square(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(square, 0.27 * size, 0.27 * size);
    painter.fillPath(path, Palette::withOpacity(tint, 0.09));
    const qreal glyph = l.scale * size;
    if (!l.symbol.isEmpty()) {
        const qreal weight = (item.name.isEmpty() || l.symbol == QLatin1String("apple.logo")) ? 1.0 : 1.08;
        Symbols::paint(painter, l.symbol,
                       QRectF(square.center().x() - glyph / 2, square.center().y() - glyph / 2, glyph, glyph), tint,
                       weight);
    } else {
        painter.setPen(tint);
        painter.setFont(Typography::rounded(glyph, QFont::DemiBold));
        painter.drawText(square, Qt::AlignCenter, l.text);
    }
    painter.restore();
}

void ItemAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_item);
}
