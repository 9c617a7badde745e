#include "gui/app_shell.h"

#include "gui/app_window.h"
#include "gui/chat/customer_service_page.h"
#include "gui/first_frame_probe.h"
#include "gui/home/my_home_page.h"
#include "gui/theme.h"
#include "platform/platform.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// Qt's own texts (the folder and file dialogs' labels and buttons) in Chinese. One known file is opened,
// no folder is searched: start-up time is measured.
void installQtTranslations(QApplication &app)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QString name = QStringLiteral("qtbase_zh_CN");
    auto *translator = new QTranslator(&app);
    if (translator->load(name, folder)) {
        QApplication::installTranslator(translator);
        return;
    }
    delete translator;
    qInfo().noquote() << "Qt translations not found, dialogs stay in English:" << QDir(folder).filePath(name + ".qm");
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
