/*
 * Turns an exported password file into an import preview. parse() checks the size, hands Bitwarden
 * data to its own parser and takes the rest through parseCSV(), which decodes to UTF-8 and splits
 * the text into records. readRows() then maps the header to column positions and passes each row
 * to an ImportCollector, either as a login item or as a count of one unsupported row. Errors in
 * the file's encoding, quoting, size or header throw MigrationError and end the import, while a
 * row that cannot be carried over in full is just counted.
 */
#include "vault/PasswordImport.h"

#include "vault/BitwardenImport.h"
#include "vault/ImportCollector.h"
#include "vault/ImportText.h"
#include "vault/MigrationError.h"
#include "vault/VaultText.h"

#include <QStringDecoder>
#include <QUuid>
#include <cstring>
#include <unordered_map>

namespace {

// One strict pass over UTF-8 bytes: quoted sections only at the start of a field, nothing but a comma or a
// line end after a closing quote, CR, LF and CR LF all end a record.
class CsvRecordParser {
public:
    // Bytes can be scanned one by one because every byte of a multi-byte UTF-8 character is 0x80
    // or above and so cannot look like a comma, quote or line end. Example: "a""b",c gives the
    // fields a"b and c.
    QList<QStringList> parse(QByteArrayView text)
    {
        const char* p = text.data();
        const qsizetype n = text.size();
        qsizetype i = 0;
        while (i < n) {
            const char b = p[i];
            if (m_inQuotes) {
                if (b == '"') {
                    if (i + 1 < n && p[i + 1] == '"') {
                        m_field.append('"');
                        i += 2;
                    } else {
                        m_inQuotes = false;
                        m_afterQuote = true;
                        ++i;
                    }
                    continue;
                }
                // Commas and line ends are plain content inside quotes, so everything up to the
                // next quote is copied at once. With no quote left, i reaches n and the check
                // after the loop throws.
                const void* quote = std::memchr(p + i, '"', size_t(n - i));
                const qsizetype stop = quote ? static_cast<const char*>(quote) - p : n;
                m_field.append(p + i, stop - i);
                i = stop;
                continue;
            }
            switch (b) {
            case ',':
                m_record.append(fieldText());
                m_field.clear();
                resetFlags();
                ++i;
                break;
            case '\r':
            case '\n':
                finishRecord();
                ++i;
                // Takes CR LF as one line end.
                if (b == '\r' && i < n && p[i] == '\n') ++i;
                break;
            case '"':
                // Refuses a quote in the middle of a field, as in ab"c.
                if (m_fieldHasContent || m_afterQuote) throw MigrationError(MigrationError::invalidCSV);
                m_inQuotes = true;
                m_fieldHasContent = true;
                ++i;
                break;
            default: {
                if (m_afterQuote) throw MigrationError(MigrationError::invalidCSV);
                qsizetype stop = i + 1;
                while (stop < n && !isSpecial(p[stop])) ++stop;
                m_field.append(p + i, stop - i);
                m_fieldHasContent = true;
                i = stop;
            }
            }
        }
        if (m_inQuotes) throw MigrationError(MigrationError::invalidCSV);
        // Closes a last record that has no line end. A text ending in a comma still gets its empty
        // last field, because m_record is not empty then; after a final line end nothing is
        // pending and no record is added.
        if (m_fieldHasContent || m_afterQuote || !m_record.isEmpty()) finishRecord();
        // Empties the parser, so an instance serves for one text.
        return std::move(m_records);
    }

private:
    // QString::fromUtf8 would drop a U+FEFF at the start of the field; a value keeps every character.
    QString fieldText() { return m_decoder.decode(m_field); }

    static bool isSpecial(char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; }

    void resetFlags()
    {
        m_inQuotes = false;
        m_afterQuote = false;
        m_fieldHasContent = false;
    }

