/*
 * Unpacks a tar archive held in memory, checking each entry before anything is written for it.
 * extract walks the 512-byte headers, reads their fields with octal and text, turns the name into
 * components, creates the parent folders and then writes a file, folder or link. Helpers report
 * failure by returning a message, and the first one ends the extraction. What was written up to
 * then stays in the folder, so the caller has to discard it after an error.
 */
#include "platform/UpdateArchive.h"

#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Headers take one block, and contents are padded to whole blocks.
constexpr qsizetype block = 512;

// Reads a number field: leading spaces, octal digits, then nothing but spaces or NULs. "0000644"
// and a NUL gives 420; a field without digits gives nothing, not zero.
std::optional<qint64> octal(const char* field, int size)
{
    qint64 value = 0;
    int i = 0;
    while (i < size && field[i] == ' ')
        ++i;
    int digits = 0;
    for (; i < size && field[i] >= '0' && field[i] <= '7'; ++i, ++digits) {
        // Checked before multiplying, so the result stays near 2^43 at most and later sums with it
        // cannot overflow.
        if (value > (qint64(1) << 40)) return std::nullopt;
        value = value * 8 + (field[i] - '0');
    }
    for (; i < size; ++i) {
        if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    return value;
}

QByteArray text(const char* field, int size)
{
    // A field that is completely full has no closing NUL, so the length must be bounded by the
    // field size.
    return QByteArray(field, int(strnlen(field, size_t(size))));
}

// The entry's path as clean components, or nothing when it is absolute or climbs out.
std::optional<QStringList> components(const QByteArray& path)
{
    // "./usr//bin/" becomes usr and bin, while "./" becomes an empty list, which extract treats as
    // the root folder.
    if (path.startsWith('/')) return std::nullopt;
    const QString name = QString::fromUtf8(path);
    if (name.toUtf8() != path) return std::nullopt; // not valid UTF-8
    QStringList parts;
    for (const QString& part : name.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) return std::nullopt;
        parts.append(part);
    }
    return parts;
}

// A link may climb with leading ".." only, never after a name: names may themselves be links, and a ".." behind
// one would climb from wherever that link points.
bool linkStaysInside(const QStringList& entry, const QByteArray& target)
{
    if (target.isEmpty() || target.startsWith('/')) return false;
    // Starts in the link's own folder. For the entry lib/a/link, "../b" leads to lib/b and is
    // accepted; "../../../b" runs out of folders at the third step and is refused. Counting names
    // is enough because makeParents has already made sure that the parents are real folders, not
    // links.
    QStringList at = entry.mid(0, entry.size() - 1);
    bool named = false;
    for (const QString& part : QString::fromUtf8(target).split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            if (named || at.isEmpty()) return false;
            at.removeLast();
        } else {
            named = true;
            at.append(part);
        }
    }
    // A target made only of dots, such as "..", names nothing and is refused.
    return named;
}

QString errnoText(const char* what)
{
    // Reads errno, so it must run before any other call that may change it; writeFile therefore
    // builds its message before closing.
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
}

// Makes the parent folders of an entry, refusing a path that passes through anything but a folder.
std::optional<QString> makeParents(const QString& folder, const QStringList& parts)
{
    QString path = folder;
    // Stops before the last part, which is the entry itself.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += QLatin1Char('/') + parts[i];
        const QByteArray native = path.toLocal8Bit();
        struct stat st {};
        // lstat does not follow links, so a link made by an earlier entry is refused as a parent
        // even when it points to a folder.
        if (lstat(native.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return QStringLiteral("path passes through a non-folder: ") + parts.join(u'/');
            continue;
        }
        if (mkdir(native.constData(), 0755) != 0) return errnoText("mkdir");
    }
    return std::nullopt;
}

