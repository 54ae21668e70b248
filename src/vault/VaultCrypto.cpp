#include "vault/VaultCrypto.h"

#include "vault/JsonWriter.h"
#include "vault/Pbkdf2.h"
#include "vault/StrictJson.h"
#include "vault/VaultError.h"
#include "vault/VaultText.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr char associatedDataTag[] = "ORVESS1|";
static_assert(sizeof(associatedDataTag) - 1 == 8);

[[noreturn]] void invalidFormat() { throw VaultError(VaultError::invalidFormat); }

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

class CipherError : public std::exception {
public:
    const char* what() const noexcept override { return "AES-GCM failure"; }
};

bool inRange(double d, double minimum, double maximum)
{
    return std::isfinite(d) && d == std::floor(d) && d >= minimum && d <= maximum;
}

// Standard Base64 digit values; 0xFF for every other byte.
constexpr std::array<quint8, 256> base64Digits = [] {
    std::array<quint8, 256> t{};
    t.fill(0xFF);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[quint8(alphabet[i])] = quint8(i);
    return t;
}();

// The digit values already in their place of a group of four (first digit in bits 18..23, and so on down to bits
// 0..5); a byte that is no digit sets bit 31, so one OR of four look-ups tells whether the group is plain.
struct PlacedDigits {
    std::array<quint32, 256> at[4];
};
constexpr PlacedDigits placedDigits = [] {
    PlacedDigits t{};
    for (int place = 0; place < 4; ++place)
        for (int c = 0; c < 256; ++c)
            t.at[place][size_t(c)] =
                base64Digits[size_t(c)] & 0x80 ? 0x80000000u : quint32(base64Digits[size_t(c)]) << (18 - 6 * place);
    return t;
}();

inline quint32 plainGroup(const quint8* p)
{
    return placedDigits.at[0][p[0]] | placedDigits.at[1][p[1]] | placedDigits.at[2][p[2]] | placedDigits.at[3][p[3]];
}

#if defined(__x86_64__)
// Plain Base64 thirty-two characters at a time with AVX2 (the nibble look-up of Muła and Lemire): 24 bytes out per
// step, 32 written (the caller leaves room). Stops before the first step that holds anything but digits; returns
// the number of characters read.
__attribute__((target("avx2"))) qsizetype decodeBase64Wide(const quint8* p, qsizetype count, quint8* o)
{
    const __m256i lutLow = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                            0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                            0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lutHigh = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                             0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                             0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                             -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i mask2F = _mm256_set1_epi8(0x2f);
    const __m256i packOrder = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                               10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i laneOrder = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1);
    qsizetype read = 0;
    while (count - read >= 32) {
        __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + read));
        __m256i high = _mm256_srli_epi32(text, 4);
        const __m256i low = _mm256_shuffle_epi8(lutLow, _mm256_and_si256(text, mask2F));
        const __m256i solidus = _mm256_cmpeq_epi8(text, mask2F);
        high = _mm256_and_si256(high, mask2F);
        const __m256i highBits = _mm256_shuffle_epi8(lutHigh, high);
        if (!_mm256_testz_si256(low, highBits)) break;
        text = _mm256_add_epi8(text, _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(solidus, high)));
        const __m256i pairs = _mm256_maddubs_epi16(text, _mm256_set1_epi32(0x01400140));
        __m256i out = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        out = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(out, packOrder), laneOrder);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), out);
        o += 24;
        read += 32;
    }
    return read;
}

const bool wideBase64 = __builtin_cpu_supports("avx2");
#endif

// The character a JSON escape stands for, `p` just after its backslash (the reader has checked the escape); any
// non-ASCII character comes out as 0x80, which no Base64 digit is.
quint8 escapedCharacter(const quint8*& p)
{
    const quint8 e = *p++;
    switch (e) {
    case 'b': return 0x08;
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 't': return 0x09;
    case 'u': break;
    default: return e; // '"', '\\' or '/'
    }
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const quint8 h = p[i];
        value = value * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
    }
    p += 4;
    return value < 0x80 ? quint8(value) : quint8(0x80);
}

