// Differential check of the envelope decoding against the QJsonDocument-based reference: whatever the new reader
// accepts, the reference accepts with the same fields; whatever the reference accepts and the new reader refuses
// is not RFC 8259 JSON (an independent grammar check below decides that). The strict Base64 decoder is compared
// the same way on the raw input.
// The vault content reader is compared with the QJsonDocument-based content decoding too: text that is not JSON
// fails with the reader's error; on JSON both give the same verdict and the same content, the reference being
// handed the text with what Qt reads otherwise than JSON means it mended (a raw U+FEFF opening a string, a number
// too small for a double).
#include "../tests/vault/ReferenceContent.h"
#include "../tests/vault/ReferenceEnvelope.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultError.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

// A deliberately plain, recursive RFC 8259 grammar check with lone surrogate escapes refused, written apart from
// the product's reader so that the two can disagree. UTF-8 is left to the reference, which checks it.
class Grammar {
public:
    Grammar(const char* p, const char* end)
        : m_p(p)
        , m_end(end)
    {
    }

    bool document()
    {
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0) m_p += 3;
        space();
        if (!value(0)) return false;
        space();
        return m_p == m_end;
    }

private:
    char at() const { return m_p < m_end ? *m_p : '\0'; }
    bool more() const { return m_p < m_end; }
    void space()
    {
        while (more() && std::strchr(" \t\r\n", *m_p) && *m_p) ++m_p;
    }
    bool lit(const char* w)
    {
        const size_t n = std::strlen(w);
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, w, n) != 0) return false;
        m_p += n;
        return true;
    }
    bool value(int depth)
    {
        if (!more()) return false;
        const char c = *m_p;
        if (c == '{' || c == '[') {
            if (depth + 1 > 1024) return false;
            const char close = c == '{' ? '}' : ']';
            ++m_p;
            space();
            if (at() == close && more()) {
                ++m_p;
                return true;
            }
            for (;;) {
                if (c == '{') {
                    if (at() != '"' || !more() || !str()) return false;
                    space();
                    if (!lit(":")) return false;
                    space();
                }
                if (!value(depth + 1)) return false;
                space();
                if (more() && at() == close) {
                    ++m_p;
                    return true;
                }
                if (!lit(",")) return false;
                space();
            }
        }
        if (c == '"') return str();
        if (c == 't') return lit("true");
        if (c == 'f') return lit("false");
        if (c == 'n') return lit("null");
        return num();
    }
    bool digits()
    {
        const char* s = m_p;
        while (more() && *m_p >= '0' && *m_p <= '9') ++m_p;
        return m_p != s;
    }
    bool num()
    {
        if (more() && *m_p == '-') ++m_p;
        if (more() && *m_p == '0')
            ++m_p;
        else if (!more() || *m_p < '1' || *m_p > '9' || !digits())
            return false;
        if (more() && *m_p == '.') {
            ++m_p;
            if (!digits()) return false;
        }
        if (more() && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (more() && (*m_p == '+' || *m_p == '-')) ++m_p;
            if (!digits()) return false;
        }
        return true;
    }
    int hex4()
    {
        if (m_end - m_p < 4) return -1;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = m_p[i];
            const int d = h >= '0' && h <= '9' ? h - '0'
                : h >= 'a' && h <= 'f'         ? h - 'a' + 10
                : h >= 'A' && h <= 'F'         ? h - 'A' + 10
                                               : -1;
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        m_p += 4;
        return v;
    }
    bool str()
    {
        ++m_p;
        while (more()) {
            const unsigned char c = static_cast<unsigned char>(*m_p++);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') continue;
            if (!more()) return false;
            const char e = *m_p++;
            if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't')
                continue;
            if (e != 'u') return false;
            const int u = hex4();
            if (u < 0 || (u >= 0xDC00 && u <= 0xDFFF)) return false;
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (!lit("\\u")) return false;
                const int low = hex4();
                if (low < 0xDC00 || low > 0xDFFF) return false;
            }
        }
        return false;
    }

    const char* m_p;
    const char* m_end;
};

void checkContent(const QByteArray& bytes)
{
    ReferenceContent::Outcome ours = ReferenceContent::decodes;
    VaultContent content;
    try {
        content = VaultJson::decodeContent(bytes);
    } catch (const VaultError& e) {
        check(e.errorCase() == VaultError::invalidFormat);
        ours = ReferenceContent::integrityError;
    } catch (const JsonReadError&) {
        ours = ReferenceContent::structureError;
    }
    if (!Grammar(bytes.constData(), bytes.constData() + bytes.size()).document()) {
        check(ours == ReferenceContent::structureError);
        return;
    }
    const ReferenceContent::Result reference = ReferenceContent::decode(ReferenceContent::mendedForQt(bytes));
    check(ours == reference.outcome);
    if (ours != ReferenceContent::decodes) return;
    check(content == reference.content);
    const QByteArray encoded = VaultJson::encode(content);
    check(encoded == VaultJson::encode(reference.content));
    // What our writer writes reads back to the same bytes.
    check(VaultJson::encode(VaultJson::decodeContent(encoded)) == encoded);
}

std::optional<VaultEnvelope> decoded(const QByteArray& bytes)
{
    try {
        return VaultCrypto::decodeEnvelope(bytes);
    } catch (const VaultError& e) {
        check(e.errorCase() == VaultError::invalidFormat);
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const std::optional<VaultEnvelope> ours = decoded(bytes);
    const std::optional<VaultEnvelope> reference = ReferenceEnvelope::decode(bytes);
    if (ours) {
        check(reference.has_value());
        check(ours->format == reference->format && ours->vaultID == reference->vaultID
              && ours->iterations == reference->iterations && ours->salt == reference->salt
              && ours->ciphertext == reference->ciphertext);
    } else if (reference) {
        check(!Grammar(bytes.constData(), bytes.constData() + bytes.size()).document());
    }

    checkContent(bytes);

    const std::optional<QByteArray> base64 = VaultCrypto::decodeBase64Strict(bytes);
    const std::optional<QByteArray> base64Reference = ReferenceEnvelope::decodeBase64Strict(bytes);
    check(base64.has_value() == base64Reference.has_value());
    if (base64) check(*base64 == *base64Reference);
    return 0;
}
