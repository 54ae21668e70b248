#pragma once

#include <QByteArray>
#include <QString>

// Text rules shared by the vault core: canonical equivalence, trimming and wiping.
namespace VaultText {

// True when the two texts are canonically equivalent Unicode.
bool equal(const QString& a, const QString& b);
// The NFC form; returns the text itself when it is already trivially NFC.
QString nfc(const QString& s);
// A hash that agrees with equal().
size_t hash(const QString& s, size_t seed = 0);

// Unicode space separators, tab, LF, VT, FF, CR, U+0085, U+2028, U+2029.
bool isWhitespaceOrNewline(char32_t c);
QString trimmed(const QString& s);
// Number of user-perceived characters (extended grapheme clusters).
int graphemeCount(const QString& s);

// Overwrite the buffer's bytes before it is released.
void wipe(QByteArray& bytes);
void wipe(QString& text);

} // namespace VaultText

// Hash/equality functors for containers keyed by text under canonical equivalence.
struct CanonicalTextHash {
    size_t operator()(const QString& s) const { return VaultText::hash(s); }
};
struct CanonicalTextEqual {
    bool operator()(const QString& a, const QString& b) const { return VaultText::equal(a, b); }
};
