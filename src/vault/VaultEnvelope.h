#pragma once

#include <QByteArray>
#include <QUuid>

struct VaultEnvelope {
    int format = 1;
    QUuid vaultID;
    quint32 iterations = 0;
    QByteArray salt;
    QByteArray ciphertext;

    VaultEnvelope() = default;
    VaultEnvelope(QUuid id, quint32 iter, QByteArray s, QByteArray c)
        : vaultID(id), iterations(iter), salt(std::move(s)), ciphertext(std::move(c))
    {
    }

    // Compact JSON with the keys format, vaultID, iterations, salt, ciphertext in that order.
    QByteArray encode() const;
};
