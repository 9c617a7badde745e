#pragma once

#include "platform/file_commit.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Writes a file's bytes to the disk (file_commit::flushToDisk) on a pool thread while the event loop
// runs on. Writing a large download to the disk takes a noticeable part of a second per hundred
// megabytes; done on the download's own thread it stops every transfer (and the window) meanwhile,
// and left to the end it comes on top of the whole download. Flushed along the way, the disk keeps up
// with the network and the flush before the final rename finds little left to write.
class BackgroundFlush : public QObject
{
    Q_OBJECT
public:
    explicit BackgroundFlush(QObject *parent = nullptr);
    // A flush still running ends on its own; its result goes nowhere.
    ~BackgroundFlush() override;

    bool running() const { return _running; }
    // Starts flushing `path` unless a flush runs (false then). `after`, when given, runs on the pool
    // thread as soon as the flush has ended, with its result: there it may write down what the flushed
    // bytes make true (a sidecar's claims) without holding up this thread. It must lock whatever it
    // shares, since this object may be gone by then.
    bool start(const QString &path, std::function<void(const file_commit::Result &)> after = {});
    // The last flush's result, once it has finished.
    const file_commit::Result &result() const { return _result; }

signals:
    void finished();

private:
    struct Link;

    void _done(const file_commit::Result &result);

    std::shared_ptr<Link> _link;
    bool _running = false;
    file_commit::Result _result;
};
