#include "core/url_query.h"

#include <QUrlQuery>

namespace {

const QByteArray kLeftAsIsInQuery = QByteArrayLiteral("!$'()*,;:@/?");

} // namespace

QUrl withQuery(const QString &url, const QueryItems &items)
{
    QUrl result(url);
    if (items.isEmpty())
        return result;
    // QUrlQuery keeps a '+' as it is, so values are encoded before it sees them; it then has nothing to guess.
    QUrlQuery query;
    for (const auto &[key, value] : items)
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value, kLeftAsIsInQuery)));
    result.setQuery(query);
    return result;
}
