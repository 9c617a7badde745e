#pragma once

#include "core/launch_arguments.h"

#include <QColor>
#include <QSize>
#include <QString>

#include <optional>

// How a top-level window is to look, handed to AppWindow::applyOptions.
struct WindowOptions
{
    QSize size;
    bool centre = true;
    QSize minimumSize;
    std::optional<QSize> maximumSize;
    std::optional<QColor> background;
    bool skipTaskbar = false;
    QString title;
    bool hideTitleBar = false;

    // The main window finds a running chat window by this exact title, and the chat flashes it.
    static inline const QString kChatTitle = LaunchArguments::chatWindowTitle();

    static WindowOptions mainWindow();
    static WindowOptions chatWindow();
};
