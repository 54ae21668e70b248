#include "session/VaultSearch.h"

#include "vault/VaultText.h"

#include <QCollator>
#include <QHash>
#include <algorithm>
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

std::vector<Term> prepare(const QStringList& terms) {
    std::vector<Term> out;
    out.reserve(size_t(terms.size()));
    for (const QString& t : terms) {
        const QString text = VaultText::nfc(t);
        out.push_back(Term{text, simpleFolded(text), QString(), false});
    }
    return out;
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
        item, [&] { return typeName; }, prepare(terms));
}

int compareNames(const QString& a, const QString& b) {
    return nameCollator().compare(a, b);
}

QList<VaultItem> search(const QList<VaultItem>& items, const QList<ItemType>& types, const QString& query,
                        const QList<QUuid>& recentIDs) {
    const std::vector<Term> termList = prepare(terms(query));

    QHash<QUuid, int> recent;
    recent.reserve(recentIDs.size());
    for (int i = 0; i < recentIDs.size(); ++i)
        recent.insert(recentIDs[i], i);

    std::unordered_map<QString, QString, CanonicalTextHash, CanonicalTextEqual> typeNames;
    for (const ItemType& t : types)
        typeNames.emplace(t.id, VaultText::nfc(t.name));

    std::vector<Ranked> ranked;
    ranked.reserve(size_t(items.size()));
    for (qsizetype index = 0; index < items.size(); ++index) {
        const VaultItem& item = items[index];
        const auto typeName = [&]() -> QString {
            const auto found = typeNames.find(item.effectiveTypeID());
            return found != typeNames.end() ? found->second : ItemKinds::rawValue(item.kind);
        };
        const std::optional<int> score = scoreItem(item, typeName, termList);
        if (!score) continue;
        const auto r = recent.constFind(item.id);
        ranked.push_back(Ranked{*score, r == recent.cend() ? INT_MAX : *r, index});
    }

    // Collation keys only for the items whose order comes down to their names.
    std::vector<std::optional<QCollatorSortKey>> keys(size_t(items.size()));
    const auto keyOf = [&](qsizetype index) -> const QCollatorSortKey& {
        auto& slot = keys[size_t(index)];
        if (!slot) slot.emplace(nameSortKey(items[index].name));
        return *slot;
    };
    std::sort(ranked.begin(), ranked.end(), [&](const Ranked& a, const Ranked& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.recent != b.recent) return a.recent < b.recent;
        const int byName = keyOf(a.index).compare(keyOf(b.index));
        if (byName != 0) return byName < 0;
        return compareIds(items[a.index].id, items[b.index].id) < 0;
    });

    QList<VaultItem> out;
    out.reserve(qsizetype(ranked.size()));
    for (const Ranked& r : ranked)
        out.append(items[r.index]);
    return out;
}

void forgetNames() {
    // Swapped out first: the memo's own storage is released, not only emptied.
    QHash<QString, QCollatorSortKey> old;
    old.swap(nameKeyMemo());
}

qsizetype rememberedNameCount() {
    return nameKeyMemo().size();
}

} // namespace VaultSearch
