#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <utility>

using QueryItems = QList<std::pair<QString, QString>>;

// `url` with the query `items`, each value percent-encoded so that no value can add a parameter or
// change one: '&', '=' and '+' are escaped (servers decode '+' as a space), the rest of a value that
// needs no escaping goes out unchanged.
QUrl withQuery(const QString &url, const QueryItems &items);