// Padded standard Base64 and nothing else: whole groups of four characters, "=" only as the last one or two
// characters. The unused low bits of the last digit are not checked. With `jsonEscapes` the text is the inside of
// a JSON string and each escape counts as the character it stands for (our writer escapes "/").
// With `o` null only checks the text; returns the decoded length.
std::optional<qsizetype> decodeBase64Into(const char* text, const char* textEnd, bool jsonEscapes, quint8* o)
{
    qsizetype length = 0;
    const auto* p = reinterpret_cast<const quint8*>(text);
    const auto* end = reinterpret_cast<const quint8*>(textEnd);
    while (p < end) {
#if defined(__x86_64__)
        // Each wide step stores 32 bytes for the 24 it decodes: `o` must have room for (textEnd - text) / 4 * 3
        // bytes, as both callers give it, not only for the decoded length (padding and escapes make that shorter).
        if (o && wideBase64 && end - p >= 44) {
            const qsizetype read = decodeBase64Wide(p, end - p - 12, o);
            p += read;
            o += read / 4 * 3;
            length += read / 4 * 3;
        }
#endif
        // Two plain groups at a time, then one; anything else (padding, an escape, a stray byte) below.
        while (end - p >= 8) {
            const quint32 v = plainGroup(p), w = plainGroup(p + 4);
            if ((v | w) & 0x80000000u) break;
            if (o) {
                o[0] = quint8(v >> 16);
                o[1] = quint8(v >> 8);
                o[2] = quint8(v);
                o[3] = quint8(w >> 16);
                o[4] = quint8(w >> 8);
                o[5] = quint8(w);
                o += 6;
            }
            length += 6;
            p += 8;
        }
        if (end - p >= 4) {
            const quint32 v = plainGroup(p);
            if (!(v & 0x80000000u)) {
                if (o) {
                    o[0] = quint8(v >> 16);
                    o[1] = quint8(v >> 8);
                    o[2] = quint8(v);
                    o += 3;
                }
                length += 3;
                p += 4;
                continue;
            }
        }
        if (p == end) break;
        // A group with padding, an escape or a character outside the alphabet: one character at a time.
        quint8 group[4];
        int n = 0;
        while (n < 4 && p < end) {
            const quint8 ch = *p++;
            group[n++] = ch == '\\' && jsonEscapes ? escapedCharacter(p) : ch;
        }
        if (n < 4) return std::nullopt;
        const bool last = p == end;
        const int padding = last && group[3] == '=' ? (group[2] == '=' ? 2 : 1) : 0;
        quint32 v = 0;
        for (int i = 0; i < 4 - padding; ++i) {
            const quint32 digit = base64Digits[group[i]];
            if (digit & 0x80) return std::nullopt;
            v |= digit << (18 - 6 * i);
        }
        if (o)
            for (int i = 0; i < 3 - padding; ++i)
                *o++ = quint8(v >> (16 - 8 * i));
        length += 3 - padding;
    }
    return length;
}

std::optional<QByteArray> decodeBase64(const char* text, const char* textEnd, bool jsonEscapes)
{
    QByteArray out((textEnd - text) / 4 * 3, Qt::Uninitialized);
    const auto length = decodeBase64Into(text, textEnd, jsonEscapes, reinterpret_cast<quint8*>(out.data()));
    if (!length) return std::nullopt;
    out.truncate(*length);
    return out;
}

// The last value of one of the envelope's keys (a repeated key keeps its last value, as Qt's reader does).
struct Member {
    enum Kind { missing, numeric, text, other } kind = missing;
    double number = 0;
    StrictJsonReader::String string;
    // The string's Base64 decoded while it was read (the ciphertext, when decodeEnvelope reads it).
    std::optional<QByteArray> decoded;
};

struct Members {
    Member format, vaultID, iterations, salt, ciphertext;

    Member* find(const StrictJsonReader::String& key)
    {
        QByteArray decoded;
        QByteArrayView k(key.begin, key.end - key.begin);
        if (key.escaped) {
            const QString text = StrictJsonReader::text(key);
            for (QChar c : text)
                if (c.unicode() >= 0x80) return nullptr;
            decoded = text.toLatin1();
            k = decoded;
        }
        if (k == "format") return &format;
        if (k == "vaultID") return &vaultID;
        if (k == "iterations") return &iterations;
        if (k == "salt") return &salt;
        if (k == "ciphertext") return &ciphertext;
        return nullptr;
    }
};

// Deepest nesting Qt's reader took in an envelope; unknown members may nest up to it.
constexpr int maximumDepth = 1024;

