// A change that would make the sealed vault larger than a vault file may be is refused with its own message, and
// the file on disk keeps what it had: for an edit, an import and a restore into the open vault.
#include "SessionFixture.h"

#include "vault/ImportPreview.h"
#include "vault/VaultEnvelope.h"
#include "vault/VaultError.h"

#include <QDir>
#include <openssl/evp.h>

namespace {

// Compared in full with the model's error, so any change to the wording there has to be made here
// too.
const QString tooLargeMessage = QStringLiteral("密码库将超过 50 MB 的大小上限，这次更改没有保存。原文件未被覆盖。");

// With an ASCII fill each character is one byte of UTF-8, so the character count is also the size
// of the notes before any escaping.
VaultItem withNotes(const QString& name, qsizetype characters, QChar fill = QLatin1Char('n'))
{
    VaultItem item = makeItem(name);
    item.notes = QString(characters, fill);
    return item;
}

// AES-256-GCM over the plaintext as the envelope holds it: nonce, ciphertext, tag.
QByteArray sealPlaintext(const QByteArray& plaintext, const QUuid& vaultID)
{
    // The vault ID, iteration count and salt authenticated here must be the ones put in the
    // envelope below, or the tag won't verify when it is opened.
    const QByteArray ad = VaultCrypto::associatedData(vaultID, VaultCrypto::defaultIterations, TestKey::salt());
    // GCM doesn't pad, so the ciphertext is as long as the plaintext and all three parts can be
    // sized in advance.
    QByteArray combined(VaultCrypto::nonceLength + plaintext.size() + VaultCrypto::tagLength, '\0');
    auto* out = reinterpret_cast<unsigned char*>(combined.data());
    const QByteArray nonce = VaultCrypto::randomBytes(VaultCrypto::nonceLength);
    // Has to come before the cipher is set up, which reads the nonce from the start of this
    // buffer.
    std::copy(nonce.cbegin(), nonce.cend(), combined.begin());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    // The order matters: the nonce length is set before the key and nonce, the associated data
    // goes in with a null output before the plaintext, and the tag can be read only after the
    // final step. The && chain stops at the first failure.
    const bool ok =
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, VaultCrypto::nonceLength, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(TestKey::key().constData()),
                           out) == 1 &&
        EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(ad.constData()), int(ad.size())) ==
            1 &&
        EVP_EncryptUpdate(ctx, out + VaultCrypto::nonceLength, &len,
                          reinterpret_cast<const unsigned char*>(plaintext.constData()), int(plaintext.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx, out + VaultCrypto::nonceLength + len, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, VaultCrypto::tagLength,
                            out + VaultCrypto::nonceLength + plaintext.size()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return {};
    return VaultEnvelope(vaultID, VaultCrypto::defaultIterations, TestKey::salt(), combined).encode();
}

// A backup within the size limit written by a writer that leaves "/" unescaped: sealed again here, where "/" is
// written as "\/", its content no longer fits.
QByteArray backupThatGrowsWhenResealed()
{
    // Unescaped, the notes take 21,000,000 bytes; with every "/" written as "\/" they take
    // 42,000,000, more than the 40,000,000 that the edit row expects to be refused.
    const QByteArray json = VaultJson::encode(contentWith({withNotes(QStringLiteral("备份"), 21'000'000, u'/')}));
    QByteArray plain = json;
    // JSON allows a slash with or without the backslash, so the content still decodes to the same
    // notes.
    plain.replace("\\/", "/");
    return sealPlaintext(plain, QUuid::createUuid());
}

} // namespace

class SizeLimit : public QObject {
    Q_OBJECT
private slots:
    void aChangePastTheLimitIsRefusedAndTheFileKept_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("edit: 40 000 000 characters of notes") << QStringLiteral("edit");
        QTest::newRow("second import of 20 000 000 characters") << QStringLiteral("import");
        QTest::newRow("restore into the open vault") << QStringLiteral("restore");
    }

    void aChangePastTheLimitIsRefusedAndTheFileKept()
    {
        QFETCH(QString, change);
        SessionHarness h;
        // The import row starts with 20,000,000 characters already saved, so neither half is too
        // large alone, but together they reach 40,000,000.
        const VaultContent before =
            contentWith({change == QLatin1String("import") ? withNotes(QStringLiteral("第一次导入"), 20'000'000)
                                                           : makeItem(QStringLiteral("邮箱"))});
        h.openWith(before);
        const QByteArray fileBefore = h.fileBytes();
        const int backups = h.backupCount();
        AppModel& m = *h.model;

        if (change == QLatin1String("edit")) {
            // A copy, so the model's content changes only if save() accepts it.
            VaultItem item = m.content().items.first();
            item.notes = QString(40'000'000, QLatin1Char('x'));
            QVERIFY(!m.save(item));
        } else if (change == QLatin1String("import")) {
            ImportPreview preview;
            preview.items = {withNotes(QStringLiteral("第二次导入"), 20'000'000)};
            QVERIFY(!m.importItems(preview));
        } else {
            const QByteArray backup = backupThatGrowsWhenResealed();
            // Guards the premise: a backup that failed to seal or was already too large would be
            // refused for another reason, and the row would prove nothing.
            QVERIFY(!backup.isEmpty() && backup.size() <= VaultCrypto::maximumEnvelopeBytes);
            QVERIFY(!await(m.restoreBackupIntoOpenVault(backup, TestKey::password())));
        }
        QCOMPARE(m.error(), std::optional<QString>(tooLargeMessage));
        // The refused change must leave no trace in memory either, or a later save would try to
        // write it again.
        QCOMPARE(m.content(), before);
        QVERIFY(!m.busy());
        QCOMPARE(h.fileBytes(), fileBefore);
        // A refused change must not leave an extra copy among the backups.
        QCOMPARE(h.backupCount(), backups);
        QCOMPARE(h.contentOnDisk(), before);
    }

    // The counterpart to the refusals: 30,000,000 one-byte characters are saved and 40,000,000 are
    // not, so the limit on notes lies between the two.
    void aChangeJustWithinTheLimitIsSaved()
    {
        SessionHarness h;
        h.openWith(contentWith({makeItem(QStringLiteral("邮箱"))}));
        VaultItem item = h.model->content().items.first();
        item.notes = QString(30'000'000, QLatin1Char('x'));
        QVERIFY(h.model->save(item));
        QVERIFY(!h.model->error());
        // Read back from the file and not from the model, so it shows that the whole text was
        // written.
        QCOMPARE(h.contentOnDisk().items.first().notes.size(), 30'000'000);
    }
};

QTEST_GUILESS_MAIN(SizeLimit)
#include "tst_size_limit.moc"
