/*
 * Compares and hashes text by its NFC form, and trims, counts and wipes it. A quick scan skips
 * normalising for texts whose code units all lie below U+0300. Counting takes Qt's grapheme
 * boundaries but swaps those between regional indicators for its own. Nothing is kept between
 * calls, and what a wipe does depends on whether the buffer is shared.
 */
#include "vault/VaultText.h"

#include <QHash>
#include <QTextBoundaryFinder>
#include <openssl/crypto.h>

namespace {

// Every code point below U+0300 is stable under NFC, so such texts need no normalisation.
bool triviallyNfc(const QString& s)
{
    // Surrogates start at 0xD800, so text outside the BMP also takes the slow path.
    for (QChar c : s)
        if (c.unicode() >= 0x300) return false;
    return true;
}

bool regionalIndicatorAt(const QString& s, qsizetype i)
{
    // The index may be negative, since a caller passes boundary - 2.
    if (i < 0 || i + 1 >= s.size() || !s.at(i).isHighSurrogate() || !s.at(i + 1).isLowSurrogate()) return false;
    const char32_t c = QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Qt 6.4 pairs regional indicators wrongly after an emoji ("😀🇨🇳" gives three clusters), so the
// boundaries inside a run of regional indicators are counted here: one after every pair.
bool insideRegionalIndicatorRun(const QString& s, qsizetype boundary)
{
    // An indicator takes two code units, so this asks whether one starts at the boundary and
    // another ends there.
    return regionalIndicatorAt(s, boundary) && regionalIndicatorAt(s, boundary - 2);
}

int boundariesInsideRegionalIndicatorRuns(const QString& s)
{
    int boundaries = 0;
    for (qsizetype i = 0; i < s.size();) {
        int run = 0;
        while (regionalIndicatorAt(s, i)) {
            ++run;
            i += 2;
        }
        // A run of n indicators makes (n + 1) / 2 clusters with one boundary fewer between them: 3
        // give 2 - 1 = 1, 2 give 0.
        if (run > 0)
            boundaries += (run + 1) / 2 - 1;
        else
            ++i;
    }
    return boundaries;
}

} // namespace

namespace VaultText {

QString nfc(const QString& s)
{
    if (triviallyNfc(s)) return s;
    return s.normalized(QString::NormalizationForm_C);
}

bool equal(const QString& a, const QString& b)
{
    if (a == b) return true;
    // Two different texts that are both already NFC cannot be equivalent. If just one is, they
    // still can: U+212B normalises to U+00C5.
    if (triviallyNfc(a) && triviallyNfc(b)) return false;
    return nfc(a) == nfc(b);
}

size_t hash(const QString& s, size_t seed)
{
    if (triviallyNfc(s)) return qHash(s, seed);
    return qHash(s.normalized(QString::NormalizationForm_C), seed);
}

bool isWhitespaceOrNewline(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return QChar::category(c) == QChar::Separator_Space;
    }
}

QString trimmed(const QString& s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end) {
        const QChar c = s.at(begin);
        char32_t cp = c.unicode();
        int len = 1;
        if (c.isHighSurrogate() && begin + 1 < end && s.at(begin + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(c, s.at(begin + 1));
            len = 2;
        }
        if (!isWhitespaceOrNewline(cp)) break;
        begin += len;
    }
    // Stops at begin, so a text of whitespace alone ends as an empty range.
    while (end > begin) {
        const QChar c = s.at(end - 1);
        char32_t cp = c.unicode();
        int len = 1;
        if (c.isLowSurrogate() && end - 2 >= begin && s.at(end - 2).isHighSurrogate()) {
            cp = QChar::surrogateToUcs4(s.at(end - 2), c);
            len = 2;
        }
        if (!isWhitespaceOrNewline(cp)) break;
        end -= len;
    }
    return s.mid(begin, end - begin);
}

int graphemeCount(const QString& s)
{
    if (s.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    int count = 0;
    qsizetype boundary;
    // For "😀🇨🇳" with boundaries 2, 4 and 6, the 4 is dropped and the run of two adds 0, giving 2.
    while ((boundary = finder.toNextBoundary()) != -1)
        if (!insideRegionalIndicatorRun(s, boundary)) ++count;
    return count + boundariesInsideRegionalIndicatorRuns(s);
}

void wipe(QByteArray& bytes)
{
    // Calling data() on a shared buffer would detach and cleanse a fresh copy, so only this
    // reference is dropped; other holders keep their bytes.
    if (!bytes.isEmpty() && !bytes.isDetached()) {
        bytes = QByteArray();
        return;
    }
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

void wipe(QString& text)
{
    if (!text.isEmpty() && text.isDetached())
        OPENSSL_cleanse(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

} // namespace VaultText
