#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>

// Runs a task to its end in a nested event loop and hands back its value, or rethrows what it threw.
// (QCoro::waitFor loses exceptions.)
namespace AwaitTask {

namespace detail {
template <typename T>
QCoro::Task<> run(QCoro::Task<T> task, QEventLoop& loop, bool& done, std::optional<T>& value, std::exception_ptr& error)
{
    try {
        value.emplace(co_await task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> runVoid(QCoro::Task<> task, QEventLoop& loop, bool& done, std::exception_ptr& error)
{
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace detail

template <typename T> T wait(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    QCoro::Task<> runner = detail::run(std::move(task), loop, done, value, error);
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}

inline void wait(QCoro::Task<> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    QCoro::Task<> runner = detail::runVoid(std::move(task), loop, done, error);
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
}

} // namespace AwaitTask
