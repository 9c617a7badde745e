/*
 * Builds a JSON object as text, member by member, so the order of the add calls is the order in
 * the output. An add writes its key through addKey and then appends the value to one shared
 * buffer, which toJson wraps in braces without changing it. A nested object is copied in as
 * finished text, so later additions to it do not show. A key added twice is written twice.
 */
#include "core/shop/ordered_json.h"

namespace {

// Only the quote, the backslash and control characters need escaping; everything else,
// Chinese text included, goes out as UTF-8.
QByteArray quoted(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out.append('"');
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and
            // would count as control characters without the cast.
            if (static_cast<unsigned char>(c) < 0x20)
                out.append("\\u00").append(QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0'));
            else
                out.append(c);
        }
    }
    out.append('"');
    return out;
}

} // namespace

OrderedJson &OrderedJson::add(const QString &key, const QString &value)
{
    addKey(key);
    _members.append(quoted(value));
    return *this;
}

OrderedJson &OrderedJson::add(const QString &key, int value)
{
    addKey(key);
    _members.append(QByteArray::number(value));
    return *this;
}

OrderedJson &OrderedJson::add(const QString &key, qint64 value)
{
    addKey(key);
    _members.append(QByteArray::number(value));
    return *this;
}

OrderedJson &OrderedJson::add(const QString &key, const OrderedJson &object)
{
    addKey(key);
    _members.append(object.toJson());
    return *this;
}

QByteArray OrderedJson::toJson() const
{
    return '{' + _members + '}';
}

void OrderedJson::addKey(const QString &key)
{
    if (!_members.isEmpty())
        _members.append(',');
    _members.append(quoted(key)).append(':');
}
