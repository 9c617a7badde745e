#pragma once

#include <QString>
#include <QtGlobal>

// One progress report of a download.
struct DownloadProgress
{
    double progress = 0;       // 0.0 to 1.0; 0.0 whenever no total is known
    qint64 receivedBytes = 0;  // the file on disk so far: what the run found plus what it has written
    qint64 totalBytes = 0;     // the whole file's expected size; 0 when the server gave none
    double speed = 0;          // bytes per second, averaged over windows of at least DownloadTiming::speedWindow
};

// A size as the user sees it: bytes / 1048576 with one decimal ("12.3"), without the unit. Speeds
// in bytes per second read the same way, as MB/s.
inline QString megabytes(double bytes)
{
    return QString::number(bytes / 1048576.0, 'f', 1);
}

// What a download waiting to try again shows in place of its figures; `attempt` is the try to come (1 …).
// The one wording of every view of a download.
inline QString retryLine(int attempt)
{
    return QStringLiteral("网络中断，正在重试（第%1次）…").arg(attempt);
}
