// Downloads one file with the application's own download job and reports on stdout:
//   progress RECEIVED TOTAL BYTES_PER_SECOND   for each report of the job
//   retry N                                      before waiting for retry N
//   skip digest PATH                             a file of the right size at PATH whose SHA-256 differs
//   skip locked PATH                             another running program downloads into PATH's .part
//   complete PATH                                exit 0; PATH is the name actually used
//   error MESSAGE                                exit 1; a full disk ends at once, without retries,
//                                                and the .part stays for the next run to go on from
// Wrong arguments print the usage on stderr and exit 2. With TORVANE_FETCH_STALL_PROBE=1 a 1 ms timer
// measures the longest gap between its ticks, printed as "stall-max MILLISECONDS" before the last line:
// it shows how long the download ever kept the event loop from running. TORVANE_SEGMENTED_DOWNLOADS=0
// fetches in one stream, as the application does with the same setting.

#include "core/download/download_job.h"
#include "core/settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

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
    const auto finish = [&](const QString &line, int code) {
        if (probing)
            out << "stall-max " << QString::number(probe.longestMs(), 'f', 1) << Qt::endl;
        out << line << Qt::endl;
        // Queued, so that the job is not destroyed inside its own signal.
        QMetaObject::invokeMethod(&app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    };

    DownloadTiming timing;
    timing.segmented = Settings::fromEnvironment().segmentedDownloads;
    DownloadJob job(arguments.at(1), arguments.at(2), arguments.at(3), timing);
    QObject::connect(&job, &DownloadJob::progress, [&out](DownloadProgress report) {
        out << "progress " << report.receivedBytes << ' ' << report.totalBytes << ' ' << qRound64(report.speed)
            << Qt::endl;
    });
    QObject::connect(&job, &DownloadJob::retrying, [&out](int attempt, int, const QString &) {
        out << "retry " << attempt << Qt::endl;
    });
    QObject::connect(&job, &DownloadJob::namePassedOver, [&out](const QString &path, DownloadJob::PassedOver why) {
        out << "skip " << (why == DownloadJob::PassedOver::DigestDiffers ? "digest " : "locked ") << path << Qt::endl;
    });
    QObject::connect(&job, &DownloadJob::finished,
                     [&](const QString &path) { finish(QStringLiteral("complete ") + path, kExitComplete); });
    QObject::connect(&job, &DownloadJob::failed,
                     [&](const QString &message) { finish(QStringLiteral("error ") + message, kExitError); });
    // Started from the event loop, so that exit() at the end always has a loop to leave.
    QTimer::singleShot(0, &app, [&] {
        if (probing)
            probe.start();
        job.start();
    });
    return app.exec();
}
