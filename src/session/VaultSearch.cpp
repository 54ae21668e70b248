#include "session/VaultSearch.h"

#include "vault/VaultText.h"

#include <QCollator>
#include <QHash>
#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <array>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

QCollator& nameCollator() {
    thread_local QCollator collator = [] {
        QCollator c{QLocale(QLocale::Chinese, QLocale::China)};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    return collator;
}

// Collation keys are costly to make and the same names are sorted again on every read of the list,
// so they are remembered per thread (a bounded memo; it changes no result).
QHash<QString, QCollatorSortKey>& nameKeyMemo() {
    thread_local QHash<QString, QCollatorSortKey> memo;
    return memo;
}

QCollatorSortKey nameSortKey(const QString& name) {
    constexpr qsizetype limit = 200000;
    QHash<QString, QCollatorSortKey>& memo = nameKeyMemo();
    const auto found = memo.constFind(name);
    if (found != memo.cend()) return *found;
    if (memo.size() >= limit) memo.clear();
    return *memo.insert(name, nameCollator().sortKey(VaultText::nfc(name)));
}

// The text without combining marks, for the diacritic-insensitive name prefix.
QString withoutMarks(const QString& text) {
    // Text without any character that has a canonical decomposition or is a mark stays as it is:
    // ASCII and Latin-1 controls and symbols, CJK punctuation (without the ideographic tone marks
    // U+302A..U+302D), ideographs and full-width forms.
    const auto plain = [](char16_t c) {
        return c < 0xC0 || (c >= 0x3000 && c <= 0x3029) || (c >= 0x302E && c <= 0x303F) ||
               (c >= 0x3100 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF);
    };
    if (std::all_of(text.cbegin(), text.cend(), [&](QChar c) { return plain(c.unicode()); })) return text;
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const QChar c = decomposed.at(i);
        char32_t cp = c.unicode();
        if (c.isHighSurrogate() && i + 1 < decomposed.size() && decomposed.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(c, decomposed.at(i + 1));
            if (QChar::category(cp) != QChar::Mark_NonSpacing) out.append(decomposed.mid(i, 2));
            ++i;
            continue;
        }
        if (QChar::category(cp) != QChar::Mark_NonSpacing) out.append(c);
    }
    return out;
}

// A term made only of ASCII and CJK characters: no other character folds to one of them except
// the three below, so the case-insensitive test reduces to ASCII lower-casing.
std::optional<std::u16string> simpleFolded(const QString& term) {
    std::u16string out;
    out.reserve(size_t(term.size()));
    for (QChar qc : term) {
        char16_t c = qc.unicode();
        if (c < 128) {
            if (c >= 'A' && c <= 'Z') c = char16_t(c + 32);
        } else if (c < 0x3000 || c > 0x9FFF) {
            return std::nullopt;
        }
        out.push_back(c);
    }
    return out;
}

enum class Found { yes, no, unsure };

Found simpleContains(QStringView field, const std::u16string& term) {
    const qsizetype n = field.size();
    const qsizetype m = qsizetype(term.size());
    if (m == 0) return Found::yes;
    const char16_t* f = field.utf16();
    for (qsizetype i = 0; i + m <= n; ++i) {
        qsizetype j = 0;
        for (; j < m; ++j) {
            char16_t c = f[i + j];
            if (c < 128) {
                if (c >= 'A' && c <= 'Z') c = char16_t(c + 32);
            } else if (c == 0x212A || c == 0x017F || c == 0x0130) {
                return Found::unsure; // Kelvin sign, long s, dotted I fold to ASCII letters
            }
            if (c != term[size_t(j)]) break;
        }
        if (j == m) return Found::yes;
    }
    return Found::no;
}

struct Term {
    QString text; // NFC
    std::optional<std::u16string> folded;
    // A term of ASCII and CJK characters that has no marks to ignore.
    bool foldedUnmarked = false;
    mutable QString unmarked; // computed on first use
    mutable bool unmarkedReady = false;
    bool containedIn(const QString& field) const {
        if (folded) {
            const Found found = simpleContains(field, *folded);
            if (found != Found::unsure) return found == Found::yes;
        }
        return QStringView(field).contains(QStringView(text), Qt::CaseInsensitive);
    }
    const QString& withoutMarks() const {
        if (!unmarkedReady) {
            unmarked = ::withoutMarks(text);
            unmarkedReady = true;
        }
        return unmarked;
    }
};

