#pragma once

#include "core/chat/cs_message.h"

#include <QList>
#include <QSet>

// The conversation the chat window shows, built from the two channels that bring it: history pages,
// which the server answers for, and single messages from the real-time link or a send's reply.
// No channel ever replaces it:
// - a page is the truth for the ids within its range: a message it changed (recalled, edited) takes the
//   page's copy, one it no longer holds is gone;
// - what is older than the page's oldest id stays (a server pages the newest), and so does what is newer
//   than its newest (a server pages the oldest, or the link was quicker);
// - the order is by id, by time for a message without one, and no id shows twice.
// Earlier sessions stay in front, as they were when the session after them began: their ids may come
// again once a server has started afresh, so nothing of the new session is matched against them.
// Pure: no network, no timers.
class ConversationLog
{
public:
    struct Merge
    {
        bool changed = false;        // anything shown is different
        QList<CsMessage> added;      // messages of the page that were not shown before, in order
    };

    // Earlier sessions first, then the current one.
    const QList<CsMessage> &messages() const { return _messages; }
    bool isEmpty() const { return _messages.isEmpty(); }

    // A session begins: everything shown so far becomes its past and is never matched again.
    void beginSession();
    // A history request leaves now: what add() and recall() bring from here on is newer than its answer.
    void pageRequested();
    // A history page of the current session, in any order.
    Merge mergePage(QList<CsMessage> page);
    // One message from the link or a send's reply; false when the session already shows it.
    bool add(const CsMessage &message);
    // False when no shown message of the current session turned recalled.
    bool recall(qint64 messageId);

private:
    qsizetype _pastCount = 0;   // _messages before this index belong to earlier sessions
    QList<CsMessage> _messages;
    // Since the last pageRequested(): a page that left before these cannot know them yet.
    QSet<qint64> _arrivedSincePage;
    QSet<qint64> _recalledSincePage;
};
