#include "core/download/drive_list.h"

#include "core/device/windows_text.h"

#include <QStringList>

namespace {

constexpr double kBytesPerGigabyte = 1024.0 * 1024.0 * 1024.0;

} // namespace

LargestDrive largestDriveFromWmic(const QString &output)
{
    const windows_text::LargestDrive drive = windows_text::largestDriveFromWmic(output.toStdString());
    return LargestDrive{QString::fromStdString(drive.root), drive.freeBytes};
}

QString largestDriveLogLine(const LargestDrive &drive)
{
    const QString gigabytes = QString::number(double(drive.freeBytes) / kBytesPerGigabyte, 'f', 1);
    return QStringLiteral("最大磁盘: ") + drive.root + QStringLiteral(" (可用空间: ") + gigabytes
        + QStringLiteral(" GB)");
}
