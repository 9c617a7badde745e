#pragma once

#include "core/launch_arguments.h"
#include "core/settings.h"
#include "pages/chat/chat_timing.h"
#include "pages/home/home_timing.h"

#include <memory>

class AppWindow;
class Platform;
class QApplication;

// What the windows are built from; main() makes the real ones, tests their own.
struct AppContext
{
    Platform &platform;
    Settings settings;
    HomeTiming homeTiming;
    ChatTiming chatTiming;
};

// What every window expects of the application: the theme, and Qt's own texts in Chinese (a missing
// translation file leaves them in English and logs one line).
void setUpApplication(QApplication &app);

// Builds the window the arguments ask for: the shop window, or with --cs the chat window.
// Its options are applied, and it is shown and focused, once the event loop runs.
std::unique_ptr<AppWindow> createWindow(const LaunchArguments &arguments, AppContext &context);

// The whole program: toolkit, theme, window, event loop.
int runTorvane(int argc, char **argv);
