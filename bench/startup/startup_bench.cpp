// Time from process start to the first painted frame: torvane against a bare Qt Widgets window.
// Usage: bench_startup [ROUNDS]   (run it under a display, e.g. through bench/startup/run)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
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
    const double t = median(torvane), b = median(bare), c = median(bareCjk);
    std::printf("platform            %s\n", qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("default"))));
    std::printf("rounds              %d\n", rounds);
    std::printf("torvane first frame %.1f ms (median)\n", t);
    std::printf("bare window         %.1f ms (median)\n", b);
    std::printf("bare window, CJK    %.1f ms (median; Chinese text in the product's face)\n", c);
    std::printf("ratio               %.2f (torvane / bare window; goal <= 1.3)\n", t / b);
    std::printf("ratio, CJK          %.2f (torvane / bare window with Chinese text)\n", t / c);
    return 0;
}
