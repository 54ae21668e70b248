// Outside bytes as a vault envelope, as a vault content (and a single item or type) and as a sealed vault
// opened with a fixed key.
// Besides "no crash", checks that whatever decodes holds the decoder's promises and survives a round trip.

#include "vault/VaultCrypto.h"
#include "vault/VaultError.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// A failed check prints its own text and aborts, which the fuzzer records as a crash. Unlike
// assert, it stays active when NDEBUG is defined.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__);                                     \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

// The same key the seed envelopes were sealed with, so opening reaches the content decoder.
QByteArray fuzzKey()
{
    // The loop writes all 32 bytes, from 0x40 at i = 0 to 0x5F at i = 31, so nothing uninitialised
    // stays in the key.
    QByteArray key(32, Qt::Uninitialized);
    for (int i = 0; i < 32; ++i)
        key[i] = char(0x40 + i);
    return key;
}

void checkEnvelope(const QByteArray& bytes)
{
    VaultEnvelope e;
    try {
        // Refusing the bytes is a normal outcome, but only as VaultError::invalidFormat. An
        // exception of another type is not caught and ends the run as a crash.
        e = VaultCrypto::decodeEnvelope(bytes);
    } catch (const VaultError& err) {
        FUZZ_CHECK(err.errorCase() == VaultError::invalidFormat);
        return;
    }
    FUZZ_CHECK(bytes.size() <= VaultCrypto::maximumEnvelopeBytes);
    FUZZ_CHECK(e.format == 1);
    FUZZ_CHECK(e.salt.size() == VaultCrypto::saltLength);
    FUZZ_CHECK(e.ciphertext.size() >= VaultCrypto::nonceLength + VaultCrypto::tagLength);
    FUZZ_CHECK(e.iterations >= VaultCrypto::minimumIterations && e.iterations <= VaultCrypto::maximumIterations);
    // This runs outside the try block on purpose: an envelope that was accepted once must encode
    // to something the decoder accepts again, so a throw here counts as a failure.
    const VaultEnvelope again = VaultCrypto::decodeEnvelope(e.encode());
    FUZZ_CHECK(again.vaultID == e.vaultID && again.iterations == e.iterations && again.salt == e.salt &&
               again.ciphertext == e.ciphertext);
}

void checkContent(const QByteArray& bytes)
{
    VaultContent content;
    try {
        content = VaultJson::decodeContent(bytes);
    } catch (const VaultError& err) {
        FUZZ_CHECK(err.errorCase() == VaultError::invalidFormat);
        return;
    } catch (const JsonReadError&) {
        return;
    }
    // From here on nothing is caught. Content that decoded must pass its integrity check, encode,
    // decode, seal and open without an exception.
    content.checkIntegrity();
    const QByteArray encoded = VaultJson::encode(content);
    const VaultContent back = VaultJson::decodeContent(encoded);
    FUZZ_CHECK(back == content);
    // Comparing bytes as well as contents catches a difference that operator== would overlook.
    FUZZ_CHECK(VaultJson::encode(back) == encoded);
    static const QByteArray key = fuzzKey();
    static const QByteArray salt(32, '\x5a');
    const QUuid id = QUuid::fromString(QStringLiteral("6B1F0C6E-3D2A-4E8B-9A51-0F2C7D9E4B13"));
    // The salt and the id are fixed too, so every input is sealed with the same parameters. The
    // reopened content is compared, not the sealed bytes.
    const QByteArray sealed = VaultCrypto::seal(content, key, id, VaultCrypto::defaultIterations, salt);
    FUZZ_CHECK(VaultCrypto::open(sealed, key) == content);
}

// A single item or type, as the merge reads and writes them.
void checkItemAndType(const QByteArray& bytes)
{
    // Item and type have separate try blocks, so bytes refused as an item are still tried as a
    // type.
    try {
        const VaultItem item = VaultJson::decodeItem(bytes);
        const QByteArray encoded = VaultJson::encode(item);
        FUZZ_CHECK(VaultJson::decodeItem(encoded) == item);
        FUZZ_CHECK(VaultJson::encode(VaultJson::decodeItem(encoded)) == encoded);
    } catch (const JsonReadError&) {
    }
    try {
        const ItemType type = VaultJson::decodeType(bytes);
        FUZZ_CHECK(VaultJson::decodeType(VaultJson::encode(type)) == type);
    } catch (const JsonReadError&) {
    }
}

void checkOpen(const QByteArray& bytes)
{
    static const QByteArray key = fuzzKey();
    try {
        const VaultContent content = VaultCrypto::open(bytes, key);
        content.checkIntegrity();
    } catch (const VaultError& err) {
        // Arbitrary bytes may fail as a malformed envelope or by not opening under this key; any
        // other error case aborts.
        FUZZ_CHECK(err.errorCase() == VaultError::invalidFormat || err.errorCase() == VaultError::wrongPassword);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // fromRawData does not copy, so bytes is valid only during this call and must not be kept in
    // anything static.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    checkEnvelope(bytes);
    checkContent(bytes);
    checkItemAndType(bytes);
    checkOpen(bytes);
    return 0;
}
