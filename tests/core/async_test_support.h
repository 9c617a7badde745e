#pragma once

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <optional>

namespace async_test {

template <typename T>
QCoro::Task<> storeInto(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    *out = co_await task;
}

// Starts a task and lets it run on; its result shows up once it is done. The storage is shared, so a
// task still running when a test gives up writes nowhere harmful.
template <typename T>
std::shared_ptr<std::optional<T>> start(QCoro::Task<T> task)
{
    auto out = std::make_shared<std::optional<T>>();
    storeInto(std::move(task), out);
    return out;
}

// Runs a task to its end, or gives up after five seconds.
template <typename T>
std::optional<T> complete(QCoro::Task<T> task)
{
    const auto out = start(std::move(task));
    if (!QTest::qWaitFor([&] { return out->has_value(); }, 5000))
        return std::nullopt;
    return *out;
}

// A port nobody listens on.
inline quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace async_test
