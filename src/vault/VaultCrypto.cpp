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
#if defined(__SSE2__)
#include <emmintrin.h>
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

// decodeBase64Into for the inside of a JSON string whose escapes all stand for one character in two (as the
// writer's "\/"): the text is taken a block at a time without its backslashes, then decoded without any escape in
// the way. Nothing when the text holds another escape (or is no Base64).
std::optional<qsizetype> decodeSimplyEscapedBase64(const char* text, const char* textEnd, quint8* o)
{
    constexpr qsizetype blockSize = 8192;
    // Room for a whole 64-byte step past the characters kept.
    char block[blockSize + 64];
    const quint8* const start = o;
    const char* p = text;
    qsizetype held = 0; // characters at the front of the block, fewer than a group, left by the last block
    for (;;) {
        qsizetype n = held;
#if defined(__SSE2__)
        // Sixty-four characters a step, each backslash of a "\/" dropped by moving the rest over it.
        while (n <= blockSize - 64 && textEnd - p >= 128) {
            quint64 backslashes = 0, solidi = 0;
            __m128i v[4];
            for (int k = 0; k < 4; ++k) {
                v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
                backslashes |= quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v[k], _mm_set1_epi8('\\')))))
                               << (16 * k);
                solidi |= quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v[k], _mm_set1_epi8('/'))))) << (16 * k);
            }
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
                for (int k = 0; k < 4; ++k)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + n + 16 * k),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from + 16 * k)));
                n += at - from;
                from = at + 1;
            }
            std::memcpy(block + n, p + from, size_t(64 - from));
            n += 64 - from;
            p += 64;
        }
#endif
        while (n < blockSize - 1 && p < textEnd) {
            const qsizetype room = std::min<qsizetype>(textEnd - p, blockSize - 1 - n);
            const auto* slash = static_cast<const char*>(std::memchr(p, '\\', size_t(room)));
            const char* runEnd = slash ? slash : p + room;
            std::memcpy(block + n, p, size_t(runEnd - p));
            n += runEnd - p;
            p = runEnd;
            if (!slash) continue;
            if (textEnd - p < 2) return std::nullopt;
            const char e = p[1];
            if (e == 'u') return std::nullopt;
            // "\/" is a digit; the others stand for characters that are no digit, which the decoding refuses.
            block[n++] = e == '/' || e == '"' || e == '\\' ? e : '\0';
            p += 2;
            // Back to the 64-character steps once the block has room for them.
            if (n <= blockSize - 64 && textEnd - p >= 128) break;
        }
        const bool last = p == textEnd;
        const qsizetype whole = last ? n : n / 4 * 4;
        // Padding counts only in the text's last group, so a block that does not end the text ends before it.
        const qsizetype decoded = whole - (!last && whole > 0 && block[whole - 1] == '=' ? 4 : 0);
        const auto length = decodeBase64Into(block, block + decoded, false, o);
        if (!length) return std::nullopt;
        o += *length;
        held = n - decoded;
        if (last) {
            if (held != 0) return std::nullopt;
            return qsizetype(o - start);
        }
        std::memmove(block, block + decoded, size_t(held));
    }
}

std::optional<QByteArray> decodeBase64(const char* text, const char* textEnd, bool jsonEscapes)
{
    QByteArray out((textEnd - text) / 4 * 3, Qt::Uninitialized);
    if (jsonEscapes) {
        if (const auto length = decodeSimplyEscapedBase64(text, textEnd, reinterpret_cast<quint8*>(out.data()))) {
            out.truncate(*length);
            return out;
        }
    }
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

bool readMembers(const QByteArray& bytes, Members& members)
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
            const char c = r.peek();
            if (!member) {
                if (!r.skipValue(1, maximumDepth)) return false;
            } else if (c == '"') {
                member->kind = Member::text;
                if (!r.string(member->string)) return false;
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
    if (!readMembers(bytes, m)) invalidFormat();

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
    const CheckedEnvelope e = checked(bytes, false);
    auto salt = readBase64(e.members.salt);
    auto ciphertext = readBase64(e.members.ciphertext);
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
