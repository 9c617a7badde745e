// Sends a request through the shared network manager and quits at once, while the request is still
// looking up its host and nothing owns its reply. The exit must leave nothing behind: under the
// suite's sanitizer build, LeakSanitizer ends a program that does with exit code 23.

#include "core/net/request_scope.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    uiNetwork().get(QNetworkRequest(QUrl(QStringLiteral("http://localhost:1/poll"))));
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
