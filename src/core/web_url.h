#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace web_url {

// An address a server handed us, fit to be given to the system's browser: absolute http or https
// with a host. Anything else (file:, javascript:, a custom scheme that starts a program, a relative
// path) is refused, since opening it would let the server run or open things on this computer.
std::optional<QUrl> parse(const QString &text);

} // namespace web_url
