#pragma once

#include <QString>
#include <QtGlobal>

// The local drive with the most free space, where installers go by default.
struct LargestDrive
{
    QString root;          // such as "D:\\"
    qint64 freeBytes = 0;
};

// The drive with the most free space in the output of `wmic logicaldisk get DeviceID,FreeSpace /format:csv`
// (fields Node,DeviceID,FreeSpace). Among equal drives the first listed wins; drives without a free-space
// figure are never chosen; with nothing usable the answer is "C:\\" with 0.
LargestDrive largestDriveFromWmic(const QString &output);

// "最大磁盘: D:\ (可用空间: 186.3 GB)", with binary gigabytes and one decimal.
QString largestDriveLogLine(const LargestDrive &drive);
