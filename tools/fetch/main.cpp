// Downloads one file with the shared engine and reports on stdout:
//   progress RECEIVED TOTAL BYTES_PER_SECOND   for each report of the engine
//   complete PATH                                exit 0
//   error MESSAGE                                exit 1
// Wrong arguments print the usage on stderr and exit 2. With TORVANE_FETCH_STALL_PROBE=1 a 1 ms timer
// measures the longest gap between its ticks, printed as "stall-max MILLISECONDS" before the last line:
// it shows how long the engine ever kept the event loop from running.

#include "core/download/download_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

using namespace std::chrono_literals;

const QString kTaskId = QStringLiteral("fetch");
constexpr auto kProbeInterval = 1ms;
constexpr int kExitComplete = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

class StallProbe
{
public:
    void start()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            _longestNs = std::max(_longestNs, _sinceTick.nsecsElapsed());
            _sinceTick.restart();
        });
        _sinceTick.start();
        _timer.start(kProbeInterval);
    }
    double longestMs() const { return double(std::max(_longestNs, _sinceTick.nsecsElapsed())) / 1e6; }

private:
    QTimer _timer;
    QElapsedTimer _sinceTick;
    qint64 _longestNs = 0;
};

struct Outcome
{
    std::optional<QString> completePath;
    std::optional<QString> error;
};

QCoro::Task<> fetch(QString url, QString folder, QString fileName, QTextStream &out, StallProbe *probe)
{
    Outcome outcome;
    const QString path = QDir(folder).filePath(fileName);
    // A named task: GCC 12 destroys the callbacks twice when they are temporaries of the co_await itself.
    QCoro::Task<> download = DownloadService::instance().startDownload(
        url, folder, fileName, kTaskId,
        [&out](DownloadProgress report) {
            out << "progress " << report.receivedBytes << ' ' << report.totalBytes << ' '
                << qRound64(report.speed) << Qt::endl;
        },
        [&outcome, path] { outcome.completePath = path; },
        [&outcome](QString message) { outcome.error = message; });
    co_await download;
    if (probe)
        out << "stall-max " << QString::number(probe->longestMs(), 'f', 1) << Qt::endl;
    if (outcome.completePath) {
        out << "complete " << *outcome.completePath << Qt::endl;
        QCoreApplication::exit(kExitComplete);
    } else {
        out << "error " << outcome.error.value_or(QStringLiteral("下载未完成")) << Qt::endl;
        QCoreApplication::exit(kExitError);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 4 || arguments.at(1).isEmpty() || arguments.at(2).isEmpty() || arguments.at(3).isEmpty()) {
        std::fputs("usage: torvane-fetch URL FOLDER FILENAME\n", stderr);
        return kExitUsage;
    }

    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    StallProbe probe;
    const bool probing = qEnvironmentVariable("TORVANE_FETCH_STALL_PROBE") == QStringLiteral("1");
    // Started from the event loop, so that exit() at the end always has a loop to leave.
    QTimer::singleShot(0, &app, [&] {
        if (probing)
            probe.start();
        fetch(arguments.at(1), arguments.at(2), arguments.at(3), out, probing ? &probe : nullptr);
    });
    return app.exec();
}
