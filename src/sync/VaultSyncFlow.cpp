#include "sync/VaultSyncFlow.h"

// Every step keeps its own reference to the transport and looks at the controller only through `self` once it
// resumes: the controller may be destroyed while the cloud answers.

QCoro::Task<std::optional<VaultSyncController::Outcome>> VaultSyncController::askAccount(QString& account)
{
    QPointer<VaultSyncController> self(this);
    const std::shared_ptr<CloudVaultTransport> transport = m_transport;
    try {
        QCoro::Task<QString> asking = transport->accountIdentifier();
        account = co_await asking;
    } catch (...) {
        if (!self) co_return Outcome::controllerGone();
        co_return Outcome::current();
    }
    if (!self) co_return Outcome::controllerGone();
    co_return std::nullopt;
}

QCoro::Task<std::optional<VaultSyncController::Outcome>> VaultSyncController::confirmAccount(const Flow& flow)
{
    // Values that a co_await assigns live at function scope: g++ 12 loses such assignments to variables of
    // nested blocks.
    QString second;
    std::optional<Outcome> end;
    QCoro::Task<std::optional<Outcome>> asking = askAccount(second);
    end = co_await asking;
    if (end) co_return end;
    if (second != flow.account) co_return Outcome::cloud(CloudVaultError::accountChanged);
    co_return std::nullopt;
}

QCoro::Task<std::optional<VaultSyncController::Outcome>>
VaultSyncController::download(Flow& flow, std::optional<CloudSnapshot>& snapshot)
{
    QPointer<VaultSyncController> self(this);
    const std::shared_ptr<CloudVaultTransport> transport = m_transport;
    snapshot.reset();
    try {
        QCoro::Task<std::optional<CloudSnapshot>> downloading = transport->download();
        snapshot = co_await downloading;
    } catch (...) {
        if (!self) co_return Outcome::controllerGone();
        co_return Outcome::current();
    }
    if (!self) co_return Outcome::controllerGone();
    if (!goesOn(flow)) co_return Outcome::quiet();
    co_return std::nullopt;
}

// Where a pass and a connect begin: the account this device is signed in to, then the cloud copy (which may be
// absent). A pass goes on only under the account of its checkpoint.
QCoro::Task<std::optional<VaultSyncController::Outcome>>
VaultSyncController::fetchCloud(Flow& flow, std::optional<CloudSnapshot>& snapshot)
{
    std::optional<Outcome> end;
    QCoro::Task<std::optional<Outcome>> asking = askAccount(flow.account);
    end = co_await asking;
    if (end) co_return end;
    if (!goesOn(flow)) co_return Outcome::quiet();
    if (flow.kind == Flow::pass && (!m_checkpoint || m_checkpoint->account != flow.account))
        co_return Outcome::cloud(CloudVaultError::accountChanged);

    QCoro::Task<std::optional<Outcome>> downloading = download(flow, snapshot);
    end = co_await downloading;
    co_return end;
}