// The Base64 of a JSON string whose text starts at `p` (just after the opening quote), decoded while the string is
// read, as long as it holds only digits, padding and the writer's "\/" escapes; the position after the closing
// quote, or null (anything else, or no Base64) to leave the string to the general reader.
const char* readBase64String(const char* p, const char* end, QByteArray& out)
{
    constexpr qsizetype blockSize = 8192;
    // Room for a whole 64-byte step past the characters kept.
    char block[blockSize + 64];
    out = QByteArray((end - p) / 4 * 3 + 3, Qt::Uninitialized);
    auto* o = reinterpret_cast<quint8*>(out.data());
    qsizetype n = 0;
    // Decodes the whole groups of the block (all of it once the string ended) and keeps the rest at its front.
    const auto flush = [&](bool last) {
        qsizetype whole = last ? n : n / 4 * 4;
        // Padding counts only in the last group of the text.
        if (!last && whole > 0 && block[whole - 1] == '=') whole -= 4;
        const auto length = decodeBase64Into(block, block + whole, false, o);
        if (!length) return false;
        o += *length;
        std::memmove(block, block + whole, size_t(n - whole));
        n -= whole;
        return true;
    };
    for (;;) {
#if defined(__SSE2__)
        // Sixty-four characters a step, each backslash of a "\/" dropped by moving the rest over it.
        while (end - p >= 64 && n <= blockSize - 64) {
            quint64 backslashes = 0, solidi = 0, stops = 0;
            __m128i v[4];
            for (int k = 0; k < 4; ++k) {
                v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
                backslashes |= quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v[k], _mm_set1_epi8('\\')))))
                               << (16 * k);
                solidi |= quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v[k], _mm_set1_epi8('/'))))) << (16 * k);
                // The closing quote, a control character or a byte past ASCII.
                stops |= quint64(unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v[k], _mm_set1_epi8(0x20)),
                                                                         _mm_cmpeq_epi8(v[k], _mm_set1_epi8('"'))))))
                         << (16 * k);
            }
            if (stops != 0) break;
            if (backslashes == 0) {
                for (int k = 0; k < 4; ++k)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + n + 16 * k), v[k]);
                n += 64;
                p += 64;
                continue;
            }
            if ((backslashes >> 63) != 0 || ((backslashes << 1) & ~solidi) != 0) break;
            qsizetype from = 0;
            for (quint64 m = backslashes; m != 0; m &= m - 1) {
                const qsizetype at = __builtin_ctzll(m);
                if (end - p >= from + 64) {
                    for (int k = 0; k < 4; ++k)
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + n + 16 * k),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from + 16 * k)));
                } else {
                    std::memcpy(block + n, p + from, size_t(at - from));
                }
                n += at - from;
                from = at + 1;
            }
            std::memcpy(block + n, p + from, size_t(64 - from));
            n += 64 - from;
            p += 64;
        }
#endif
        if (n > blockSize - 64 && !flush(false)) return nullptr;
        // One character at a time up to the next 64-character step.
        const char* stepEnd = p + 64;
        while (p < end && p < stepEnd && n < blockSize) {
            const char c = *p;
            if (c == '"') {
                if (!flush(true) || n != 0) return nullptr;
                out.truncate(o - reinterpret_cast<quint8*>(out.data()));
                return p + 1;
            }
            if (c == '\\') {
                if (end - p < 2 || p[1] != '/') return nullptr;
                block[n++] = '/';
                p += 2;
                continue;
            }
            if (quint8(c) < 0x20 || quint8(c) >= 0x80) return nullptr;
            block[n++] = c;
            ++p;
        }
        if (p == end) return nullptr;
    }
}

bool readMembers(const QByteArray& bytes, Members& members, bool decodeCiphertext)
{
    StrictJsonReader r(bytes);
    r.skipByteOrderMark();
    r.skipSpace();
    if (!r.take('{')) return false;
    r.skipSpace();
    if (!r.take('}')) {
        for (;;) {
            StrictJsonReader::String key;
            if (r.peek() != '"' || !r.string(key)) return false;
            r.skipSpace();
            if (!r.take(':')) return false;
            r.skipSpace();
            Member* member = members.find(key);
            if (member) member->decoded.reset();
            const char c = r.peek();
            if (!member) {
                if (!r.skipValue(1, maximumDepth)) return false;
            } else if (c == '"') {
                member->kind = Member::text;
                QByteArray decoded;
                const char* after = nullptr;
                if (decodeCiphertext && member == &members.ciphertext)
                    after = readBase64String(r.position() + 1, bytes.constData() + bytes.size(), decoded);
                if (after) {
                    member->string = StrictJsonReader::String{r.position() + 1, after - 1, false};
                    member->decoded = std::move(decoded);
                    r.advanceTo(after);
                } else if (!r.string(member->string)) {
                    return false;
                }
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                member->kind = Member::numeric;
                const std::optional<double> n = r.number();
                if (!n) return false;
                member->number = *n;
            } else {
                member->kind = Member::other;
                if (!r.skipValue(1, maximumDepth)) return false;
            }
            r.skipSpace();
            if (r.take('}')) break;
            if (!r.take(',')) return false;
            r.skipSpace();
        }
    }
    r.skipSpace();
    return r.atEnd();
}

