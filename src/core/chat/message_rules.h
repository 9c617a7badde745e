#pragma once

#include "core/chat/cs_message.h"

#include <QDateTime>
#include <QList>
#include <QtGlobal>
#include <QString>

#include <optional>

// How the conversation is drawn, decided without a widget: which bubble a message gets, where a time
// separator goes and what it reads, where the links of a text are, and which address and name an image
// or a file stands for.
namespace message_rules {

// A created_at text as an instant: YYYY-MM-DD (dashes optional, 4 to 6 year digits, optional sign),
// optionally a space or "T" and hh[:mm[:ss[.fraction]]] (colons optional, "," allowed for "."), then
// optionally "Z" or ±hh[[:]mm]. Without a zone the result is local time; with one it is in UTC, so
// its date and time fields are the UTC ones. Values outside the calendar are refused.
std::optional<QDateTime> parseMessageTime(const QString &text);

// A separator stands above a message whose time parses when it is the first one, when the one before it
// has no readable time, or when the two are five whole minutes or more apart (either direction).
// For the first message, pass "" as the previous time.
bool hasSeparator(const QString &createdAt, const QString &previousCreatedAt);

// "HH:mm" today, "昨天 HH:mm" yesterday, "MM-dd HH:mm" earlier this year, "yyyy-MM-dd HH:mm" before;
// `now` is local time.
QString formatMsgTime(const QDateTime &time, const QDateTime &now);
QString formatMsgTime(const QDateTime &time);

// The separator's text above message `index`, or nullopt when it has none.
std::optional<QString> separatorText(const QList<CsMessage> &messages, qsizetype index, const QDateTime &now);

// In the order they are tried: the first that fits a message decides its bubble.
enum class BubbleKind {
    Recalled,      // "消息已撤回" in a centred pill, whatever the message was
    Hidden,        // an agent-side system message: takes no space
    SystemNotice,  // the content in a centred pill
    Shake,
    Image,
    File,
    Text,          // every content type we do not know
};
BubbleKind bubbleKindOf(const CsMessage &message);

inline const QString kRecalledText = QStringLiteral("消息已撤回");
inline const QString kShakeText = QStringLiteral("📳 发送了一个窗口抖动");

struct TextSpan
{
    QString text;
    bool isLink = false;
    bool operator==(const TextSpan &) const = default;
};
// The text cut into plain runs and http(s) addresses, in order. An address ends at white space, "<", ">"
// and the full-width marks ，。！？》〉”」, so a link written inside a Chinese sentence stops there.
QList<TextSpan> splitLinks(const QString &text);

// The address an image or file message stands for: extra_data.url when it is a non-empty string,
// else the content.
QString mediaAddress(const CsMessage &message);
// A relative address is resolved against the chat server's address; an absolute one stays as it is.
// "" for what does not come out as an http(s) address.
QString resolveAddress(const QString &address, const QString &chatBaseUrl);

// The name on a file card: extra_data.original_name, else extra_data.filename (non-empty strings), else
// the last "/" segment of the message's address.
QString fileName(const CsMessage &message);

enum class FileIcon { Pdf, Document, Table, Slides, Archive, Terminal, Audio, Video, Generic };
struct FileStyle
{
    FileIcon icon;
    quint32 colour;  // 0xAARRGGBB
    bool operator==(const FileStyle &) const = default;
};
// By the lower-cased text after the last "."; a name without one is a generic file.
FileStyle fileStyle(const QString &name);

} // namespace message_rules
