#pragma once

#include "core/async/wakeup.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

// The SHA-256 (32 bytes) of the file at `path`, read a slice per event-loop turn (a millisecond or two
// each), so the window keeps answering while an installer of hundreds of megabytes is checked. After
// each slice `goOn()` says whether the caller still wants the answer; nullopt when it does not, or when
// the file cannot be read. The waits between slices belong to `wakeups`, which its owner cuts short.
QCoro::Task<std::optional<QByteArray>> sha256OfFile(QString path, QObject *context,
                                                    std::shared_ptr<WakeupRegistry> wakeups,
                                                    std::function<bool()> goOn);