bool readInteger(const Member& m, double minimum, double maximum, double& out)
{
    if (m.kind != Member::numeric || !inRange(m.number, minimum, maximum)) return false;
    out = m.number;
    return true;
}

// The envelope is read as Qt's reader read it, which drops a raw U+FEFF at the start of an unescaped string.
StrictJsonReader::String withoutLeadingMark(StrictJsonReader::String s)
{
    if (!s.escaped && s.end - s.begin >= 3 && std::memcmp(s.begin, "\xEF\xBB\xBF", 3) == 0) s.begin += 3;
    return s;
}

std::optional<QByteArray> readBase64(const Member& m)
{
    if (m.kind != Member::text) return std::nullopt;
    const StrictJsonReader::String s = withoutLeadingMark(m.string);
    return decodeBase64(s.begin, s.end, true);
}

std::optional<qsizetype> base64Length(const Member& m)
{
    if (m.kind != Member::text) return std::nullopt;
    const StrictJsonReader::String s = withoutLeadingMark(m.string);
    return decodeBase64Into(s.begin, s.end, true, nullptr);
}

} // namespace

QByteArray VaultEnvelope::encode() const
{
    JsonWriter w;
    w.beginObject();
    w.key("format");
    w.integer(format);
    w.key("vaultID");
    w.string(uuidText(vaultID));
    w.key("iterations");
    w.integer(iterations);
    w.key("salt");
    w.string(QString::fromLatin1(salt.toBase64()));
    w.key("ciphertext");
    // The ciphertext's text is written straight into an output of its final size.
    QByteArray out = w.take();
    JsonWriter::appendBase64(out, ciphertext);
    out.append('}');
    return out;
}

namespace VaultCrypto {

std::optional<QByteArray> decodeBase64Strict(const QByteArray& text)
{
    return decodeBase64(text.constData(), text.constData() + text.size(), false);
}

namespace {

struct CheckedEnvelope {
    Members members;
    QUuid vaultID;
    quint32 iterations = 0;
};

// A ciphertext text this long stands for more than the nonce and the tag whatever it holds: one byte needs at most
// two characters, and even an escape written as six ("\u0041") stands for one character.
constexpr qsizetype surelyLongEnough = 6 * 4 * ((nonceLength + tagLength + 2) / 3);

// The checks of decodeEnvelope on everything but the ciphertext's text; with `ciphertextLength` also its length,
// without reading a long text (decodeEnvelope decodes it and checks it then).
CheckedEnvelope checked(const QByteArray& bytes, bool ciphertextLength)
{
    if (bytes.size() > maximumEnvelopeBytes) invalidFormat();
    CheckedEnvelope e;
    Members& m = e.members;
    if (!readMembers(bytes, m, !ciphertextLength)) invalidFormat();

    double format = 0, iterations = 0;
    if (!readInteger(m.format, -9.3e18, 9.3e18, format)) invalidFormat();
    if (m.vaultID.kind != Member::text) invalidFormat();
    const auto vaultID = parseUuidText(StrictJsonReader::text(withoutLeadingMark(m.vaultID.string)));
    if (!vaultID) invalidFormat();
    if (!readInteger(m.iterations, 0, 4294967295.0, iterations)) invalidFormat();
    if (m.salt.kind != Member::text || m.ciphertext.kind != Member::text) invalidFormat();
    const auto salt = base64Length(m.salt);
    if (!salt) invalidFormat();
    if (ciphertextLength && m.ciphertext.string.end - m.ciphertext.string.begin < surelyLongEnough) {
        const auto ciphertext = base64Length(m.ciphertext);
        if (!ciphertext || *ciphertext < nonceLength + tagLength) invalidFormat();
    }

    if (format != 1) invalidFormat();
    if (*salt != saltLength) invalidFormat();
    if (iterations < minimumIterations || iterations > maximumIterations) invalidFormat();
    e.vaultID = *vaultID;
    e.iterations = quint32(iterations);
    return e;
}

} // namespace

void checkEnvelope(const QByteArray& bytes)
{
    (void)checked(bytes, true);
}

VaultEnvelope decodeEnvelope(const QByteArray& bytes)
{
    CheckedEnvelope e = checked(bytes, false);
    auto salt = readBase64(e.members.salt);
    auto ciphertext =
        e.members.ciphertext.decoded ? std::move(e.members.ciphertext.decoded) : readBase64(e.members.ciphertext);
    if (!salt || !ciphertext || ciphertext->size() < nonceLength + tagLength) invalidFormat();
    return VaultEnvelope(e.vaultID, e.iterations, std::move(*salt), std::move(*ciphertext));
}

QByteArray deriveKey(const QString& password, const QByteArray& salt, quint32 iterations)
{
    if (salt.size() != saltLength || iterations < minimumIterations || iterations > maximumIterations)
        invalidFormat();
    QByteArray passwordBytes = password.toUtf8();
    QByteArray key(keyLength, Qt::Uninitialized);
    const bool ok = Pbkdf2::hmacSha256(passwordBytes, salt, iterations, reinterpret_cast<unsigned char*>(key.data()),
                                       size_t(key.size()));
    VaultText::wipe(passwordBytes);
    if (!ok) {
        VaultText::wipe(key);
        invalidFormat();
    }
    return key;
}

QByteArray randomBytes(int count)
{
    if (count < 0) throw VaultError(VaultError::randomFailure);
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        throw VaultError(VaultError::randomFailure);
    return out;
}

QByteArray associatedData(const QUuid& vaultID, quint32 iterations, const QByteArray& salt)
{
    QByteArray ad;
    ad.reserve(8 + 36 + 1 + 10 + 1 + salt.size());
    ad.append(associatedDataTag, 8);
    ad.append(uuidText(vaultID).toLatin1());
    ad.append('|');
    ad.append(QByteArray::number(iterations));
    ad.append('|');
    ad.append(salt);
    return ad;
}

QByteArray seal(const VaultContent& content, const QByteArray& key, const QUuid& vaultID, quint32 iterations,
                const QByteArray& salt)
{
    if (key.size() != keyLength) invalidFormat();
    QByteArray plaintext = VaultJson::encode(content);
    const QByteArray ad = associatedData(vaultID, iterations, salt);

    QByteArray combined(nonceLength + plaintext.size() + tagLength, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(combined.data());
    if (RAND_bytes(out, nonceLength) != 1) {
        VaultText::wipe(plaintext);
        throw CipherError();
    }
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceLength, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                              out)
            == 1
        && EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(ad.constData()),
                             int(ad.size()))
            == 1
        && EVP_EncryptUpdate(ctx.get(), out + nonceLength, &len,
                             reinterpret_cast<const unsigned char*>(plaintext.constData()), int(plaintext.size()))
            == 1
        && EVP_EncryptFinal_ex(ctx.get(), out + nonceLength + len, &len) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagLength, out + nonceLength + plaintext.size())
            == 1;
    VaultText::wipe(plaintext);
    if (!ok) throw CipherError();
    return VaultEnvelope(vaultID, iterations, salt, std::move(combined)).encode();
}

