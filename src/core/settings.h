#pragma once

#include <QProcessEnvironment>
#include <QString>

// Where the servers are. Compiled-in deployment defaults, each overridden by an environment variable;
// there is deliberately no configuration file.
struct Settings
{
    QString shopBaseUrl;    // always ends with "/"
    QString chatBaseUrl;    // never ends with "/"
    QString promoImageUrl;
    // Large installers from servers that serve ranges come over several connections at once; off, every
    // download is one stream (TORVANE_SEGMENTED_DOWNLOADS=0), for a server or proxy that misbehaves with it.
    bool segmentedDownloads = true;

    // The shop's host name, handed to the chat window as --order_domain=.
    QString orderDomain() const;

    static Settings compiledDefaults();
    static Settings fromEnvironment(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
};
