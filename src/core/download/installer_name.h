#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>

class RequestScope;

// The file name an installer is saved under: the address's last segment when it names a file, else
// what the server's Content-Disposition says, asked for with one HEAD request that gives up after
// `deadline`. "" when neither gives a name that can be saved here; the reason is logged. Whoever owns
// `network` may abort its replies at any time: the look-up then ends at once with "" and no log line.
QCoro::Task<QString> installerFileName(RequestScope &requests, QString url, std::chrono::milliseconds deadline);
