/*
 * Works out transfer speed as the average over the last full window and repeats that figure until
 * the next window closes.
 */
#include "core/download/download_task_state.h"

void DownloadTaskState::resetSpeed()
{
    lastSpeedTime = 0;
    lastSpeedBytes = 0;
    currentSpeed = 0;
    lastProgressTime = 0;
}

double DownloadTaskState::calculateSpeed(qint64 currentBytes, qint64 nowMs, std::chrono::milliseconds window)
{
    if (lastSpeedTime == 0) {
        lastSpeedTime = nowMs;
        lastSpeedBytes = currentBytes;
        return 0;
    }
    const qint64 elapsed = nowMs - lastSpeedTime;
    if (elapsed >= window.count() && elapsed > 0) {
        // With a 1000 ms window, 3000 bytes gained in 1500 ms give 3000 / 1.5 = 2000 bytes a
        // second.
        currentSpeed = double(currentBytes - lastSpeedBytes) / (double(elapsed) / 1000.0);
        lastSpeedTime = nowMs;
        lastSpeedBytes = currentBytes;
    }
    return currentSpeed > 0 ? currentSpeed : 0;
}
