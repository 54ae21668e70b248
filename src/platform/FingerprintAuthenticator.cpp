#include "platform/FingerprintAuthenticator.h"

#include "session/BiometricClient.h"

#include <QCoroDBus>
#include <QCoroSignal>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDeadlineTimer>

#include <memory>

namespace {

const QString managerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString managerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString deviceInterface = QStringLiteral("net.reactivated.Fprint.Device");
const QString errorPrefix = QStringLiteral("net.reactivated.Fprint.Error.");
constexpr int callTimeoutMs = 3000;
constexpr int verifyCallTimeoutMs = 10000;

// Outcomes of our own, beside fprintd's "verify-*" results.
const QString cancelledByUser = QStringLiteral("orvessa-user-cancel");
const QString cancelledByApp = QStringLiteral("orvessa-app-cancel");
const QString timedOut = QStringLiteral("orvessa-timeout");

BiometricError failure(int code, const QString& message)
{
    return BiometricError{FingerprintAuthenticator::errorDomain, code, message};
}

BiometricError unavailableError(const QString& message = QStringLiteral("找不到可用的指纹设备。"))
{
    return failure(FingerprintAuthenticator::notAvailable, message);
}

BiometricError unenrolledError()
{
    return failure(FingerprintAuthenticator::notEnrolled, QStringLiteral("尚未录入指纹。"));
}

bool isError(const QDBusMessage& reply)
{
    return reply.type() != QDBusMessage::ReplyMessage;
}

// The failure of a D-Bus call that claims or uses the reader.
BiometricError deviceFailure(const QDBusMessage& reply)
{
    const QString name = reply.errorName();
    if (name == errorPrefix + QLatin1String("NoEnrolledPrints")) return unenrolledError();
    if (name == errorPrefix + QLatin1String("AlreadyInUse"))
        return unavailableError(QStringLiteral("指纹设备正被其他程序使用，请稍后再试。"));
    if (name == errorPrefix + QLatin1String("PermissionDenied"))
        return unavailableError(QStringLiteral("没有使用指纹设备的权限。"));
    return unavailableError();
}

QDBusMessage deviceCall(const QString& service, const QString& path, const QString& method)
{
    return QDBusMessage::createMethodCall(service, path, deviceInterface, method);
}

std::optional<BiometricError> failureFor(const QString& outcome)
{
    if (outcome == QLatin1String("verify-match")) return std::nullopt;
    if (outcome == cancelledByUser) return failure(FingerprintAuthenticator::userCancel, QStringLiteral("已取消指纹认证。"));
    if (outcome == cancelledByApp)
        return failure(FingerprintAuthenticator::appCancel, QStringLiteral("指纹认证已被应用取消。"));
    if (outcome == timedOut) return failure(FingerprintAuthenticator::systemCancel, QStringLiteral("指纹认证已超时。"));
    if (outcome == QLatin1String("verify-disconnected"))
        return unavailableError(QStringLiteral("指纹设备已断开连接。"));
    if (outcome == QLatin1String("verify-no-match"))
        return failure(FingerprintAuthenticator::authenticationFailed, QStringLiteral("指纹不匹配，认证未通过。"));
    return failure(FingerprintAuthenticator::authenticationFailed, QStringLiteral("指纹认证未完成。"));
}

QString progressText(const QString& result)
{
    if (result == QLatin1String("verify-swipe-too-short")) return QStringLiteral("滑动太短，请再试一次。");
    if (result == QLatin1String("verify-finger-not-centered")) return QStringLiteral("手指未放在传感器中央，请再试一次。");
    if (result == QLatin1String("verify-remove-and-retry")) return QStringLiteral("请移开手指后重试。");
    return QStringLiteral("请再试一次。");
}

} // namespace

void FingerprintVerification::onVerifyStatus(const QString& result, bool done)
{
    if (!outcome.isEmpty()) return;
    const bool terminal = result == QLatin1String("verify-match") || result == QLatin1String("verify-no-match") ||
                          result == QLatin1String("verify-disconnected") ||
                          result == QLatin1String("verify-unknown-error");
    if (terminal || done) settle(terminal ? result : QStringLiteral("verify-no-match"));
    else emit progress(result);
}

