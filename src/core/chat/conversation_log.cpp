#include "core/chat/conversation_log.h"

#include <QHash>

#include <algorithm>
#include <iterator>

namespace {

// By id; a message without one goes by its time before the first later message that has a time, and
// last when it has no time either.
QList<CsMessage> inOrder(const QList<CsMessage> &messages)
{
    QList<CsMessage> ordered;
    QList<CsMessage> withoutId;
    for (const CsMessage &message : messages)
        (message.id() > 0 ? ordered : withoutId).append(message);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const CsMessage &a, const CsMessage &b) { return a.id() < b.id(); });
    for (const CsMessage &message : std::as_const(withoutId)) {
        auto at = ordered.end();
        if (!message.createdAt().isEmpty()) {
            at = std::find_if(ordered.begin(), ordered.end(), [&message](const CsMessage &other) {
                return !other.createdAt().isEmpty() && other.createdAt() > message.createdAt();
            });
        }
        ordered.insert(at, message);
    }
    return ordered;
}

} // namespace

void ConversationLog::beginSession()
{
    _pastCount = _messages.size();
    _arrivedSincePage.clear();
    _recalledSincePage.clear();
}

void ConversationLog::pageRequested()
{
    _arrivedSincePage.clear();
    _recalledSincePage.clear();
}

ConversationLog::Merge ConversationLog::mergePage(QList<CsMessage> page)
{
    const QList<CsMessage> held = _messages.mid(_pastCount);

    // The page, once: the last copy of an id it repeats, recalls the link brought after it left kept.
    QHash<qint64, CsMessage> pageById;
    QList<CsMessage> pageWithoutId;
    for (CsMessage &message : page) {
        if (_recalledSincePage.contains(message.id()) && !message.isRecalled())
            message = message.recalled();
        if (message.id() > 0)
            pageById.insert(message.id(), message);
        else if (!pageWithoutId.contains(message))
            pageWithoutId.append(message);
    }
    qint64 oldest = 0;
    qint64 newest = 0;
    for (auto it = pageById.cbegin(); it != pageById.cend(); ++it) {
        oldest = oldest == 0 ? it.key() : std::min(oldest, it.key());
        newest = std::max(newest, it.key());
    }

    QList<CsMessage> merged;
    QSet<qint64> heldIds;
    for (const CsMessage &message : held) {
        if (message.id() <= 0) {
            if (!pageWithoutId.contains(message))
                merged.append(message);
            continue;
        }
        heldIds.insert(message.id());
        if (pageById.contains(message.id()))
            continue;
        // Within the page's range and not on it: gone on the server, unless it came after the page left.
        const bool inRange = message.id() >= oldest && message.id() <= newest;
        if (!inRange || _arrivedSincePage.contains(message.id()))
            merged.append(message);
    }
    Merge result;
    for (const CsMessage &message : std::as_const(page)) {
        const bool known = message.id() > 0 ? heldIds.contains(message.id()) : held.contains(message);
        if (!known && !result.added.contains(message))
            result.added.append(message);
    }
    merged += pageById.values();
    merged += pageWithoutId;
    merged = inOrder(merged);
    result.added = inOrder(result.added);

    result.changed = merged != held;
    if (result.changed)
        _messages = _messages.first(_pastCount) + merged;
    return result;
}

bool ConversationLog::add(const CsMessage &message)
{
    const auto session = _messages.cbegin() + _pastCount;
    const bool known = std::any_of(session, _messages.cend(), [&message](const CsMessage &shown) {
        return message.id() > 0 ? shown.id() == message.id() : shown == message;
    });
    if (known)
        return false;
    _arrivedSincePage.insert(message.id());
    // Nearly always the newest: appended, which is what a list that only grows at its end expects.
    if (message.id() > 0 && (_messages.size() == _pastCount || (_messages.last().id() > 0 && _messages.last().id() < message.id()))) {
        _messages.append(message);
        return true;
    }
    _messages = _messages.first(_pastCount) + inOrder(_messages.mid(_pastCount) + QList<CsMessage>{message});
    return true;
}

bool ConversationLog::recall(qint64 messageId)
{
    _recalledSincePage.insert(messageId);
    bool marked = false;
    for (qsizetype i = _pastCount; i < _messages.size(); ++i) {
        if (_messages.at(i).id() == messageId && !_messages.at(i).isRecalled()) {
            _messages[i] = _messages.at(i).recalled();
            marked = true;
        }
    }
    return marked;
}
