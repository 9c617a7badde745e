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
    // Arguments that look like options ("-x", "--x") but are none of ours, in the order given.
    QStringList unknownOptions;

    // `arguments` excludes the program path.
    static LaunchArguments parse(const QStringList &arguments);

    // What the main window starts the chat window with: "--cs", then device, phone, software and order
    // domain, each one argument with its value as it is (also when empty). parse() reads it back.
    QStringList toChatArguments() const;

    // The windows' titles. On Windows a running window is found by its title (and its program).
    static QString chatWindowTitle();
    static QString shopWindowTitle();
};
