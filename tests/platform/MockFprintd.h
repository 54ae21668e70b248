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

// The outcome of a task: its value or the error it failed with.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::optional<BiometricError> error;
    bool otherError = false;
};

template <typename T>
QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (const BiometricError& error) {
        outcome.error = error;
    } catch (...) {
        outcome.otherError = true;
    }
    co_return outcome;
}

struct Done {};

inline QCoro::Task<Outcome<Done>> capture(QCoro::Task<void> task)
{
    Outcome<Done> outcome;
    try {
        co_await std::move(task);
        outcome.value = Done{};
    } catch (const BiometricError& error) {
        outcome.error = error;
    } catch (...) {
        outcome.otherError = true;
    }
    co_return outcome;
}
