#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace web_url {

// An address a server handed us, fit to be given to the system's browser: absolute http or https
// with a host. Anything else (file:, javascript:, a custom scheme that starts a program, a relative
// path) is refused, since opening it would let the server run or open things on this computer.
std::optional<QUrl> parse(const QString &text);

// An address as a log line may show it: scheme, host, port and path. Signed download addresses carry
// their secret in the query, and logs get copied into tickets and chats; user info and the fragment go too.
QString forLog(const QUrl &url);
// The same for an address as text, which may not even parse: everything from the first "?" or "#" goes.
QString forLog(const QString &address);
// `text` (Qt's error strings quote the address in full, QUrl's even one that does not parse) with the
// address as given and every spelling of it QUrl makes replaced by forLog(address).
QString withoutQuery(QString text, const QString &address);

// What Windows keeps in a downloaded file's "Zone.Identifier" stream so that it warns before the file
// is run: the Internet zone and, for an http(s) source, the address the file came from without its query.
QByteArray zoneIdentifier(const QUrl &source);

} // namespace web_url
