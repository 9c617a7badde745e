#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for. The main window starts the chat window with these switches,
// so their spelling is a contract between two processes of the same program.
struct LaunchArguments
{
    bool chatMode = false;
    QString deviceId;
    QString phone;
    QString softwareName;
    QString orderDomain;

    // `arguments` excludes the program path.
    static LaunchArguments parse(const QStringList &arguments);
};
