#pragma once

#include "vault/ImportIdentity.h"
#include "vault/ImportPreview.h"

#include <QByteArray>
#include <QList>
#include <QSet>

// Gathers a reader's entries into a preview: applies the duplicate rule against the live existing items and the
// entries accepted before, and gives every accepted item a fresh random id.
class ImportCollector {
public:
    explicit ImportCollector(const QList<VaultItem>& existing);

    // Appends the item with a new id unless its identity was seen; otherwise counts a duplicate.
    void add(VaultItem item);
    void addUnsupported() { ++m_preview.unsupported; }
    ImportPreview take() { return std::move(m_preview); }

private:
    QUuid nextId();

    ImportPreview m_preview;
    QSet<ImportIdentity> m_seen;
    QByteArray m_random;
    qsizetype m_randomUsed = 0;
};