struct Ranked {
    int score;
    int recent;
    qsizetype index;
    qsizetype nameRank = 0;
};

int compareIds(const QUuid& a, const QUuid& b) {
    if (a.data1 != b.data1) return a.data1 < b.data1 ? -1 : 1;
    if (a.data2 != b.data2) return a.data2 < b.data2 ? -1 : 1;
    if (a.data3 != b.data3) return a.data3 < b.data3 ? -1 : 1;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return a.data4[i] < b.data4[i] ? -1 : 1;
    return 0;
}

template <typename TypeName>
std::optional<int> scoreItem(const VaultItem& item, const TypeName& typeNameOf, const std::vector<Term>& terms) {
    if (terms.empty()) return 0;
    const QString name = VaultText::nfc(item.name);
    const QString username = VaultText::nfc(item.username);
    const QString website = VaultText::nfc(item.website);
    QString category;
    QString typeName;
    bool othersReady = false;
    int score = 0;
    for (const Term& term : terms) {
        int points = 0;
        if (term.containedIn(name)) {
            if (QString::compare(name, term.text, Qt::CaseInsensitive) == 0)
                points = 100;
            else if (withoutMarks(name).startsWith(term.withoutMarks(), Qt::CaseInsensitive))
                points = 70;
            else
                points = 50;
        } else {
            if (term.containedIn(username)) {
                points = 35;
            } else if (term.containedIn(website)) {
                points = 25;
            } else {
                if (!othersReady) {
                    category = VaultText::nfc(item.category);
                    typeName = VaultText::nfc(typeNameOf());
                    othersReady = true;
                }
                if (term.containedIn(category) || term.containedIn(typeName)) points = 10;
            }
            // A name that does not contain the term can still begin with it once diacritics are ignored.
            if (points > 0 && withoutMarks(name).startsWith(term.withoutMarks(), Qt::CaseInsensitive)) points = 70;
        }
        if (points == 0) return std::nullopt;
        score += points;
    }
    return score;
}

std::vector<Term> prepareTerms(const QStringList& terms) {
    std::vector<Term> out;
    out.reserve(size_t(terms.size()));
    for (const QString& t : terms) {
        const QString text = VaultText::nfc(t);
        Term term{text, simpleFolded(text), false, QString(), false};
        term.foldedUnmarked = term.folded.has_value() && term.withoutMarks() == text;
        out.push_back(std::move(term));
    }
    return out;
}

// Same text: held data seen again, or equal contents.
bool sameText(const QString& a, const QString& b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

constexpr char16_t fieldSeparator = 0;

// Where `needle` (not empty) first occurs in `hay`, or npos; eight first-character candidates at a time.
size_t findText(std::u16string_view hay, std::u16string_view needle)
{
    const size_t n = hay.size(), m = needle.size();
    if (m > n) return std::u16string_view::npos;
    const char16_t* h = hay.data();
    const char16_t first = needle[0];
    const size_t last = n - m; // the last place a match can start
    const auto matchesAt = [&](size_t pos) {
        return std::memcmp(h + pos + 1, needle.data() + 1, (m - 1) * sizeof(char16_t)) == 0;
    };
    size_t i = 0;
#ifdef __SSE2__
    const __m128i f = _mm_set1_epi16(short(first));
    for (; i + 8 <= last + 1; i += 8) {
        unsigned mask =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i)), f)));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            if (matchesAt(i + size_t(bit / 2))) return i + size_t(bit / 2);
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; i <= last; ++i)
        if (h[i] == first && matchesAt(i)) return i;
    return std::u16string_view::npos;
}

