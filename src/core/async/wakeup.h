#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <coroutine>
#include <memory>
#include <unordered_set>

// Waiting inside a coroutine whose owner may stop it or go away at any moment. Reach for a Wakeup when
// the owner must be able to end the wait (pause, cancel, destruction): its WakeupRegistry resumes every
// waiter, which then finds itself stale and returns, so no frame outlives the object it belongs to. When
// nothing can end the wait early, `QCoro::sleepFor` or awaiting a signal with `qCoro(...)` is simpler;
// when the wait depends on several signals or a signal may come before the coroutine suspends, a Wakeup
// armed with `on()` before the work starts catches it.

struct WakeupState
{
    std::coroutine_handle<> handle;
    bool done = false;
    QList<QMetaObject::Connection> connections;
};

// Every coroutine of one owner suspended on a Wakeup. The owner resumes them all when it stops an
// activity or goes away; each then finds itself stale and ends, so no coroutine frame outlives its
// owner. Shared, so that a Wakeup still on a frame after its owner died has something to leave.
class WakeupRegistry
{
public:
    void resumeAll();

private:
    friend class Wakeup;
    std::unordered_set<std::shared_ptr<WakeupState>> _waiting;
};

// Resumes the awaiting coroutine at the first of the signals it is given. The resumption is queued on
// the context object, so an emitter is never re-entered and may go away under the resumed code, and a
// signal emitted before the coroutine is suspended still counts.
class Wakeup
{
public:
    Wakeup(QObject *context, std::shared_ptr<WakeupRegistry> registry);
    ~Wakeup();
    Wakeup(const Wakeup &) = delete;
    Wakeup &operator=(const Wakeup &) = delete;

    template <typename Sender, typename Signal>
    void on(Sender *sender, Signal signal)
    {
        _state->connections.append(QObject::connect(
            sender, signal, _context, [state = _state] { resume(state); }, Qt::QueuedConnection));
    }

    struct Awaiter
    {
        Wakeup *wakeup;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const;
        void await_resume() const noexcept {}
    };
    Awaiter signalled() { return Awaiter{this}; }

    static void resume(std::shared_ptr<WakeupState> state);

private:
    static void finish(WakeupState &state);

    QObject *_context;
    std::shared_ptr<WakeupRegistry> _registry;
    std::shared_ptr<WakeupState> _state;
};

// Until `object` is gone; the coroutine resumes from the event loop, never inside its destructor.
QCoro::Task<> wakeWhenDestroyed(QObject *object);

// A pause of the given length (0: until the event loop has run once) that the registry can cut short.
QCoro::Task<> wakeAfter(QObject *context, std::shared_ptr<WakeupRegistry> registry, std::chrono::milliseconds wait);
