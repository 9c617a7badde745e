#include "core/download/drive_list.h"

#include <QStringList>

namespace {

const QString kFallbackRoot = QStringLiteral("C:\\");
const QString kHeaderDeviceId = QStringLiteral("DeviceID");
constexpr double kBytesPerGigabyte = 1024.0 * 1024.0 * 1024.0;

} // namespace

LargestDrive largestDriveFromWmic(const QString &output)
{
    LargestDrive best{kFallbackRoot, 0};
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (const QString &rawLine : lines) {
        // Trimming also takes off the carriage return of wmic's Windows line ends.
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() < 3)
            continue;
        const QString drive = fields.at(1).trimmed();
        const QString freeText = fields.at(2).trimmed();
        if (drive.isEmpty() || freeText.isEmpty() || drive == kHeaderDeviceId)
            continue;
        bool ok = false;
        qint64 freeBytes = freeText.toLongLong(&ok);
        if (!ok)
            freeBytes = 0;
        // Strictly greater: among equal drives the first listed stays, and a drive without a figure
        // (an empty optical drive) never beats the starting 0.
        if (freeBytes > best.freeBytes)
            best = LargestDrive{drive + QLatin1Char('\\'), freeBytes};
    }
    return best;
}

QString largestDriveLogLine(const LargestDrive &drive)
{
    const QString gigabytes = QString::number(double(drive.freeBytes) / kBytesPerGigabyte, 'f', 1);
    return QStringLiteral("最大磁盘: ") + drive.root + QStringLiteral(" (可用空间: ") + gigabytes
        + QStringLiteral(" GB)");
}