// What the search reads of one item, remembered per thread while the item stays as it is: the searched fields in
// NFC and, for the terms of ASCII and CJK only, one lower-cased text of all of them. Holds names, accounts, web
// sites and categories (never passwords or notes); forgetNames() drops it.
struct SearchText {
    // What every search reads first, together.
    bool filled = false;
    // Kelvin sign, long s or dotted I somewhere: the plain lower-casing is not enough, the full test is used.
    bool needsFullTest = false;
    // The name has no marks to ignore.
    bool plainName = false;
    ItemKind kind = ItemKind::login;
    // Counts the fills: a list that saw this text describe its item at one count needs no look at the item while
    // the count stays.
    quint32 version = 0;
    // The name's place among all remembered names (equal collation keys, equal places); valid while the memo's
    // ranks are.
    qsizetype nameRank = 0;
    std::array<qsizetype, 3> ends{}; // where the name, the account and the web site end in `folded`
    std::u16string folded;           // name, account, web site, category, type name, each ended by fieldSeparator
    // The sources, held so that an unchanged item is recognised by its shared data.
    QString name, username, website, category;
    std::optional<QString> typeID;

    QString nfcName, nfcUsername, nfcWebsite, nfcCategory, nfcTypeName;
    QString unmarkedName;

    bool describes(const VaultItem& item) const
    {
        return filled && kind == item.kind && sameText(name, item.name) && sameText(username, item.username) &&
               sameText(website, item.website) && sameText(category, item.category) &&
               typeID.has_value() == item.typeID.has_value() && (!typeID || sameText(*typeID, *item.typeID));
    }

    void fill(const VaultItem& item, const QString& typeName)
    {
        name = item.name;
        username = item.username;
        website = item.website;
        category = item.category;
        typeID = item.typeID;
        kind = item.kind;
        filled = true;
        ++version;
        nfcName = VaultText::nfc(name);
        nfcUsername = VaultText::nfc(username);
        nfcWebsite = VaultText::nfc(website);
        nfcCategory = VaultText::nfc(category);
        nfcTypeName = VaultText::nfc(typeName);
        unmarkedName = withoutMarks(nfcName);
        plainName = unmarkedName == nfcName;
        folded.clear();
        folded.reserve(size_t(nfcName.size() + nfcUsername.size() + nfcWebsite.size() + nfcCategory.size() +
                              nfcTypeName.size() + 5));
        needsFullTest = false;
        int field = 0;
        for (const QString* text : {&nfcName, &nfcUsername, &nfcWebsite, &nfcCategory, &nfcTypeName}) {
            for (QChar qc : *text) {
                char16_t c = qc.unicode();
                if (c >= 'A' && c <= 'Z')
                    c = char16_t(c + 32);
                else if (c == 0x212A || c == 0x017F || c == 0x0130)
                    needsFullTest = true;
                folded.push_back(c);
            }
            folded.push_back(fieldSeparator);
            if (field < 3) ends[size_t(field)] = qsizetype(folded.size());
            ++field;
        }
    }

    // The first searched field that contains the term: 0 name, 1 account, 2 web site, 3 category or type name;
    // -1 for none.
    int firstFieldWith(const Term& term, bool foldedTest) const
    {
        if (foldedTest && !needsFullTest) {
            const size_t at = findText(folded, *term.folded);
            if (at == std::u16string_view::npos) return -1;
            const qsizetype pos = qsizetype(at);
            return pos < ends[0] ? 0 : pos < ends[1] ? 1 : pos < ends[2] ? 2 : 3;
        }
        if (term.containedIn(nfcName)) return 0;
        if (term.containedIn(nfcUsername)) return 1;
        if (term.containedIn(nfcWebsite)) return 2;
        if (term.containedIn(nfcCategory) || term.containedIn(nfcTypeName)) return 3;
        return -1;
    }
};

// The remembered text of one item of a list, and the fill count at which it was seen to describe that item.
// An empty query reads only these, while no text was filled since they were checked.
struct TextRef {
    SearchText* text = nullptr;
    quint32 version = 0;
    quint64 checkedAt = ~quint64(0); // the memo's fill count when the text was last seen to describe the item
    quint64 rankedAt = ~quint64(0);  // the memo's ranking count when nameRank was copied
    qsizetype nameRank = 0;
};

