#include "gui/app_shell.h"
#include "core/log.h"

#include "gui/app_window.h"
#include "gui/chat/customer_service_page.h"
#include "gui/first_frame_probe.h"
#include "gui/font_warm_up.h"
#include "gui/home/my_home_page.h"
#include "gui/theme.h"
#include "platform/platform.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <optional>

#ifdef Q_OS_WIN
#include "platform/win/console.h"
#endif

namespace {

// Qt's own texts (the folder and file dialogs' labels and buttons) in Chinese. One known file is opened,
// no folder is searched: start-up time is measured.
void installQtTranslations(QApplication &app)
{
#ifdef Q_OS_WIN
    // Qt travels with the program on Windows; its translations sit beside the executable.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
#else
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
    const QString name = QStringLiteral("qtbase_zh_CN");
    auto *translator = new QTranslator(&app);
    if (translator->load(name, folder)) {
        QApplication::installTranslator(translator);
        return;
    }
    delete translator;
    qCInfo(lcUi).noquote() << "Qt translations not found, dialogs stay in English:" << QDir(folder).filePath(name + ".qm");
}

QString usageText();

// "--help" and "--version" answer on the terminal and end, before any window (or display) is needed.
// The launch arguments themselves keep their own reading (LaunchArguments::parse).
std::optional<int> answerInformationRequest(int argc, char **argv)
{
    bool asked = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView argument(argv[i]);
        asked = asked || argument == "--help" || argument == "-h" || argument == "--help-all" || argument == "--version" || argument == "-v";
    }
    if (!asked)
        return std::nullopt;
#ifdef Q_OS_WIN
    win32::attachParentConsole();
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(TORVANE_VERSION));
    if (app.arguments().contains(QStringLiteral("--version")) || app.arguments().contains(QStringLiteral("-v"))) {
        std::fputs(qPrintable(QStringLiteral("torvane %1\n").arg(QStringLiteral(TORVANE_VERSION))), stdout);
        return 0;
    }
    std::fputs(qPrintable(usageText()), stdout);
    return 0;
}

// What --help prints, and what an unknown option is answered with.
QString usageText()
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The software shop, or with --cs its customer-service chat."));
    parser.addHelpOption();
    parser.addVersionOption();
    // The launch switches take their values after "=", which the parser's own option list would show
    // otherwise; they are listed by hand.
    const QString launch = QStringLiteral(
        "\nLaunch switches:\n"
        "  --cs                  Open the customer-service chat window instead of the shop.\n"
        "  --device=ID           The device id the chat speaks for (with --cs).\n"
        "  --phone=NUMBER        The buyer's phone number (with --cs).\n"
        "  --software=NAME       The software version asked about (with --cs).\n"
        "  --order_domain=HOST   The shop's host (with --cs).\n"
        "\nEnvironment: TORVANE_SHOP_URL, TORVANE_CHAT_URL, TORVANE_PROMO_IMAGE_URL (server addresses).\n");
    return parser.helpText() + launch;
}

// Qt ends a program it cannot show with an English line of its own; a buyer started from a terminal
// without a graphical session is told in one line of ours. Elsewhere the system always has a display.
bool displayMissing()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return false;
#endif
}

} // namespace

void setUpApplication(QApplication &app)
{
    theme::apply(app);
    installQtTranslations(app);
}

std::unique_ptr<AppWindow> createWindow(const LaunchArguments &arguments, AppContext &context)
{
    auto window = std::make_unique<AppWindow>();
    AppWindow *raw = window.get();
    const WindowOptions options = arguments.chatMode ? WindowOptions::chatWindow() : WindowOptions::mainWindow();
    raw->applyOptions(options, [raw] { raw->showAndFocus(); });

    if (arguments.chatMode) {
        raw->setPage(new CustomerServicePage(arguments.deviceId, arguments.phone, arguments.softwareName,
                                             arguments.orderDomain, QStringLiteral("Windows"), true,
                                             context.platform, context.settings, context.chatTiming));
        // "联系客服" in the shop window brings this window back instead of starting another.
        context.platform.listenForRaise(WindowRole::Chat, [window = QPointer<AppWindow>(raw)] {
            if (window)
                window->bringToFront();
        });
    } else {
        raw->setPage(new MyHomePage(*raw, context.platform, context.settings, context.homeTiming));
        // A second start of the shop brings this window back (see runTorvane).
        context.platform.listenForRaise(WindowRole::Shop, [window = QPointer<AppWindow>(raw)] {
            if (window)
                window->bringToFront();
        });
    }
    return window;
}

int runTorvane(int argc, char **argv)
{
    if (const std::optional<int> answered = answerInformationRequest(argc, argv))
        return *answered;
    if (displayMissing()) {
        std::fputs("torvane: 需要图形界面才能运行（未设置 DISPLAY 或 WAYLAND_DISPLAY）\n", stderr);
        return 1;
    }
    // Started before the application object, so it runs while that connects to the display; it outlives
    // the event loop (declared first, joined last). A program about to end at once never needs the fonts,
    // and a reading still running when it ends would be left behind: one that prints its usage (Qt's own
    // options look unknown here too, so a start with any of them only goes without the head start), and
    // a second start of the shop, which only hands over to the running one.
    QStringList rawArguments;
    for (int i = 1; i < argc; ++i)
        rawArguments << QString::fromLocal8Bit(argv[i]);
    const LaunchArguments asTyped = LaunchArguments::parse(rawArguments);
    std::optional<FontWarmUp> fontWarmUp;
    if (asTyped.unknownOptions.isEmpty() && (asTyped.chatMode || !mayHaveRunningWindow(WindowRole::Shop)))
        fontWarmUp.emplace();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Torvane"));
    // Qt has taken its own options (-platform, -style, …) out of the list by now.
    const LaunchArguments arguments = LaunchArguments::parse(app.arguments().mid(1));
    if (!arguments.unknownOptions.isEmpty()) {
        std::fputs(qPrintable(QStringLiteral("torvane: 未知选项：%1\n\n").arg(arguments.unknownOptions.join(QLatin1Char(' ')))
                              + usageText()),
                   stderr);
        return 2;
    }
    setUpApplication(app);

    const std::unique_ptr<Platform> platform = createNativePlatform();
    // One shop window per user: two of them would buy and download side by side, so a second start (a
    // shortcut double-clicked twice) brings the running window to the front and ends.
    if (!arguments.chatMode && QCoro::waitFor(platform->raiseWindow(WindowRole::Shop))) {
        qCInfo(lcUi) << "商城窗口已在运行，已将其置于前台";
        return 0;
    }
    AppContext context{*platform, Settings::fromEnvironment(), {}, {}};
    for (DownloadTiming *download : {&context.homeTiming.delivery.download, &context.homeTiming.orderLookup.download,
                                     &context.chatTiming.download})
        download->segmented = context.settings.segmentedDownloads;
    const std::unique_ptr<AppWindow> window = createWindow(arguments, context);
    installFirstFrameProbe(window->page());
    if (auto *home = qobject_cast<MyHomePage *>(window->page()))
        installAtRestProbe(home, [home] { return home->showsCatalogue(); });
    return app.exec();
}
