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
    QCoreApplication::setApplicationName(QStringLiteral("torvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TORVANE_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The software shop, or with --cs its customer-service chat."));
    parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // The launch switches are read elsewhere and take their values after "=", which the parser's own
    // option list would show otherwise; unknown options are no error here.
    parser.parse(app.arguments());
    if (parser.isSet(version)) {
        std::fputs(qPrintable(QStringLiteral("torvane %1\n").arg(QStringLiteral(TORVANE_VERSION))), stdout);
        return 0;
    }
    const QString launch = QStringLiteral(
        "\nLaunch switches:\n"
        "  --cs                  Open the customer-service chat window instead of the shop.\n"
        "  --device=ID           The device id the chat speaks for (with --cs).\n"
        "  --phone=NUMBER        The buyer's phone number (with --cs).\n"
        "  --software=NAME       The software version asked about (with --cs).\n"
        "  --order_domain=HOST   The shop's host (with --cs).\n"
        "\nEnvironment: TORVANE_SHOP_URL, TORVANE_CHAT_URL, TORVANE_PROMO_IMAGE_URL (server addresses).\n");
    std::fputs(qPrintable(parser.helpText() + launch), stdout);
    return 0;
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
        context.platform.listenForChatRaise([window = QPointer<AppWindow>(raw)] {
            if (window)
                window->bringToFront();
        });
    } else {
        raw->setPage(new MyHomePage(*raw, context.platform, context.settings, context.homeTiming));
    }
    return window;
}

int runTorvane(int argc, char **argv)
{
    if (const std::optional<int> answered = answerInformationRequest(argc, argv))
        return *answered;
    // Started before the application object, so it runs while that connects to the display; it outlives
    // the event loop (declared first, joined last).
    const FontWarmUp fontWarmUp;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Torvane"));
    setUpApplication(app);

    const std::unique_ptr<Platform> platform = createNativePlatform();
    AppContext context{*platform, Settings::fromEnvironment(), {}, {}};
    const LaunchArguments arguments = LaunchArguments::parse(app.arguments().mid(1));
    const std::unique_ptr<AppWindow> window = createWindow(arguments, context);
    installFirstFrameProbe(window->page());
    return app.exec();
}