// A prepared term and whether the folded text answers for it.
struct SearchTerm {
    const Term* term;
    bool foldedTest;
};

// QString::startsWith(prefix, Qt::CaseInsensitive), answered here for a prefix of ASCII and CJK characters only
// (simple): no other character folds to one of those except the three that send it to Qt's own test.
bool beginsWith(const QString& text, const QString& prefix, bool simple)
{
    if (!simple) return text.startsWith(prefix, Qt::CaseInsensitive);
    if (prefix.size() > text.size()) return false;
    const auto* a = reinterpret_cast<const char16_t*>(text.utf16());
    const auto* b = reinterpret_cast<const char16_t*>(prefix.utf16());
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        char16_t c = a[i];
        char16_t t = b[i];
        if (c < 128) {
            if (c >= 'A' && c <= 'Z') c = char16_t(c + 32);
        } else if (c == 0x212A || c == 0x017F || c == 0x0130) {
            return text.startsWith(prefix, Qt::CaseInsensitive);
        }
        if (t < 128) {
            if (t >= 'A' && t <= 'Z') t = char16_t(t + 32);
        } else if (t < 0x3000 || t > 0x9FFF) {
            return text.startsWith(prefix, Qt::CaseInsensitive);
        }
        if (c != t) return false;
    }
    return true;
}

std::optional<int> scoreText(const SearchText& text, const std::vector<SearchTerm>& terms)
{
    int score = 0;
    for (const SearchTerm& t : terms) {
        const Term& term = *t.term;
        const int field = text.firstFieldWith(term, t.foldedTest);
        int points = 0;
        const bool simple = term.folded.has_value();
        if (field >= 0 && t.foldedTest && term.foldedUnmarked && text.plainName && !text.needsFullTest) {
            // The lower-cased text begins with the name: both tests below read it there.
            const std::u16string& f = *term.folded;
            const size_t nameLength = size_t(text.ends[0]) - 1;
            const bool prefix = f.size() <= nameLength && std::equal(f.cbegin(), f.cend(), text.folded.cbegin());
            if (field == 0)
                points = prefix ? (f.size() == nameLength ? 100 : 70) : 50;
            else
                points = prefix ? 70 : field == 1 ? 35 : field == 2 ? 25 : 10;
            score += points;
            continue;
        }
        switch (field) {
        case -1: return std::nullopt;
        case 0:
            // For ASCII and CJK terms, case-insensitive equality is the same length and the one beginning with the
            // other.
            if (simple ? text.nfcName.size() == term.text.size() && beginsWith(text.nfcName, term.text, true)
                       : QString::compare(text.nfcName, term.text, Qt::CaseInsensitive) == 0)
                points = 100;
            else if (beginsWith(text.unmarkedName, term.withoutMarks(), simple))
                points = 70;
            else
                points = 50;
            break;
        default:
            points = field == 1 ? 35 : field == 2 ? 25 : 10;
            if (beginsWith(text.unmarkedName, term.withoutMarks(), simple)) points = 70;
        }
        score += points;
    }
    return score;
}

struct UuidHash {
    size_t operator()(const QUuid& id) const { return qHash(id); }
};

struct SearchMemo {
    // Node-based, so that a text stays where it is while others are added.
    std::unordered_map<QUuid, SearchText, UuidHash> texts;
    bool ranksReady = false;
    quint64 fills = 0;
    quint64 rankings = 0;
    // The types the type names were read from; held, so the same data means the same types.
    QList<ItemType> types;

    // The items, types and prepared terms of the last search and the indexes of its hits: a query that only
    // narrows the last one is answered from those hits.
    ItemList lastItems;
    QList<ItemType> lastTypes;
    QStringList lastTerms; // NFC; empty when the last terms were not all ASCII and CJK
    bool lastAllSimple = false;
    std::vector<qsizetype> lastHits;
    bool lastValid = false;

