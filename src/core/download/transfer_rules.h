#pragma once

#include "core/download/download_failure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>

class QFileDevice;
class QNetworkReply;
class Wakeup;
struct PartSidecar;

// The checks a download's transfer makes of its answers and of the disk, whether it comes in one stream
// or in segments.
namespace transfer_rules {

// What Qt may hold of a body not read yet; beyond that the socket waits for us. A run's memory stays
// flat whatever the size of the file, and all of it is read and written at once: on a fast line a few
// large writes cost the processor much less than many small ones.
inline constexpr qint64 kReplyBufferSize = 1024 * 1024;

// Whether a 206 answer speaks of another file than the one the .part was taken from. Only validators
// of the same kind are compared; a server that sends none this time is taken at its word.
bool changedSince(const PartSidecar &stored, const QNetworkReply &reply, qint64 total);

// The bytes the user may still write into `folder`; -1 when the system does not say.
qint64 bytesAvailable(const QString &folder);

// Before the first byte: a file that cannot fit is refused now rather than once the disk is full.
// `needed` bytes are still to come; the .part's bytes count as room when the run starts over
// (`startsOver`), since they are written over.
std::optional<DownloadFailure> lacksRoom(const QString &folder, const QString &part, qint64 needed, bool startsOver);

// Qt tells a full disk apart (ENOSPC) only on Unix; on Windows it is a write error like any other, so
// the disk itself is asked whether the bytes that did not go would have fitted.
bool outOfSpace(const QFileDevice &file, const QString &folder, qint64 pending);

// What the reply holds, up to `most` bytes, read into `buffer`, which is kept from read to read: a fast
// transfer then neither allocates nor faults in fresh memory for every piece. Empty when nothing came;
// valid until the next read into the same buffer.
QByteArrayView readInto(QNetworkReply &reply, QByteArray &buffer, qint64 most);

// Arms `wake` for what the reply may do next: bring its status line (while waiting for `headers`), more
// of its body, or its end.
void wakeOnReply(Wakeup &wake, QNetworkReply *reply, bool headers);

} // namespace transfer_rules
