/*
 * Thins out progress reports and derives a speed from byte positions, with the current time passed
 * in by the caller. report() drops calls that come too soon, and speed() is reached just by those
 * it lets through, so reports also set how often the speed is sampled.
 */
#include "core/download/progress_meter.h"

#include <algorithm>

ProgressMeter::ProgressMeter(std::chrono::milliseconds interval, std::chrono::milliseconds window)
    : _interval(interval), _window(window)
{
}

void ProgressMeter::restart()
{
    _lastSpeedTime = 0;
    _lastSpeedBytes = 0;
    _currentSpeed = 0;
    _lastReportTime = 0;
}

std::optional<DownloadProgress> ProgressMeter::report(qint64 position, qint64 total, qint64 nowMs)
{
    if (_lastReportTime != 0 && nowMs - _lastReportTime < _interval.count())
        return std::nullopt;
    _lastReportTime = nowMs;
    DownloadProgress report;
    report.progress = total > 0 ? std::clamp(double(position) / double(total), 0.0, 1.0) : 0.0;
    report.receivedBytes = position;
    report.totalBytes = total;
    report.speed = speed(position, nowMs);
    return report;
}

qint64 ProgressMeter::steadyNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

double ProgressMeter::speed(qint64 position, qint64 nowMs)
{
    if (_lastSpeedTime == 0) {
        _lastSpeedTime = nowMs;
        _lastSpeedBytes = position;
        return 0;
    }
    const qint64 elapsed = nowMs - _lastSpeedTime;
    // A window closes at the first report on or past its length and is divided by its real
    // duration: 2,200,000 bytes between 5000 and 6100 ms give 2,000,000 per second.
    if (elapsed >= _window.count() && elapsed > 0) {
        _currentSpeed = double(position - _lastSpeedBytes) / (double(elapsed) / 1000.0);
        _lastSpeedTime = nowMs;
        _lastSpeedBytes = position;
    }
    return _currentSpeed > 0 ? _currentSpeed : 0;
}