FingerprintAuthenticator::FingerprintAuthenticator(QDBusConnection bus, QString service, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_service(std::move(service))
{
}

FingerprintAuthenticator::~FingerprintAuthenticator()
{
    // A verification still awaiting fprintd ends as cancelled by the application; it then releases the reader
    // without touching this object.
    if (m_current) m_current->settle(cancelledByApp);
}

FingerprintAuthenticator::State FingerprintAuthenticator::state() const
{
    State state;
    if (!m_bus.isConnected()) return state;
    auto defaultDevice = QDBusMessage::createMethodCall(m_service, managerPath, managerInterface,
                                                        QStringLiteral("GetDefaultDevice"));
    const QDBusMessage device = m_bus.call(defaultDevice, QDBus::Block, callTimeoutMs);
    if (isError(device)) {
        state.availability = device.errorName() == errorPrefix + QLatin1String("NoSuchDevice")
                                 ? Availability::noDevice
                                 : Availability::noService;
        return state;
    }
    const QString path = device.arguments().value(0).value<QDBusObjectPath>().path();
    if (path.isEmpty()) {
        state.availability = Availability::noDevice;
        return state;
    }
    auto list = deviceCall(m_service, path, QStringLiteral("ListEnrolledFingers"));
    list << QString();
    const QDBusMessage fingers = m_bus.call(list, QDBus::Block, callTimeoutMs);
    if (isError(fingers)) {
        state.availability = fingers.errorName() == errorPrefix + QLatin1String("NoEnrolledPrints")
                                 ? Availability::notEnrolled
                                 : Availability::noDevice;
        return state;
    }
    state.enrolledFingers = fingers.arguments().value(0).toStringList();
    state.enrolledFingers.sort();
    state.availability = state.enrolledFingers.isEmpty() ? Availability::notEnrolled : Availability::available;
    return state;
}

void FingerprintAuthenticator::cancel()
{
    if (m_current) m_current->settle(cancelledByUser);
}

QCoro::Task<std::optional<BiometricError>> FingerprintAuthenticator::verify(QString reason)
{
    if (m_current) co_return unavailableError(QStringLiteral("指纹设备正忙，请稍后再试。"));

    // Everything the coroutine needs after a suspension is copied here, so it never depends on this object
    // outliving the prompt.
    QPointer<FingerprintAuthenticator> self(this);
    const QDBusConnection bus = m_bus;
    const QString service = m_service;
    const int attempts = std::max(1, m_attempts);
    const QDeadlineTimer deadline(m_timeout);

    auto verification = std::make_unique<FingerprintVerification>();
    m_current = verification.get();
    connect(verification.get(), &FingerprintVerification::progress, this,
            [this](const QString& result) { emit promptMessage(progressText(result)); });
    emit promptStarted(reason);
    emit promptMessage(QStringLiteral("请将手指放在指纹传感器上。"));

    std::optional<BiometricError> error;
    QString devicePath;
    bool claimed = false;
    bool listening = false;

    {
        auto call = QDBusMessage::createMethodCall(service, managerPath, managerInterface,
                                                   QStringLiteral("GetDefaultDevice"));
        QDBusPendingCall pending = bus.asyncCall(call, callTimeoutMs);
        const QDBusMessage reply = co_await pending;
        if (isError(reply)) error = unavailableError();
        else devicePath = reply.arguments().value(0).value<QDBusObjectPath>().path();
        if (!error && devicePath.isEmpty()) error = unavailableError();
    }
    if (!error && verification->outcome.isEmpty()) {
        auto call = deviceCall(service, devicePath, QStringLiteral("ListEnrolledFingers"));
        call << QString();
        QDBusPendingCall pending = bus.asyncCall(call, callTimeoutMs);
        const QDBusMessage reply = co_await pending;
        if (isError(reply)) error = deviceFailure(reply);
        else if (reply.arguments().value(0).toStringList().isEmpty()) error = unenrolledError();
    }
    if (!error && verification->outcome.isEmpty()) {
        auto call = deviceCall(service, devicePath, QStringLiteral("Claim"));
        call << QString();
        QDBusPendingCall pending = bus.asyncCall(call, callTimeoutMs);
        const QDBusMessage reply = co_await pending;
        if (isError(reply)) error = deviceFailure(reply);
        else claimed = true;
    }
    if (!error && verification->outcome.isEmpty()) {
        QDBusConnection listener = bus;
        listening = listener.connect(service, devicePath, deviceInterface, QStringLiteral("VerifyStatus"),
                                     verification.get(), SLOT(onVerifyStatus(QString, bool)));
        if (!listening) error = unavailableError();
    }

    for (int attempt = 1; !error && attempt <= attempts; ++attempt) {
        if (!verification->outcome.isEmpty()) break;
        auto start = deviceCall(service, devicePath, QStringLiteral("VerifyStart"));
        start << QStringLiteral("any");
        QDBusPendingCall pending = bus.asyncCall(start, verifyCallTimeoutMs);
        const QDBusMessage started = co_await pending;
        if (isError(started)) {
            error = deviceFailure(started);
            break;
        }
        if (verification->outcome.isEmpty()) {
            const auto remaining = std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()));
            auto waited = qCoro(verification.get(), &FingerprintVerification::settled, remaining);
            const auto signalled = co_await std::move(waited);
            if (!signalled.has_value()) verification->settle(timedOut);
        }
        auto stop = deviceCall(service, devicePath, QStringLiteral("VerifyStop"));
        QDBusPendingCall stopping = bus.asyncCall(stop, callTimeoutMs);
        co_await stopping;

        const QString outcome = verification->outcome;
        if (outcome == QLatin1String("verify-no-match") && attempt < attempts) {
            verification->outcome.clear();
            if (self) emit self->promptMessage(QStringLiteral("指纹不匹配，请再试一次。"));
            continue;
        }
        error = failureFor(outcome);
        break;
    }
    if (!error && verification->outcome != QLatin1String("verify-match")) error = failureFor(verification->outcome);

    if (listening) {
        QDBusConnection listener = bus;
        listener.disconnect(service, devicePath, deviceInterface, QStringLiteral("VerifyStatus"), verification.get(),
                            SLOT(onVerifyStatus(QString, bool)));
    }
    if (claimed) {
        auto release = deviceCall(service, devicePath, QStringLiteral("Release"));
        QDBusPendingCall releasing = bus.asyncCall(release, callTimeoutMs);
        co_await releasing;
    }
    if (self) emit self->promptFinished();
    co_return error;
}
