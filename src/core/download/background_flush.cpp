#include "core/download/background_flush.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>

// What the pool thread and the object share: the thread posts the result only while the object lives,
// and the object's destructor takes the same lock, so it never posts to an object being destroyed. A
// result posted just before then is dropped with the object's other pending events.
struct BackgroundFlush::Link
{
    QMutex mutex;
    BackgroundFlush *owner = nullptr;
};

BackgroundFlush::BackgroundFlush(QObject *parent) : QObject(parent), _link(std::make_shared<Link>())
{
    _link->owner = this;
}

BackgroundFlush::~BackgroundFlush()
{
    const QMutexLocker lock(&_link->mutex);
    _link->owner = nullptr;
}

bool BackgroundFlush::start(const QString &path, std::function<void(const file_commit::Result &)> after)
{
    if (_running)
        return false;
    _running = true;
    // The application waits for the global pool before it goes, so a flush is never cut off at exit.
    QThreadPool::globalInstance()->start([link = _link, path, after = std::move(after)] {
        const file_commit::Result result = file_commit::flushToDisk(path);
        if (after)
            after(result);
        const QMutexLocker lock(&link->mutex);
        if (BackgroundFlush *owner = link->owner)
            QMetaObject::invokeMethod(owner, [owner, result] { owner->_done(result); }, Qt::QueuedConnection);
    });
    return true;
}

void BackgroundFlush::_done(const file_commit::Result &result)
{
    _running = false;
    _result = result;
    emit finished();
}
