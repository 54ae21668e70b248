#pragma once

#include "session/BiometricClient.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

// The fprintd stand-in of tests/support/fprintd_template.py, run by python3-dbusmock on the private bus that
// tests/support/keyring-session.sh provides as the system bus.
class MockFprintd {
public:
    MockFprintd();
    ~MockFprintd();
    MockFprintd(const MockFprintd&) = delete;
    MockFprintd& operator=(const MockFprintd&) = delete;

    bool start();
    bool setState(bool device, const QStringList& fingers, const QStringList& outcomes);
    bool claimed();
    // Number of calls of a method of the reader since the last setState().
    int calls(const QString& method);

private:
    QProcess m_process;
};

struct Done {};

// A client call's result as a value or a failure.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::optional<BiometricError> error;
};

inline Outcome<Done> outcomeOf(const std::optional<BiometricError>& failure)
{
    if (failure) return {std::nullopt, failure};
    return {Done{}, std::nullopt};
}

inline Outcome<QByteArray> outcomeOf(const BiometricKeyResult& result)
{
    if (result.error) return {std::nullopt, result.error};
    return {result.key, std::nullopt};
}
