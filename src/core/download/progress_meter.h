#pragma once

#include "core/download/download_progress.h"

#include <QtGlobal>

#include <chrono>
#include <optional>

// Spaces out the progress reports of a download and works out its speed. Each run of a download
// starts a fresh meter: its first report always goes out, and its speed is 0 until one window passed.
class ProgressMeter
{
public:
    ProgressMeter() = default;
    ProgressMeter(std::chrono::milliseconds interval, std::chrono::milliseconds window);

    void restart();
    // The report for `position` bytes of `total` (0: unknown) at `nowMs` on a steady clock, or nothing
    // while the last report is younger than the interval.
    std::optional<DownloadProgress> report(qint64 position, qint64 total, qint64 nowMs);

    static qint64 steadyNowMs();

private:
    // Bytes per second over the last window of at least `_window`; 0 until one has passed.
    double speed(qint64 position, qint64 nowMs);

    std::chrono::milliseconds _interval{200};
    std::chrono::milliseconds _window{1000};
    // Milliseconds on a steady clock; 0 means not yet.
    qint64 _lastSpeedTime = 0;
    qint64 _lastSpeedBytes = 0;
    double _currentSpeed = 0;
    qint64 _lastReportTime = 0;
};
