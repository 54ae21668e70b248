// Key derivation, sealing, opening and writing of the vault, each against its floor (see BenchRatio.h).

#include "BenchRatio.h"
#include "BenchVaults.h"

#include "vault/VaultCrypto.h"
#include "vault/VaultDisk.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <stdexcept>
#include <unistd.h>

namespace {

// Times key derivation, sealing, opening, envelope decoding and disk writing, and registers beside
// them benchmarks that do the bare work with OpenSSL, Qt or plain system calls. BENCH_FLOOR ties a
// benchmark to its floor. Both sides of a sealing, opening, decoding or writing pair start from
// the same cached content, key, salt and vault ID, so their times can be compared. Inputs are
// prepared before the timing loop; what stands inside the loop is measured, apart from the pruning
// of backups, which pauses the clock.
const QString benchPassword = QStringLiteral("正确的马 battery staple 2026");
const QByteArray benchSalt = QByteArray::fromHex("8f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0");
// gcm() passes only a pointer to these bytes, and AES-256 reads 32 of them, so the text must stay
// 64 hex digits long. Using a ready key also keeps key derivation out of the sealing and opening
// benchmarks.
const QByteArray benchKey = QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const QUuid benchVaultID = QUuid::fromString(QStringLiteral("{6F1C2B9A-3D4E-4F50-8A61-7B8C9D0E1F20}"));

// ---- Key derivation: ours, OpenSSL's, and 2 x 600 000 bare SHA-256 block compressions.

void BM_DeriveKey(benchmark::State& state)
{
    for (auto _ : state) {
        QByteArray key = VaultCrypto::deriveKey(benchPassword, benchSalt, VaultCrypto::defaultIterations);
        benchmark::DoNotOptimize(key.data());
    }
}

void BM_OpenSslPbkdf2(benchmark::State& state)
{
    const QByteArray password = benchPassword.toUtf8();
    // 32 bytes are exactly one SHA-256 output, so PBKDF2 computes a single output block. A 64-byte
    // key would need two blocks and take twice as long.
    unsigned char key[32];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(benchSalt.constData()), int(benchSalt.size()),
                          int(VaultCrypto::defaultIterations), EVP_sha256(), sizeof(key), key);
        benchmark::DoNotOptimize(key);
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void BM_Sha256Blocks(benchmark::State& state)
{
    unsigned char block[64];
    // The values only have to fit a byte: i = 63 gives 442, which is stored as 186. SHA-256 does
    // the same work whatever the block holds.
    for (int i = 0; i < 64; ++i) block[i] = static_cast<unsigned char>(i * 7 + 1);
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    // One PBKDF2 iteration is one HMAC, which costs two compressions, an inner and an outer one,
    // once the states for the padded key are known. The few compressions that set up those states
    // are not counted here.
    const long blocks = 2L * VaultCrypto::defaultIterations;
    for (auto _ : state) {
        // Chained through the state, as in PBKDF2, so the compressions cannot overlap.
        for (long i = 0; i < blocks; ++i) SHA256_Transform(&ctx, block);
        benchmark::DoNotOptimize(ctx.h);
    }
}
#pragma GCC diagnostic pop

BENCHMARK(BM_DeriveKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslPbkdf2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256Blocks)->Unit(benchmark::kMillisecond);
// Both derivations are held against the same floor, so their two ratios can also be compared with
// each other.
BENCH_FLOOR(BM_DeriveKey, BM_Sha256Blocks);
BENCH_FLOOR(BM_OpenSslPbkdf2, BM_Sha256Blocks);

// ---- Sealing and opening a vault of N realistic items.

struct CipherContextFree {
    // Lets the unique_ptr in gcm() release the context on every way out, including the throw.
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Plain AES-256-GCM with a 12-byte nonce and the associated data, the way the envelope uses it.
QByteArray gcm(bool encrypt, const QByteArray& input, const QByteArray& ad, unsigned char* tag)
{
    // The nonce is the same in both directions, which is what lets a decrypting call undo an
    // earlier encrypting one. Twelve bytes is OpenSSL's default length for GCM, so no call to set
    // the length is needed.
    static const unsigned char nonce[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
    // GCM adds no padding, so the output is exactly as long as the input. The tag goes to the
    // caller's separate 16-byte buffer.
    QByteArray out(input.size(), Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const auto* key = reinterpret_cast<const unsigned char*>(benchKey.constData());
    int len = 0;
    // The order is fixed: key and nonce, then the associated data, then the text. An update with a
    // null output only feeds the associated data into the tag. The && chain stops at the first
    // failing step.
    bool ok = EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, nonce, encrypt ? 1 : 0) == 1
              && EVP_CipherUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(ad.constData()),
                                  int(ad.size()))
                     == 1
              && EVP_CipherUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(input.constData()),
                                  int(input.size()))
                     == 1;
    // When decrypting, the expected tag must be set before the final call, because that call
    // compares it and fails on a mismatch. When encrypting, the tag exists only after the final
    // call, so it is read out afterwards.
    if (ok && !encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag) == 1;
    ok = ok && EVP_CipherFinal_ex(ctx.get(), o + len, &len) == 1;
    if (ok && encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
    if (!ok) throw std::runtime_error("AES-GCM failed");
    return out;
}

const VaultContent& contentOf(int items)
{
    static std::map<int, VaultContent> cache;
    auto it = cache.find(items);
    // A std::map does not move its entries when others are added, so references returned earlier
    // stay valid after a new size is built.
    if (it == cache.end()) it = cache.emplace(items, BenchVaults::realisticContent(items)).first;
    return it->second;
}

void setBytesLabel(benchmark::State& state, qsizetype plaintextBytes)
{
    // Must run after the timing loop, when iterations() holds the full count. Both sides of a pair
    // pass the plaintext size, so their throughputs use the same unit.
    state.SetBytesProcessed(int64_t(state.iterations()) * plaintextBytes);
}

void BM_Seal(benchmark::State& state)
{
    const VaultContent& content = contentOf(int(state.range(0)));
    for (auto _ : state) {
        QByteArray sealed
            = VaultCrypto::seal(content, benchKey, benchVaultID, VaultCrypto::defaultIterations, benchSalt);
        benchmark::DoNotOptimize(sealed.data());
    }
    // The content is encoded once more only to learn its size; this happens after the loop and is
    // not timed.
    setBytesLabel(state, VaultJson::encode(content).size());
}

// Floor of sealing: AES-256-GCM of the same plaintext, plus Qt's JSON writer producing the same JSON.
void BM_SealFloor(benchmark::State& state)
{
    const QByteArray plaintext = VaultJson::encode(contentOf(int(state.range(0))));
    const QJsonDocument document = QJsonDocument::fromJson(plaintext);
    const QByteArray ad = VaultCrypto::associatedData(benchVaultID, VaultCrypto::defaultIterations, benchSalt);
    unsigned char tag[16];
    for (auto _ : state) {
        QByteArray json = document.toJson(QJsonDocument::Compact);
        // Encrypts the bytes from VaultJson and not the json just written, so the cipher's input
        // stays the encoder's own output even where Qt orders or formats the JSON differently.
        QByteArray encrypted = gcm(true, plaintext, ad, tag);
        benchmark::DoNotOptimize(json.data());
        benchmark::DoNotOptimize(encrypted.data());
    }
    setBytesLabel(state, plaintext.size());
}

void BM_Open(benchmark::State& state)
{
    const VaultContent& content = contentOf(int(state.range(0)));
    const QByteArray sealed
        = VaultCrypto::seal(content, benchKey, benchVaultID, VaultCrypto::defaultIterations, benchSalt);
    for (auto _ : state) {
        // The opened content is destroyed at the end of each pass, so freeing its items is part of
        // the measured time, just as freeing the document is in the floor.
        VaultContent opened = VaultCrypto::open(sealed, benchKey);
        benchmark::DoNotOptimize(opened.items.data());
    }
    setBytesLabel(state, VaultJson::encode(content).size());
}

// Floor of opening: AES-256-GCM decryption of the same bytes plus Qt's JSON parse of the same plaintext.
void BM_OpenFloor(benchmark::State& state)
{
    const QByteArray plaintext = VaultJson::encode(contentOf(int(state.range(0))));
    const QByteArray ad = VaultCrypto::associatedData(benchVaultID, VaultCrypto::defaultIterations, benchSalt);
    unsigned char tag[16];
    // Also fills the tag that each decryption in the loop checks against, so it has to come first.
    const QByteArray encrypted = gcm(true, plaintext, ad, tag);
    for (auto _ : state) {
        QByteArray decrypted = gcm(false, encrypted, ad, tag);
        QJsonDocument document = QJsonDocument::fromJson(decrypted);
        if (!document.isObject()) state.SkipWithError("the plaintext did not parse");
        benchmark::DoNotOptimize(document);
    }
    setBytesLabel(state, plaintext.size());
}

// The envelope check alone, as every unlock, save and sync pass runs it.
void BM_DecodeEnvelope(benchmark::State& state)
{
    const QByteArray sealed = VaultCrypto::seal(contentOf(int(state.range(0))), benchKey, benchVaultID,
                                                VaultCrypto::defaultIterations, benchSalt);
    for (auto _ : state) {
        VaultEnvelope envelope = VaultCrypto::decodeEnvelope(sealed);
        benchmark::DoNotOptimize(envelope.ciphertext.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * sealed.size());
}

// Floor of the check: OpenSSL's Base64 decoding of the ciphertext text alone, already unescaped.
void BM_DecodeEnvelopeFloor(benchmark::State& state)
{
    const QByteArray sealed = VaultCrypto::seal(contentOf(int(state.range(0))), benchKey, benchVaultID,
                                                VaultCrypto::defaultIterations, benchSalt);
    // Encoding the decoded ciphertext again gives plain Base64 without line breaks, padded to a
    // multiple of four characters as EVP_DecodeBlock requires.
    const QByteArray text = VaultCrypto::decodeEnvelope(sealed).ciphertext.toBase64();
    for (auto _ : state) {
        // Four characters become three bytes. EVP_DecodeBlock writes padding out as zero bytes
        // too, so the buffer needs the full size: 10 bytes of ciphertext are 16 characters, and 12
        // bytes get written.
        QByteArray ciphertext(text.size() / 4 * 3, Qt::Uninitialized);
        const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(ciphertext.data()),
                                      reinterpret_cast<const unsigned char*>(text.constData()), int(text.size()));
        if (n < 0) state.SkipWithError("the ciphertext did not decode");
        benchmark::DoNotOptimize(ciphertext.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * sealed.size());
}

BENCHMARK(BM_DecodeEnvelope)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEnvelopeFloor)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCH_FLOOR(BM_DecodeEnvelope, BM_DecodeEnvelopeFloor);

BENCHMARK(BM_Seal)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCH_FLOOR(BM_Seal, BM_SealFloor);
BENCH_FLOOR(BM_Open, BM_OpenFloor);

// ---- Writing the vault file with a backup copy of the previous one, in a temporary folder.

void writeFile(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A short write counts as a failure as well. The fsync makes the call wait for the disk, so
    // that wait is part of the measured floor.
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() || ::fsync(fd) != 0)
        throw std::runtime_error("write failed");
    ::close(fd);
}

// Syncing a file does not make its directory entry durable; a new name or a rename is only sure to
// survive a crash once the folder itself is synced.
void syncFolder(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(fd);
    ::close(fd);
}

// Removes the backup copies every so often so that a long run does not fill the disk.
void pruneBackups(benchmark::State& state, const QString& backups, int64_t& written)
{
    // Lets 63 calls pass and prunes on the 64th, 128th and so on. The caller's counter is raised
    // here, and the floor also uses it to give its copies distinct names.
    if (++written % 64 != 0) return;
    state.PauseTiming();
    // Removes the folder itself along with the copies, so the next write has to create it again.
    QDir(backups).removeRecursively();
    state.ResumeTiming();
}

void BM_DiskWriteWithBackup(benchmark::State& state)
{
    QTemporaryDir dir;
    const VaultDisk disk(dir.filePath(QStringLiteral("vault/vault.orvessavault")));
    const QByteArray sealed = VaultCrypto::seal(contentOf(int(state.range(0))), benchKey, benchVaultID,
                                                VaultCrypto::defaultIterations, benchSalt);
    // Puts a first file in place before timing, so that the first timed write already has a
    // previous one to back up.
    disk.write(sealed, false);
    int64_t written = 0;
    for (auto _ : state) {
        disk.write(sealed, true);
        pruneBackups(state, disk.backupFolder(), written);
    }
    // Counts the bytes twice, once for the new file and once for the backup copy; both have the
    // same size because the same sealed bytes are written each time.
    state.SetBytesProcessed(int64_t(state.iterations()) * sealed.size() * 2);
}

// Floor of the write: the same file-system work without the envelope check: read the old file, write and fsync
// the copy and its folder, write and fsync a temporary file, rename it into place, fsync the folder.
void BM_DiskWriteFloor(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("vault"));
    const QString backups = folder + QStringLiteral("/Backups");
    QDir().mkpath(backups);
    const QByteArray sealed = VaultCrypto::seal(contentOf(int(state.range(0))), benchKey, benchVaultID,
                                                VaultCrypto::defaultIterations, benchSalt);
    const QByteArray vault = QFile::encodeName(folder + QStringLiteral("/vault.orvessavault"));
    // The temporary file lies in the same folder as the vault because rename() cannot move a file
    // across file systems.
    const QByteArray temp = QFile::encodeName(folder + QStringLiteral("/.vault.tmp"));
    const QByteArray folderName = QFile::encodeName(folder);
    writeFile(vault, sealed);
    int64_t written = 0;
    for (auto _ : state) {
        QFile old(QFile::decodeName(vault));
        if (!old.open(QIODevice::ReadOnly)) throw std::runtime_error("read failed");
        const QByteArray previous = old.readAll();
        // Needed in every pass, since pruneBackups may just have removed this folder.
        QDir().mkpath(backups);
        writeFile(QFile::encodeName(backups + QStringLiteral("/copy-%1").arg(written)), previous);
        syncFolder(QFile::encodeName(backups));
        // The new bytes are synced under the temporary name before the rename, so the vault's name
        // points to either the complete old file or the complete new one.
        writeFile(temp, sealed);
        if (::rename(temp.constData(), vault.constData()) != 0) throw std::runtime_error("rename failed");
        syncFolder(folderName);
        pruneBackups(state, backups, written);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * sealed.size() * 2);
}

// Waiting for fsync uses hardly any CPU time, so these two are measured by the wall clock.
BENCHMARK(BM_DiskWriteWithBackup)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DiskWriteFloor)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCH_FLOOR(BM_DiskWriteWithBackup, BM_DiskWriteFloor);

} // namespace
