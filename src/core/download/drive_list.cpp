/*
 * Formats a drive's root and free space as one log line.
 */
#include "core/download/drive_list.h"

namespace {

constexpr double kBytesPerGigabyte = 1024.0 * 1024.0 * 1024.0;

} // namespace

QString largestDriveLogLine(const LargestDrive &drive)
{
    // 200000000000 bytes / 1073741824 is about 186.26, written as "186.3".
    const QString gigabytes = QString::number(double(drive.freeBytes) / kBytesPerGigabyte, 'f', 1);
    return QStringLiteral("最大磁盘: ") + drive.root + QStringLiteral(" (可用空间: ") + gigabytes
        + QStringLiteral(" GB)");
}