    // The lists searched lately (held, so the same data means the same items), newest first, with the text of each
    // of their items by index: a list searched again, or another choice of its items, needs no look-up by id. The
    // list is held, so its items stay as they are.
    struct KnownList {
        QList<VaultItem> items;
        std::vector<TextRef> texts;
        // Two items share an id: they share a remembered text, so names are compared by their keys.
        bool repeatedIDs = false;
        // Every index of `items` by name place, then id; valid while no text was filled after `nameOrderAt`.
        std::vector<qsizetype> nameOrder;
        quint64 nameOrderAt = ~quint64(0);
    };
    std::vector<KnownList> known;
    static constexpr size_t knownLists = 4;

    KnownList takeTexts(const QList<VaultItem>& items)
    {
        for (auto it = known.begin(); it != known.end(); ++it) {
            if (it->items.constData() == items.constData() && it->items.size() == items.size()) {
                KnownList list = std::move(*it);
                known.erase(it);
                return list;
            }
        }
        std::vector<QUuid> ids;
        ids.reserve(size_t(items.size()));
        for (const VaultItem& item : items)
            ids.push_back(item.id);
        std::sort(ids.begin(), ids.end(), [](const QUuid& a, const QUuid& b) { return compareIds(a, b) < 0; });
        const bool repeated = std::adjacent_find(ids.cbegin(), ids.cend()) != ids.cend();
        return KnownList{items, std::vector<TextRef>(size_t(items.size())), repeated, {}, ~quint64(0)};
    }

    void keepTexts(KnownList list)
    {
        known.insert(known.begin(), std::move(list));
        if (known.size() > knownLists) known.pop_back();
    }

