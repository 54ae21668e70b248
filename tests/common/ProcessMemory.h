#pragma once

// Searches this process's own writable memory for byte patterns, the way someone who reads /proc/<pid>/mem would:
// every readable and writable mapping (heap, anonymous memory, stacks, data of libraries), live and freed blocks
// alike. Patterns are kept masked, so the test's own copy of a pattern is never what is found.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define ORVESSA_PROCESS_MEMORY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVESSA_PROCESS_MEMORY_ASAN 1
#endif
#endif
#ifdef ORVESSA_PROCESS_MEMORY_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace ProcessMemory {

constexpr unsigned char maskByte = 0xA5;

// A pattern as the test keeps it: each byte xor maskByte.
struct Pattern {
    QString name;
    QByteArray masked;
};

// A text's UTF-8 and UTF-16 (little-endian) forms as two patterns, built one character at a time from a source that
// gives the n-th character of a text of Latin-1 characters, so no whole copy of the text is ever made.
template <typename CharAt> QList<Pattern> textPatterns(const QString& name, qsizetype length, CharAt charAt)
{
    Pattern utf8{name + QStringLiteral(" (UTF-8)"), {}};
    Pattern utf16{name + QStringLiteral(" (UTF-16)"), {}};
    for (qsizetype i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(charAt(i));
        Q_ASSERT(c < 0x80);
        utf8.masked.append(char(c ^ maskByte));
        utf16.masked.append(char(c ^ maskByte));
        utf16.masked.append(char(maskByte));
    }
    return {utf8, utf16};
}

// Distinctive texts: twenty lower-case hex digits drawn from a seed, different for every number. The tests know them
// only as patterns; the text itself is made where it is to be found (a child process, or code that lets go of it).
constexpr qsizetype distinctiveLength = 20;

inline char distinctiveChar(quint64 seed, int number, qsizetype i)
{
    quint64 z = seed + quint64(number) * 0x9E3779B97F4A7C15ull + quint64(i / 16) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return "0123456789abcdef"[(z >> (4 * (i % 16))) & 0xF];
}

inline QString distinctiveText(quint64 seed, int number)
{
    QString out;
    for (qsizetype i = 0; i < distinctiveLength; ++i)
        out.append(QLatin1Char(distinctiveChar(seed, number, i)));
    return out;
}

inline QList<Pattern> distinctivePatterns(const QString& name, quint64 seed, int number)
{
    return textPatterns(name, distinctiveLength, [&](qsizetype i) { return distinctiveChar(seed, number, i); });
}

struct Hit {
    QString pattern;
    quintptr address = 0;
    QString mapping; // the line of /proc/self/maps
};

struct Region {
    quintptr start = 0;
    quintptr end = 0;
    QString line;
};

// Every mapping that is both readable and writable, shared or private.
inline QList<Region> writableRegions()
{
    QList<Region> out;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return out;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || fields.at(1).size() < 2) continue;
        if (fields.at(1).at(0) != 'r' || fields.at(1).at(1) != 'w') continue;
        const QList<QByteArray> range = fields.at(0).split('-');
        if (range.size() != 2) continue;
        bool ok1 = false, ok2 = false;
        Region r{quintptr(range.at(0).toULongLong(&ok1, 16)), quintptr(range.at(1).toULongLong(&ok2, 16)),
                 QString::fromUtf8(line)};
        if (ok1 && ok2 && r.end > r.start) out.append(r);
    }
    return out;
}

// Memory that only mirrors other memory and holds no data of the program: the address sanitizer's shadow.
inline std::pair<quintptr, quintptr> mirrorRange()
{
#ifdef ORVESSA_PROCESS_MEMORY_ASAN
    size_t scale = 0, offset = 0;
    __asan_get_shadow_mapping(&scale, &offset);
    const quintptr highestUserAddress = (quintptr(1) << 47) - 1;
    return {quintptr(offset), quintptr((highestUserAddress >> scale) + offset + 1)};
#else
    return {0, 0};
#endif
}

