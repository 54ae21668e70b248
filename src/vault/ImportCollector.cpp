#include "vault/ImportCollector.h"

#include <QRandomGenerator>

namespace {
// Random bytes are fetched for this many ids at once: one system call instead of one per item.
constexpr qsizetype idsPerBatch = 256;
} // namespace

ImportCollector::ImportCollector(const QList<VaultItem>& existing)
    : m_seen(liveIdentities(existing))
{
}

void ImportCollector::add(VaultItem item)
{
    const qsizetype before = m_seen.size();
    m_seen.insert(ImportIdentity::of(item));
    if (m_seen.size() == before) {
        ++m_preview.duplicates;
        return;
    }
    item.id = nextId();
    m_preview.items.append(std::move(item));
}

QUuid ImportCollector::nextId()
{
    if (m_randomUsed == m_random.size()) {
        m_random.resize(idsPerBatch * 16);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(m_random.data()), m_random.size() / 4);
        m_randomUsed = 0;
    }
    char* bytes = m_random.data() + m_randomUsed;
    m_randomUsed += 16;
    bytes[6] = char((bytes[6] & 0x0F) | 0x40); // version 4: random
    bytes[8] = char((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return QUuid::fromRfc4122(QByteArrayView(bytes, 16));
}
