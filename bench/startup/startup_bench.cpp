// Time from process start to the first painted frame, and resident memory once the window is at rest:
// torvane against a bare Qt Widgets window.
// Usage: bench_startup [ROUNDS]   (run it under a display, e.g. through bench/startup/run)
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

std::optional<double> firstFrameMs(const QString &program, const QProcessEnvironment &env,
                                   const QStringList &arguments = {})
{
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return std::nullopt;
    QByteArray output;
    while (!output.contains("first-frame")) {
        if (!process.waitForReadyRead(20000))
            break;
        output += process.readAllStandardOutput();
    }
    const double elapsed = clock.nsecsElapsed() / 1e6;
    if (!process.waitForFinished(10000))
        process.kill();
    if (!output.contains("first-frame"))
        return std::nullopt;
    return elapsed;
}

// The process's resident set in MiB, as the kernel counts it ("VmRSS" in /proc/PID/status).
std::optional<double> residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    static const QRegularExpression vmRss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    const auto match = vmRss.match(QString::fromLatin1(status.readAll()));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toDouble() / 1024;
}

// Resident memory once the program reports "at-rest": torvane with the catalogue shown over its
// background, the bare window after its first frame. The program is ended after the reading.
std::optional<double> restingMiB(const QString &program, const QProcessEnvironment &env,
                                 const QStringList &arguments = {})
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return std::nullopt;
    // A loaded machine can keep the picture's decoding, which runs at the lowest priority, waiting a while.
    QDeadlineTimer deadline(60000);
    QByteArray output;
    while (!output.contains("at-rest") && !deadline.hasExpired()) {
        process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        output += process.readAllStandardOutput();
        if (process.state() == QProcess::NotRunning)
            break;
    }
    const std::optional<double> resident = output.contains("at-rest") ? residentMiB(process.processId()) : std::nullopt;
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    return resident;
}

// The development server on a free port, for the catalogue; "" when it did not start.
QString startDevServer(QProcess &server)
{
    server.start(QStringLiteral(TORVANE_NODE), {QStringLiteral(TORVANE_DEVSERVER), QStringLiteral("--port"), QStringLiteral("0")});
    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
    QByteArray output;
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired() && server.state() != QProcess::NotRunning) {
        output += server.readAllStandardOutput();
        if (const auto match = listening.match(QString::fromUtf8(output)); match.hasMatch())
            return match.captured(1);
        server.waitForReadyRead(100);
    }
    return QString();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 15;

    // A home of its own, so the run neither reads nor writes the user's Documents; no server is needed
    // to reach the first frame, and a closed port keeps any request on this machine.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("TORVANE_SHOP_URL"), QStringLiteral("http://127.0.0.1:9/"));
    env.insert(QStringLiteral("TORVANE_CHAT_URL"), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("TORVANE_PROMO_IMAGE_URL"), QStringLiteral("http://127.0.0.1:9/promo.png"));
    env.insert(QStringLiteral("TORVANE_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));

    std::vector<double> torvane, bare, bareCjk;
    const QString bareWindow = QStringLiteral(BARE_WINDOW_EXECUTABLE);
    // One unmeasured start of each warms the page cache, so neither pays for the disk alone.
    firstFrameMs(QStringLiteral(TORVANE_EXECUTABLE), env);
    firstFrameMs(bareWindow, env);
    firstFrameMs(bareWindow, env, {QStringLiteral("--cjk")});
    for (int i = 0; i < rounds; ++i) {
        // Alternate, so a slow spell of the machine hits both alike.
        const auto a = firstFrameMs(QStringLiteral(TORVANE_EXECUTABLE), env);
        const auto b = firstFrameMs(bareWindow, env);
        const auto c = firstFrameMs(bareWindow, env, {QStringLiteral("--cjk")});
        if (!a || !b || !c) {
            std::fprintf(stderr, "startup: a run did not report its first frame\n");
            return 1;
        }
        torvane.push_back(*a);
        bare.push_back(*b);
        bareCjk.push_back(*c);
    }

    // Memory, with the catalogue from the development server.
    QProcess server;
    const QString base = startDevServer(server);
    if (base.isEmpty()) {
        std::fprintf(stderr, "startup: the development server did not start\n");
        return 1;
    }
    QProcessEnvironment restEnv = env;
    restEnv.remove(QStringLiteral("TORVANE_EXIT_AFTER_FIRST_FRAME"));
    restEnv.insert(QStringLiteral("TORVANE_REPORT_AT_REST"), QStringLiteral("1"));
    restEnv.insert(QStringLiteral("TORVANE_SHOP_URL"), base + QLatin1Char('/'));
    restEnv.insert(QStringLiteral("TORVANE_PROMO_IMAGE_URL"), base + QStringLiteral("/promo.png"));
    std::vector<double> torvaneMiB, bareMiB, bareCjkMiB;
    const int memoryRounds = std::min(rounds, 7);
    for (int i = 0; i < memoryRounds; ++i) {
        const auto a = restingMiB(QStringLiteral(TORVANE_EXECUTABLE), restEnv);
        const auto b = restingMiB(bareWindow, restEnv);
        const auto c = restingMiB(bareWindow, restEnv, {QStringLiteral("--cjk")});
        if (!a || !b || !c) {
            std::fprintf(stderr, "startup: %s did not report being at rest\n", !a ? "torvane" : "the bare window");
            server.terminate();
            server.waitForFinished(5000);
            return 1;
        }
        torvaneMiB.push_back(*a);
        bareMiB.push_back(*b);
        bareCjkMiB.push_back(*c);
    }
    server.terminate();
    server.waitForFinished(5000);

    const double t = median(torvane), b = median(bare), c = median(bareCjk);
    const double tm = median(torvaneMiB), bm = median(bareMiB), cm = median(bareCjkMiB);
    std::printf("platform            %s\n", qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("default"))));
    std::printf("rounds              %d\n", rounds);
    std::printf("torvane first frame %.1f ms (median)\n", t);
    std::printf("bare window         %.1f ms (median)\n", b);
    std::printf("bare window, CJK    %.1f ms (median; Chinese text in the product's face)\n", c);
    std::printf("ratio               %.2f (torvane / bare window; goal <= 1.2)\n", t / b);
    std::printf("ratio, CJK          %.2f (torvane / bare window with Chinese text)\n", t / c);
    std::printf("memory rounds       %d\n", memoryRounds);
    std::printf("torvane at rest     %.1f MiB resident (median; catalogue shown)\n", tm);
    std::printf("bare window         %.1f MiB resident (median; after its first frame)\n", bm);
    std::printf("bare window, CJK    %.1f MiB resident (median)\n", cm);
    std::printf("memory ratio        %.2f (torvane / bare window; goal <= 1.3)\n", tm / bm);
    std::printf("memory ratio, CJK   %.2f (torvane / bare window with Chinese text)\n", tm / cm);
    return 0;
}
