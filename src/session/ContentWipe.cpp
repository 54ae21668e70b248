/*
 * Zeroes item strings and category names through OPENSSL_cleanse, which the optimizer does not
 * remove even when the text is never read again.
 */
#include "session/ContentWipe.h"

#include <openssl/crypto.h>

namespace ContentWipe {

void overwrite(QString& text)
{
    // isDetached() is false for shared and for static (read-only) text.
    if (!text.isEmpty() && text.isDetached()) OPENSSL_cleanse(text.data(), size_t(text.size()) * sizeof(QChar));
}

void overwrite(VaultContent& content)
{
    // Looping over a shared list would copy it first, and its strings, then held by both copies,
    // would be skipped.
    if (content.items.isDetached()) {
        for (VaultItem& item : content.items) {
            for (QString* field :
                 {&item.name, &item.username, &item.password, &item.website, &item.notes, &item.category, &item.tags})
                overwrite(*field);
        }
    }
    if (content.categories.isDetached()) {
        for (QString& category : content.categories)
            overwrite(category);
    }
}

} // namespace ContentWipe