// Every place where a pattern occurs, outside the search's own working memory.
inline QList<Hit> find(const QList<Pattern>& patterns)
{
    QList<Hit> hits;
    qsizetype longest = 0;
    qsizetype patternBytes = 0;
    for (const Pattern& p : patterns) {
        longest = qMax(longest, p.masked.size());
        patternBytes += p.masked.size();
    }
    if (longest == 0) return hits;

    // The clear patterns and the read buffer live in a mapping of their own, which the search skips.
    const size_t chunk = size_t(1) << 20;
    const size_t workSize = ((chunk + size_t(longest) + size_t(patternBytes) + 4095) / 4096) * 4096;
    void* work = mmap(nullptr, workSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (work == MAP_FAILED) qFatal("no memory for the memory search");
    auto* buffer = static_cast<unsigned char*>(work);
    auto* clear = buffer + chunk + size_t(longest);
    QList<std::pair<const unsigned char*, size_t>> needles;
    {
        unsigned char* at = clear;
        for (const Pattern& p : patterns) {
            for (qsizetype i = 0; i < p.masked.size(); ++i)
                at[i] = static_cast<unsigned char>(p.masked.at(i)) ^ maskByte;
            needles.append({at, size_t(p.masked.size())});
            at += p.masked.size();
        }
    }
    const quintptr workStart = quintptr(work);
    const quintptr workEnd = workStart + workSize;
    const auto [mirrorStart, mirrorEnd] = mirrorRange();

    const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0) qFatal("cannot open /proc/self/mem");
    for (const Region& region : writableRegions()) {
        quintptr start = region.start;
        quintptr end = region.end;
        if (mirrorEnd > mirrorStart && start >= mirrorStart && end <= mirrorEnd) continue;
        quintptr at = start;
        while (at < end) {
            // Each read overlaps the previous one by the longest pattern less one byte.
            const size_t want = size_t(qMin<quintptr>(end - at, chunk + size_t(longest) - 1));
            const ssize_t got = pread(fd, buffer, want, off_t(at));
            if (got <= 0) {
                at = (at | 4095) + 1; // an unreadable page
                continue;
            }
            for (qsizetype n = 0; n < needles.size(); ++n) {
                const auto [needle, size] = needles.at(n);
                const unsigned char* from = buffer;
                const unsigned char* last = buffer + got;
                while (const void* found = memmem(from, size_t(last - from), needle, size)) {
                    const auto* f = static_cast<const unsigned char*>(found);
                    const quintptr address = at + quintptr(f - buffer);
                    if (address < workStart || address >= workEnd)
                        hits.append(Hit{patterns.at(n).name, address, region.line});
                    from = f + 1;
                }
            }
            if (size_t(got) < want || at + quintptr(got) >= end) break;
            at += quintptr(got) - quintptr(longest - 1);
        }
    }
    ::close(fd);
    // The same place can be found twice where two reads overlap.
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        return a.address != b.address ? a.address < b.address : a.pattern < b.pattern;
    });
    hits.erase(std::unique(hits.begin(), hits.end(),
                           [](const Hit& a, const Hit& b) { return a.address == b.address && a.pattern == b.pattern; }),
               hits.end());
    explicit_bzero(work, workSize);
    munmap(work, workSize);
    return hits;
}

// One line per hit; under the address sanitizer it also prints where the block around the hit was allocated and
// freed.
inline QString describe(const QList<Hit>& hits)
{
    QString out;
    for (const Hit& hit : hits) {
        out += QStringLiteral("%1 at 0x%2 in %3\n").arg(hit.pattern).arg(hit.address, 0, 16).arg(hit.mapping);
#ifdef ORVESSA_PROCESS_MEMORY_ASAN
        __asan_describe_address(reinterpret_cast<void*>(hit.address));
#endif
    }
    return out;
}

} // namespace ProcessMemory