    // Closes the current field and record; a record of one empty field (a blank line) is dropped.
    void finishRecord()
    {
        m_record.append(fieldText());
        m_field.clear();
        // A line holding just "" is dropped too, since its single field is also empty.
        if (!(m_record.size() == 1 && m_record.constFirst().isEmpty())) m_records.append(std::move(m_record));
        m_record = QStringList();
        // Checked as each record closes, so an oversized file stops early. The header counts as a
        // record; dropped blank lines do not.
        if (m_records.size() > PasswordImport::maximumRecords) throw MigrationError(MigrationError::tooLarge);
        resetFlags();
    }

    // Stateless, so one field's decoding cannot affect the next.
    QStringDecoder m_decoder{QStringDecoder::Utf8,
                             QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless};
    QByteArray m_field;
    QStringList m_record;
    QList<QStringList> m_records;
    bool m_inQuotes = false;
    bool m_afterQuote = false;
    bool m_fieldHasContent = false;
};

QString normalized(const QString& s)
{
    return VaultText::trimmed(s).toLower();
}

// Positions of the columns a source reads (-1 when the header lacks them) and which columns it accepts.
struct CsvColumns {
    qsizetype title = -1, url = -1, username = -1, password = -1;
    qsizetype notes = -1, note = -1, tags = -1, favorite = -1, archived = -1, otpauth = -1, oneTimePassword = -1;
    QList<bool> accepted;
};

// Throws wrongColumns for a blank or repeated name or a missing required column. Names are
// compared after normalizing, so "Title" and "title" in one header are a repeat.
CsvColumns readHeader(const QStringList& header, MigrationSource source)
{
    const MigrationError wrongColumns = MigrationError::wrongColumnsFor(MigrationSources::title(source));
    std::unordered_map<QString, qsizetype, CanonicalTextHash, CanonicalTextEqual> index;
    QStringList names;
    names.reserve(header.size());
    for (qsizetype i = 0; i < header.size(); ++i) {
        const QString name = normalized(header.at(i));
        if (name.isEmpty() || !index.emplace(name, i).second) throw wrongColumns;
        names.append(name);
    }
    const auto find = [&](const char* name) {
        const auto it = index.find(QString::fromLatin1(name));
        return it == index.end() ? qsizetype(-1) : it->second;
    };

    const char* titleName = source == MigrationSource::chrome ? "name" : "title";
    // When a 1Password header has both columns, "website" wins and "url" stays unaccepted, so a
    // row with text in "url" is unsupported.
    const char* urlName = source == MigrationSource::onePassword && find("website") >= 0 ? "website" : "url";
    QList<const char*> acceptedNames = {titleName, urlName, "username", "password", "notes", "note"};
    if (source == MigrationSource::onePassword)
        acceptedNames += {"tags", "favorite", "archived", "otpauth", "one-time password"};
    else if (source == MigrationSource::applePasswords)
        acceptedNames.append("otpauth");

    CsvColumns c;
    c.title = find(titleName);
    c.url = find(urlName);
    c.username = find("username");
    c.password = find("password");
    if (c.title < 0 || c.url < 0 || c.username < 0 || c.password < 0) throw wrongColumns;
    c.notes = find("notes");
    c.note = find("note");
    // These are looked up for every source, accepted or not. In a Chrome file a "tags" column gets
    // a position, but a row with text in it is refused before the value is used.
    c.tags = find("tags");
    c.favorite = find("favorite");
    c.archived = find("archived");
    c.otpauth = find("otpauth");
    c.oneTimePassword = find("one-time password");

    // One flag per header column, so readRows() can index it with a row's field positions.
    c.accepted.fill(false, header.size());
    for (const char* name : acceptedNames) {
        const qsizetype i = find(name);
        if (i >= 0) c.accepted[i] = true;
    }
    return c;
}

// Compares exactly; callers normalize first, so "TRUE" matches "true".
bool isOneOf(const QString& value, std::initializer_list<const char*> list)
{
    for (const char* v : list)
        if (value == QLatin1StringView(v)) return true;
    return false;
}

// Needs at least one record, the header; with no more than that, the loop adds nothing to the
// collector.
ImportPreview readRows(const QList<QStringList>& records, MigrationSource source, const QList<VaultItem>& existing,
                       const Clock& clock)
{
    const QStringList& header = records.constFirst();
    const CsvColumns c = readHeader(header, source);

    ImportCollector collector(existing);
    for (qsizetype r = 1; r < records.size(); ++r) {
        const QStringList& row = records.at(r);
        const auto value = [&](qsizetype i) { return i < 0 ? QString() : row.at(i); };

        // The field count must be checked first: value() and c.accepted are indexed by header
        // position, and a shorter row would be read past its end.
        bool supported = row.size() == header.size();
        for (qsizetype i = 0; supported && i < row.size(); ++i)
            if (!c.accepted.at(i) && !row.at(i).isEmpty()) supported = false;
        // Read only while the row is supported, for the same reason.
        const QString favorite = supported ? normalized(value(c.favorite)) : QString();
        // A row with a one-time password is refused even where its column is accepted, so no login
        // is imported with that part silently missing. Archived rows and unknown flag words are
        // refused as well.
        supported = supported && value(c.otpauth).isEmpty() && value(c.oneTimePassword).isEmpty()
                    && !VaultText::trimmed(value(c.title)).isEmpty()
                    && isOneOf(normalized(value(c.archived)), {"", "false", "0", "no"})
                    && isOneOf(favorite, {"", "false", "0", "no", "true", "1", "yes"});
        if (!supported) {
            collector.addUnsupported();
            continue;
        }

        // Keeps both columns when both are filled: "a" in notes and "b" in note become two lines.
        QStringList noteParts;
        for (qsizetype i : {c.notes, c.note})
            if (!value(i).isEmpty()) noteParts.append(value(i));
        QString notes = noteParts.join(u'\n');
        // The text can name 1Password outright, because for other sources "favorite" is not an
        // accepted column and a filled one has already refused the row.
        if (isOneOf(favorite, {"true", "1", "yes"})) {
            if (!notes.isEmpty()) notes += QStringLiteral("\n\n");
            notes += QStringLiteral("迁移信息：此项目在 1Password 中已收藏。");
        }
        // The title is passed as written; trimming above only decides whether it is blank.
        VaultItem item(QUuid(), value(c.title), value(c.username), value(c.password), value(c.url), notes,
                       QStringLiteral("未分类"), value(c.tags), ItemKind::login, std::nullopt, clock);
        collector.add(std::move(item));
    }
    return collector.take();
}

} // namespace

namespace PasswordImport {

QList<QStringList> parseCSV(const QByteArray& data)
{
    const std::optional<QByteArray> text = ImportText::toUtf8(data);
    // NUL is well-formed UTF-8, so toUtf8() lets it through. This also stops ASCII text saved as
    // UTF-16 without a byte-order mark, where every second byte is zero.
    if (!text || std::memchr(text->constData(), 0, size_t(text->size())))
        throw MigrationError(MigrationError::invalidFile);
    return CsvRecordParser().parse(*text);
}

ImportPreview parse(const QByteArray& data, MigrationSource source, const QList<VaultItem>& existing,
                    const Clock& clock)
{
    // Measures the raw bytes before any decoding, for JSON and CSV alike.
    if (data.size() > maximumBytes) throw MigrationError(MigrationError::tooLarge);
    if (source == MigrationSource::bitwarden) return BitwardenImport::parse(data, existing, clock);
    const QList<QStringList> records = parseCSV(data);
    // An empty file or one of blank lines gives no records, and readRows() would have no header to
    // take.
    if (records.isEmpty()) throw MigrationError(MigrationError::invalidCSV);
    return readRows(records, source, existing, clock);
}

} // namespace PasswordImport
