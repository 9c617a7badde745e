#pragma once

#include <QString>
#include <QUrl>

// Gives a file fetched from `source` the Internet zone's mark (the "Zone.Identifier" stream), so that
// Windows and the programs that honour it warn before the file is run or its macros enabled. Called
// once the file has its final name. Best effort: a file system without alternate streams (FAT32, some
// network shares, Wine's) keeps the file unmarked, and the failure is logged. Elsewhere nothing happens.
void markAsDownloaded(const QString &path, const QUrl &source);
