#pragma once

#include <QString>
#include <QtGlobal>

// The local drive with the most free space, where installers go by default.
struct LargestDrive
{
    QString root;          // such as "D:\\"
    qint64 freeBytes = 0;
};

// "最大磁盘: D:\ (可用空间: 186.3 GB)", with binary gigabytes and one decimal.
QString largestDriveLogLine(const LargestDrive &drive);
