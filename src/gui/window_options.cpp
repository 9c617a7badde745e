/*
 * Presets for the two windows.
 */
#include "gui/window_options.h"

WindowOptions WindowOptions::mainWindow()
{
    WindowOptions options;
    options.size = {1050, 641};
    // Minimum and maximum equal the size, so this window cannot be resized; the chat window sets
    // no maximum here and can shrink to 700x500.
    options.minimumSize = {1050, 641};
    options.maximumSize = QSize(1050, 641);
    options.title = LaunchArguments::shopWindowTitle();
    return options;
}

WindowOptions WindowOptions::chatWindow()
{
    WindowOptions options;
    options.size = {850, 620};
    options.minimumSize = {700, 500};
    options.background = QColor(Qt::transparent);
    options.title = kChatTitle;
    options.hideTitleBar = true;
    return options;
}