    // Orders every remembered name once, so that sorting compares places instead of collation keys.
    void rankNames() { rankNames([](const QString& name) { return nameSortKey(name); }); }
    template <typename KeyOf>
    void rankNames(const KeyOf& keyOf)
    {
        std::vector<std::pair<QCollatorSortKey, SearchText*>> keyed;
        keyed.reserve(texts.size());
        for (auto& [id, text] : texts)
            keyed.emplace_back(keyOf(text.name), &text);
        std::sort(keyed.begin(), keyed.end(),
                  [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
        qsizetype rank = 0;
        for (size_t i = 0; i < keyed.size(); ++i) {
            if (i > 0 && keyed[i - 1].first.compare(keyed[i].first) != 0) ++rank;
            keyed[i].second->nameRank = rank;
        }
        ranksReady = true;
        ++rankings;
    }

    void clear()
    {
        // Swapped out, so the storage itself is released.
        SearchMemo old;
        std::swap(old, *this);
    }
};

SearchMemo& searchMemo()
{
    thread_local SearchMemo memo;
    return memo;
}

bool sameTypes(const QList<ItemType>& a, const QList<ItemType>& b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

// Every item that holds all of `now` also holds all of `before`: each earlier term lies inside a current one. The
// terms are lower-cased ASCII and CJK only, where a match of the longer term contains a match of the shorter.
bool narrows(const QStringList& before, const QStringList& now)
{
    return std::all_of(before.cbegin(), before.cend(), [&](const QString& old) {
        return std::any_of(now.cbegin(), now.cend(), [&](const QString& t) { return t.contains(old); });
    });
}

// Remembers what the next search may start from and gives the ranked items.
ItemList finish(SearchMemo& memo, const ItemList& items, const QList<ItemType>& types, const QStringList& foldedTerms,
                bool allSimple, std::vector<qsizetype> hits, SearchMemo::KnownList known, QList<qsizetype> order)
{
    memo.lastItems = items;
    memo.lastTypes = types;
    memo.lastTerms = foldedTerms;
    memo.lastAllSimple = allSimple;
    memo.lastHits = std::move(hits);
    memo.keepTexts(std::move(known));
    memo.lastValid = true;
    return ItemList(items.source(), std::move(order));
}

} // namespace

namespace VaultSearch {

QStringList terms(const QString& query) {
    QStringList out;
    qsizetype start = -1;
    for (qsizetype i = 0; i < query.size(); ++i) {
        const bool space = VaultText::isWhitespaceOrNewline(query.at(i).unicode());
        if (space && start >= 0) {
            out.append(query.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    if (start >= 0) out.append(query.mid(start));
    return out;
}

std::optional<int> score(const VaultItem& item, const QString& typeName, const QStringList& terms) {
    return scoreItem(
        item, [&] { return typeName; }, prepareTerms(terms));
}

int compareNames(const QString& a, const QString& b) {
    return nameCollator().compare(a, b);
}

ItemList search(const ItemList& items, const QList<ItemType>& types, const QString& query,
                const QList<QUuid>& recentIDs) {
    const std::vector<Term> termList = prepareTerms(terms(query));
    std::vector<SearchTerm> searchTerms;
    searchTerms.reserve(termList.size());
    bool allSimple = true;
    QStringList foldedTerms;
    for (const Term& term : termList) {
        allSimple = allSimple && term.folded.has_value();
        if (term.folded) foldedTerms.append(QString::fromUtf16(term.folded->data(), qsizetype(term.folded->size())));
        searchTerms.push_back(
            SearchTerm{&term, term.folded && term.folded->find(fieldSeparator) == std::u16string::npos});
    }

    QHash<QUuid, int> recent;
    recent.reserve(recentIDs.size());
    for (int i = 0; i < recentIDs.size(); ++i)
        recent.insert(recentIDs[i], i);

    SearchMemo& memo = searchMemo();
    if (!sameTypes(memo.types, types)) {
        memo.clear();
        memo.types = types;
    }
    const QList<VaultItem>& source = items.source();
    // Bounds what lists of items that keep changing leave behind; one vault's items always fit.
    constexpr qsizetype memoLimit = 250000;
    if (qsizetype(memo.texts.size()) > memoLimit) {
        const QList<ItemType> kept = memo.types;
        memo.clear();
        memo.types = kept;
    }

    std::unordered_map<QString, QString, CanonicalTextHash, CanonicalTextEqual> typeNames;
    for (const ItemType& t : types)
        typeNames.emplace(t.id, VaultText::nfc(t.name));

    // When the query narrows the last one over the same items, only the last hits can match.
    const bool sameItems = memo.lastValid && items.sharesWith(memo.lastItems);
    const bool narrowed = sameItems && allSimple && memo.lastAllSimple && narrows(memo.lastTerms, foldedTerms);
    // Indexes below are indexes in `source`.
    SearchMemo::KnownList known = memo.takeTexts(source);
    std::vector<TextRef>& textOf = known.texts;
    std::vector<qsizetype> hits;
    if (termList.empty() && recentIDs.isEmpty() && !known.repeatedIDs && known.nameOrderAt == memo.fills &&
        known.nameOrder.size() == size_t(source.size())) {
        // Every item kept, in the name order made with the list: nothing to score or sort.
        std::vector<quint32> listed(size_t(source.size()), 0);
        hits.reserve(size_t(items.size()));
        for (qsizetype i = 0; i < items.size(); ++i) {
            const qsizetype index = items.sourceIndex(i);
            ++listed[size_t(index)];
            hits.push_back(index);
        }
        QList<qsizetype> order;
        order.reserve(items.size());
        for (const qsizetype index : known.nameOrder)
            for (quint32 n = listed[size_t(index)]; n > 0; --n)
                order.append(index);
        return finish(memo, items, types, foldedTerms, allSimple, std::move(hits), std::move(known), std::move(order));
    }
    std::vector<Ranked> ranked;
    const bool sharedTexts = known.repeatedIDs;
    const auto consider = [&](qsizetype index) {
        const VaultItem& item = source[index];
        TextRef& ref = textOf[size_t(index)];
        if (!ref.text) ref.text = &memo.texts[item.id];
        // The list's items stay as they are, so a text that described its item still does while nothing was filled.
        if (ref.checkedAt != memo.fills) {
            SearchText& text = *ref.text;
            if (!text.filled || ref.version != text.version) {
                if (!text.describes(item)) {
                    const auto found = typeNames.find(item.effectiveTypeID());
                    text.fill(item, found != typeNames.end() ? found->second : ItemKinds::rawValue(item.kind));
                    memo.ranksReady = false;
                    ++memo.fills;
                }
                ref.version = text.version;
            }
            ref.checkedAt = memo.fills;
        }
        const std::optional<int> score =
            searchTerms.empty() ? std::optional<int>(0) : scoreText(*ref.text, searchTerms);
        if (!score) return;
        hits.push_back(index);
        if (memo.ranksReady && ref.rankedAt != memo.rankings) {
            ref.nameRank = ref.text->nameRank;
            ref.rankedAt = memo.rankings;
        }
        if (recent.isEmpty()) {
            ranked.push_back(Ranked{*score, INT_MAX, index, ref.nameRank});
        } else {
            const auto r = recent.constFind(item.id);
            ranked.push_back(Ranked{*score, r == recent.cend() ? INT_MAX : *r, index, ref.nameRank});
        }
    };
    if (narrowed) {
        hits.reserve(memo.lastHits.size());
        ranked.reserve(memo.lastHits.size());
        for (const qsizetype index : memo.lastHits)
            consider(index);
    } else {
        hits.reserve(size_t(items.size()));
        ranked.reserve(size_t(items.size()));
        for (qsizetype i = 0; i < items.size(); ++i)
            consider(items.sourceIndex(i));
    }

    // The places read above are current unless a text was filled since the names were last ordered.
    if (ranked.size() > 1 && !memo.ranksReady) {
        memo.rankNames();
        for (Ranked& r : ranked) {
            TextRef& ref = textOf[size_t(r.index)];
            ref.nameRank = ref.text->nameRank;
            ref.rankedAt = memo.rankings;
            r.nameRank = ref.nameRank;
        }
    }
    const auto idBefore = [&](qsizetype a, qsizetype b) { return compareIds(source[a].id, source[b].id) < 0; };
    if (!sharedTexts) {
        // Score, recent place and name place in one number where they fit (ties are then equal names).
        const auto maxScore = std::max_element(ranked.cbegin(), ranked.cend(), [](const Ranked& a, const Ranked& b) {
            return a.score < b.score;
        });
        const qsizetype recentPlaces = recentIDs.size() + 1;
        constexpr int scoreBits = 16, recentBits = 20, nameBits = 28;
        if (ranked.size() > 1 && maxScore->score < (1 << scoreBits) && recentPlaces < (1 << recentBits) &&
            qsizetype(memo.texts.size()) < (qsizetype(1) << nameBits)) {
            struct Keyed {
                quint64 key;
                qsizetype index;
            };
            std::vector<Keyed> keyed;
            keyed.reserve(ranked.size());
            for (const Ranked& r : ranked) {
                const quint64 scorePart = quint64((1 << scoreBits) - 1 - r.score);
                const quint64 recentPart = quint64(r.recent == INT_MAX ? recentPlaces - 1 : r.recent);
                keyed.push_back(Keyed{(scorePart << (recentBits + nameBits)) | (recentPart << nameBits) |
                                          quint64(r.nameRank),
                                      r.index});
            }
            std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
                if (a.key != b.key) return a.key < b.key;
                return idBefore(a.index, b.index);
            });
            QList<qsizetype> order;
            order.reserve(qsizetype(keyed.size()));
            for (const Keyed& k : keyed)
                order.append(k.index);
            return finish(memo, items, types, foldedTerms, allSimple, std::move(hits), std::move(known),
                          std::move(order));
        }
    }
    const auto byName = [&](const Ranked& a, const Ranked& b) {
        if (!sharedTexts) return a.nameRank < b.nameRank ? -1 : a.nameRank > b.nameRank ? 1 : 0;
        return nameSortKey(source[a.index].name).compare(nameSortKey(source[b.index].name));
    };
    std::sort(ranked.begin(), ranked.end(), [&](const Ranked& a, const Ranked& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.recent != b.recent) return a.recent < b.recent;
        const int names = byName(a, b);
        if (names != 0) return names < 0;
        return idBefore(a.index, b.index);
    });
    QList<qsizetype> order;
    order.reserve(qsizetype(ranked.size()));
    for (const Ranked& r : ranked)
        order.append(r.index);
    return finish(memo, items, types, foldedTerms, allSimple, std::move(hits), std::move(known), std::move(order));
}

struct Prepared {
    SearchMemo memo;
    // The collation key of every name above, kept for the next preparation after the memo went to its thread.
    QHash<QString, QCollatorSortKey> nameKeys;
};

std::shared_ptr<Prepared> prepare(const QList<VaultItem>& items, const QList<ItemType>& types,
                                  const std::shared_ptr<const Prepared>& previous)
{
    auto prepared = std::make_shared<Prepared>();
    SearchMemo& memo = prepared->memo;
    memo.types = types;
    std::unordered_map<QString, QString, CanonicalTextHash, CanonicalTextEqual> typeNames;
    for (const ItemType& t : types)
        typeNames.emplace(t.id, VaultText::nfc(t.name));
    memo.texts.reserve(size_t(items.size()));
    SearchMemo::KnownList known = memo.takeTexts(items);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const VaultItem& item = items[i];
        TextRef& ref = known.texts[size_t(i)];
        ref.text = &memo.texts[item.id];
        if (!ref.text->describes(item)) {
            const auto found = typeNames.find(item.effectiveTypeID());
            ref.text->fill(item, found != typeNames.end() ? found->second : ItemKinds::rawValue(item.kind));
            ++memo.fills;
        }
        ref.version = ref.text->version;
    }
    // The keys of names seen before are taken over; only new names go through the collator.
    const QHash<QString, QCollatorSortKey>* earlier = previous ? &previous->nameKeys : nullptr;
    QHash<QString, QCollatorSortKey>& keys = prepared->nameKeys;
    keys.reserve(qsizetype(memo.texts.size()));
    memo.rankNames([&](const QString& name) {
        auto found = keys.constFind(name);
        if (found != keys.cend()) return *found;
        if (earlier) {
            const auto before = earlier->constFind(name);
            if (before != earlier->cend()) return *keys.insert(name, *before);
        }
        return *keys.insert(name, nameCollator().sortKey(VaultText::nfc(name)));
    });
    for (TextRef& ref : known.texts) {
        // A text shared by two items of one id describes only one of them; the search looks at such items again.
        if (ref.version != ref.text->version) continue;
        ref.checkedAt = memo.fills;
        ref.nameRank = ref.text->nameRank;
        ref.rankedAt = memo.rankings;
    }
    if (!known.repeatedIDs) {
        std::vector<qsizetype>& order = known.nameOrder;
        order.resize(size_t(items.size()));
        for (qsizetype i = 0; i < items.size(); ++i)
            order[size_t(i)] = i;
        std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const qsizetype ra = known.texts[size_t(a)].nameRank, rb = known.texts[size_t(b)].nameRank;
            if (ra != rb) return ra < rb;
            return compareIds(items[a].id, items[b].id) < 0;
        });
        known.nameOrderAt = memo.fills;
    }
    memo.keepTexts(std::move(known));
    return prepared;
}

std::shared_ptr<Prepared> adopt(const std::shared_ptr<Prepared>& prepared)
{
    auto displaced = std::make_shared<Prepared>();
    if (!prepared) return displaced;
    SearchMemo& memo = searchMemo();
    std::swap(displaced->memo, memo);
    std::swap(memo, prepared->memo);
    // The names' keys serve this thread's later orderings as well.
    QHash<QString, QCollatorSortKey>& keys = nameKeyMemo();
    if (keys.isEmpty()) keys = prepared->nameKeys;
    return displaced;
}

void forgetNames() {
    // Swapped out first: the memo's own storage is released, not only emptied.
    QHash<QString, QCollatorSortKey> old;
    old.swap(nameKeyMemo());
    searchMemo().clear();
}

qsizetype rememberedNameCount() {
    return nameKeyMemo().size();
}

qsizetype rememberedTextCount()
{
    const SearchMemo& memo = searchMemo();
    qsizetype count = qsizetype(memo.texts.size()) + memo.lastItems.size();
    for (const auto& list : memo.known)
        count += list.items.size();
    return count;
}

} // namespace VaultSearch
