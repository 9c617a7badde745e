/*
 * Hashes a file slice by slice in a coroutine that returns to the event loop after each slice,
 * then asks the caller whether to go on.
 */
#include "core/download/file_digest.h"

#include <QCryptographicHash>
#include <QFile>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kSliceSize = 256 * 1024;

} // namespace

QCoro::Task<std::optional<QByteArray>> sha256OfFile(QString path, QObject *context,
                                                    std::shared_ptr<WakeupRegistry> wakeups,
                                                    std::function<bool()> goOn)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        const QByteArray slice = file.read(kSliceSize);
        if (slice.isEmpty())
            break;
        hash.addData(slice);
        co_await wakeAfter(context, wakeups, 0ms);
        if (!goOn())
            co_return std::nullopt;
    }
    // read() gives an empty array at the end and on an error alike; without this check a partly
    // read file would yield a digest.
    if (file.error() != QFileDevice::NoError)
        co_return std::nullopt;
    co_return hash.result();
}
