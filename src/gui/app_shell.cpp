#include "gui/app_shell.h"

#include "gui/app_window.h"
#include "gui/chat/customer_service_page.h"
#include "gui/first_frame_probe.h"
#include "gui/home/my_home_page.h"
#include "gui/theme.h"
#include "platform/platform.h"

#include <QApplication>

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
    } else {
        raw->setPage(new MyHomePage(*raw, context.platform, context.settings, context.homeTiming));
    }
    return window;
}

int runTorvane(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Torvane"));
    theme::apply(app);

    const std::unique_ptr<Platform> platform = createNativePlatform();
    AppContext context{*platform, Settings::fromEnvironment(), {}, {}};
    const LaunchArguments arguments = LaunchArguments::parse(app.arguments().mid(1));
    const std::unique_ptr<AppWindow> window = createWindow(arguments, context);
    installFirstFrameProbe(window->page());
    return app.exec();
}
