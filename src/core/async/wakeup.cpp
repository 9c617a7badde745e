/*
 * Suspends coroutines until a signal arrives or their registry releases them. Suspending stores
 * the handle in a shared state and enters that state in the registry. A queued signal and
 * resumeAll() both go through resume(), which runs a handle at most once.
 */
#include "core/async/wakeup.h"

#include <QTimer>

#include <utility>

void WakeupRegistry::resumeAll()
{
    while (!_waiting.empty()) {
        // Taken out before it runs, because the resumed coroutine may add or remove waiters;
        // begin() is fetched afresh for the same reason.
        const std::shared_ptr<WakeupState> next = *_waiting.begin();
        _waiting.erase(_waiting.begin());
        Wakeup::resume(next);
    }
}

Wakeup::Wakeup(QObject *context, std::shared_ptr<WakeupRegistry> registry)
    : _context(context), _registry(std::move(registry)), _state(std::make_shared<WakeupState>())
{
}

Wakeup::~Wakeup()
{
    finish(*_state);
    _registry->_waiting.erase(_state);
}

void Wakeup::Awaiter::await_suspend(std::coroutine_handle<> handle) const
{
    wakeup->_state->handle = handle;
    wakeup->_registry->_waiting.insert(wakeup->_state);
}

void Wakeup::resume(std::shared_ptr<WakeupState> state)
{
    if (state->done || !state->handle)
        return;
    // Marked done first, so a second signal or resumeAll() finds nothing to resume. The by-value
    // pointer keeps the state alive while the resumed code destroys its Wakeup.
    finish(*state);
    state->handle.resume();
}

void Wakeup::finish(WakeupState &state)
{
    state.done = true;
    for (const QMetaObject::Connection &connection : std::as_const(state.connections))
        QObject::disconnect(connection);
    state.connections.clear();
}

QCoro::Task<> wakeWhenDestroyed(QObject *object)
{
    QObject context;
    Wakeup wake(&context, std::make_shared<WakeupRegistry>());
    wake.on(object, &QObject::destroyed);
    co_await wake.signalled();
}

QCoro::Task<> wakeAfter(QObject *context, std::shared_ptr<WakeupRegistry> registry, std::chrono::milliseconds wait)
{
    QTimer timer;
    timer.setSingleShot(true);
    Wakeup wake(context, std::move(registry));
    wake.on(&timer, &QTimer::timeout);
    timer.start(wait);
    co_await wake.signalled();
}