VaultContent open(const QByteArray& bytes, const QByteArray& key)
{
    return openEnvelope(decodeEnvelope(bytes), key);
}

VaultContent openEnvelope(const VaultEnvelope& envelope, const QByteArray& key)
{
    if (key.size() != keyLength) throw VaultError(VaultError::wrongPassword);
    const QByteArray ad = associatedData(envelope.vaultID, envelope.iterations, envelope.salt);
    const auto* in = reinterpret_cast<const unsigned char*>(envelope.ciphertext.constData());
    const int encryptedLength = int(envelope.ciphertext.size()) - nonceLength - tagLength;
    QByteArray plaintext(encryptedLength, Qt::Uninitialized);
    unsigned char tag[tagLength];
    memcpy(tag, in + nonceLength + encryptedLength, tagLength);

    CipherContext ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceLength, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), in)
            == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(ad.constData()),
                             int(ad.size()))
            == 1
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plaintext.data()), &len, in + nonceLength,
                             encryptedLength)
            == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagLength, tag) == 1
        && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plaintext.data()) + len, &len) == 1;
    if (!ok) {
        VaultText::wipe(plaintext);
        throw VaultError(VaultError::wrongPassword);
    }
    try {
        VaultContent content = VaultJson::decodeContent(plaintext);
        VaultText::wipe(plaintext);
        return content;
    } catch (...) {
        VaultText::wipe(plaintext);
        throw VaultError(VaultError::wrongPassword);
    }
}

Unlocked unlock(const QByteArray& bytes, const QString& password)
{
    return unlockEnvelope(decodeEnvelope(bytes), password);
}

Unlocked unlockEnvelope(const VaultEnvelope& envelope, const QString& password)
{
    QByteArray key = deriveKey(password, envelope.salt, envelope.iterations);
    try {
        VaultContent content = openEnvelope(envelope, key);
        return Unlocked{std::move(content), std::move(key)};
    } catch (...) {
        VaultText::wipe(key);
        throw;
    }
}

} // namespace VaultCrypto
