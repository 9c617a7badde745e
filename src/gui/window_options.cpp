#include "gui/window_options.h"

WindowOptions WindowOptions::mainWindow()
{
    WindowOptions options;
    options.size = {1050, 641};
    options.minimumSize = {1050, 641};
    options.maximumSize = QSize(1050, 641);
    options.title = QStringLiteral("Torvane");
    return options;
}

WindowOptions WindowOptions::chatWindow()
{
    WindowOptions options;
    options.size = {850, 620};
    options.minimumSize = {700, 500};
    options.background = QColor(Qt::transparent);
    // The main window finds a running chat window by this exact title.
    options.title = QStringLiteral("在线客服");
    options.hideTitleBar = true;
    return options;
}