std::optional<QString> writeFile(const QByteArray& path, const char* data, qint64 size, mode_t mode)
{
    // O_EXCL makes an existing name an error, so a second entry cannot overwrite a file or write
    // through a link.
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return errnoText("open");
    qint64 written = 0;
    while (written < size) {
        // A write may take fewer bytes than asked, so the loop goes on from what was really
        // written.
        const ssize_t n = write(fd, data + written, size_t(std::min<qint64>(size - written, 1 << 20)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const QString error = errnoText("write");
            close(fd);
            return error;
        }
        written += n;
    }
    // Brings write errors to light now, before the extraction can be reported as a success.
    if (fsync(fd) != 0) {
        const QString error = errnoText("fsync");
        close(fd);
        return error;
    }
    if (close(fd) != 0) return errnoText("close");
    return std::nullopt;
}

} // namespace

std::optional<QString> UpdateArchive::extract(const QByteArray& archive, const QString& folder)
{
    const char* data = archive.constData();
    const qsizetype total = archive.size();
    // The smallest size allowed is 1024 bytes, the two zero blocks that end a tar archive.
    if (total % block != 0 || total < 2 * block) return QStringLiteral("not a tar archive");
    qsizetype at = 0;
    int entries = 0;
    while (true) {
        if (at + block > total) return QStringLiteral("archive ends without its end marker");
        const char* header = data + at;
        // The first zero block ends the walk; whatever follows it is not read.
        if (std::all_of(header, header + block, [](char c) { return c == 0; })) break;

        if (std::memcmp(header + 257, "ustar", 5) != 0) return QStringLiteral("not a ustar entry");
        const auto checksum = octal(header + 148, 8);
        unsigned sum = 0;
        // The checksum field counts as eight spaces, since its value was not known when the sum
        // was made.
        for (int i = 0; i < block; ++i)
            sum += (i >= 148 && i < 156) ? unsigned(' ') : unsigned(uchar(header[i]));
        if (!checksum || *checksum != sum) return QStringLiteral("bad header checksum");
        const auto size = octal(header + 124, 12);
        const auto mode = octal(header + 100, 8);
        if (!size || !mode) return QStringLiteral("bad header field");
        const char type = header[156];
        QByteArray name = text(header, 100);
        const QByteArray prefix = text(header + 345, 155);
        // ustar splits a long path in two, with the separating slash left out of both fields.
        if (!prefix.isEmpty()) name = prefix + '/' + name;
        const auto parts = components(name);
        if (!parts) return QStringLiteral("unsafe path: ") + QString::fromUtf8(name);

        const qsizetype content = at + block;
        // Rounds up to whole blocks: 513 bytes take 1024, and 0 bytes take none.
        const qsizetype padded = ((*size + block - 1) / block) * block;
        if (*size > total || content + padded > total) return QStringLiteral("entry runs past the archive");
        // Moves to the next header now, so the continue below cannot read the same entry again.
        // Contents are skipped for every entry type.
        at = content + padded;
        if (++entries > 100000) return QStringLiteral("too many entries");
        if (parts->isEmpty()) {
            if (type != '5') return QStringLiteral("entry without a name");
            continue;
        }
        if (auto error = makeParents(folder, *parts)) return error;
        const QByteArray path = (folder + QLatin1Char('/') + parts->join(QLatin1Char('/'))).toLocal8Bit();

        switch (type) {
        case '0':
        case '\0': {
            // Only the question of whether anyone may execute the file is kept; other bits, setuid
            // among them, are dropped.
            const mode_t fileMode = (*mode & 0111) ? 0755 : 0644;
            if (auto error = writeFile(path, data + content, *size, fileMode)) return error;
            break;
        }
        case '5': {
            struct stat st {};
            if (mkdir(path.constData(), 0755) != 0) {
                // A folder may be listed twice or already exist as a parent, but a file or link of
                // that name is an error.
                if (errno != EEXIST || lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                    return errnoText("mkdir");
                }
            }
            break;
        }
        case '2': {
            const QByteArray target = text(header + 157, 100);
            if (!linkStaysInside(*parts, target)) {
                return QStringLiteral("link leaves the folder: ") + QString::fromUtf8(name);
            }
            if (symlink(target.constData(), path.constData()) != 0) return errnoText("symlink");
            break;
        }
        default: return QStringLiteral("unsupported entry type in ") + QString::fromUtf8(name);
        }
    }
    if (entries == 0) return QStringLiteral("empty archive");
    return std::nullopt;
}
