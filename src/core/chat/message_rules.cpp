/*
 * Holds the rules by which chat messages are shown: time separators, the kind of bubble, links in
 * text, addresses and file icons. For a separator, separatorText asks hasSeparator, which compares
 * two times read by parseMessageTime, and then words the time with formatMsgTime. For media,
 * mediaAddress picks the address and fileName falls back on its last part, while resolveAddress
 * makes an address absolute and limits it to the web. The functions keep no state beyond two
 * patterns compiled on first use.
 */
#include "core/chat/message_rules.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QUrl>

#include <cstdlib>

namespace message_rules {

namespace {

constexpr qint64 kSeparatorGapMs = 5 * 60 * 1000;

// The calendar has no year 0 for QDate, while the written form counts 0 as the year before 1.
int calendarYear(int writtenYear)
{
    // 0 becomes -1 and -1 becomes -2, while 2024 stays as it is; writtenYear undoes this.
    return writtenYear <= 0 ? writtenYear - 1 : writtenYear;
}

int writtenYear(int calendarYear)
{
    return calendarYear < 0 ? calendarYear + 1 : calendarYear;
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

const QRegularExpression &timePattern()
{
    // parseMessageTime reads the groups by number: 1 to 3 date, 4 to 6 time, 7 fraction, 8 zone, 9
    // sign, 10 and 11 offset. A new capturing group would shift them. The year may take four to
    // six digits, but "20240305" still splits into 2024, 03 and 05, since the month and day need
    // two digits each.
    static const QRegularExpression pattern(QStringLiteral(
        "^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
        "(?:[ T](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
        "(Z|([+-])(\\d\\d)(?::?(\\d\\d))?)?)?$"));
    return pattern;
}

// White space as the link rule means it: the ECMAScript set, which has U+FEFF and lacks U+0085.
const QRegularExpression &linkPattern()
{
    // Besides white space and angle brackets, full-width punctuation and closing quotes end a
    // link, so the rest of a Chinese sentence is not drawn into it.
    static const QRegularExpression pattern(QStringLiteral(
        "https?://[^\\t\\n\\x{0b}\\f\\r \\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}"
        "\\x{3000}\\x{feff}<>\\x{ff0c}\\x{3002}\\x{ff01}\\x{ff1f}\\x{300b}\\x{3009}\\x{201d}\\x{300d}]+"));
    return pattern;
}

QString nonEmptyString(const QJsonObject &object, QLatin1String key)
{
    // A missing member, null or a number gives empty text, which callers take as "not there".
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

std::optional<QDateTime> parseMessageTime(const QString &text)
{
    const QRegularExpressionMatch match = timePattern().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // A group that took no part is empty and reads as 0, so a date alone means midnight.
    const auto number = [&match](int group) { return match.capturedView(group).toInt(); };

    const QDate date(calendarYear(number(1)), number(2), number(3));
    int milliseconds = 0;
    // Cut or padded to three digits, not rounded: "5" gives 500 and "123456" gives 123.
    if (match.hasCaptured(7))
        milliseconds = match.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(number(4), number(5), number(6), milliseconds);
    // The pattern checks only the number of digits; month 13 or hour 25 is turned away here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    // A text without a zone is taken as local time; one with a zone is returned in UTC.
    if (!match.hasCaptured(8))
        return QDateTime(date, time);
    QDateTime utc(date, time, Qt::UTC);
    if (match.hasCaptured(9)) {
        const int offsetSeconds = number(10) * 3600 + number(11) * 60;
        // The offset is taken off to reach UTC: 10:00 at +08:00 is 28800 seconds ahead, so it
        // becomes 02:00.
        utc = utc.addSecs(match.capturedView(9) == QLatin1String("+") ? -offsetSeconds : offsetSeconds);
    }
    return utc;
}

bool hasSeparator(const QString &createdAt, const QString &previousCreatedAt)
{
    const std::optional<QDateTime> time = parseMessageTime(createdAt);
    if (!time)
        return false;
    const std::optional<QDateTime> previous = parseMessageTime(previousCreatedAt);
    // An unreadable or absent earlier time asks for a separator, while an unreadable time of its
    // own does not. The gap counts in either direction and includes the limit: exactly five
    // minutes is enough, 4:59 is not.
    return !previous || std::llabs(previous->msecsTo(*time)) >= kSeparatorGapMs;
}

QString formatMsgTime(const QDateTime &time, const QDateTime &now)
{
    const QString hm = twoDigits(time.time().hour()) + QLatin1Char(':') + twoDigits(time.time().minute());
    const QDate today = now.date();
    // Midnight minus 24 hours rather than the calendar's day before: on a day after a clock change the two
    // differ, and this is the rule the separators have always followed.
    const QDate yesterday = QDateTime(today, QTime(0, 0)).addSecs(-24 * 3600).date();
    const QDate date = time.date();
    if (date == today)
        return hm;
    // Tested before the year, so 31 December seen on 1 January reads as yesterday and not as a
    // full date.
    if (date == yesterday)
        return QStringLiteral("昨天 ") + hm;
    const QString monthDay = twoDigits(date.month()) + QLatin1Char('-') + twoDigits(date.day()) + QLatin1Char(' ') + hm;
    if (date.year() == today.year())
        return monthDay;
    return QString::number(writtenYear(date.year())) + QLatin1Char('-') + monthDay;
}

QString formatMsgTime(const QDateTime &time)
{
    return formatMsgTime(time, QDateTime::currentDateTime());
}

std::optional<QString> separatorText(const QList<CsMessage> &messages, qsizetype index, const QDateTime &now)
{
    // The index must lie within the list. The first message is compared with an empty time, which
    // cannot be read, so it gets a separator whenever its own time is readable.
    const QString &createdAt = messages.at(index).createdAt();
    if (!hasSeparator(createdAt, index > 0 ? messages.at(index - 1).createdAt() : QString()))
        return std::nullopt;
    // The dereference relies on hasSeparator, which is true only if this same text could be
    // parsed.
    return formatMsgTime(*parseMessageTime(createdAt), now);
}

BubbleKind bubbleKindOf(const CsMessage &message)
{
    // The order decides: a recall hides whatever the message held, and a system sender is tested
    // before the types, so its image is still a notice. An unknown type ends as text.
    if (message.isRecalled())
        return BubbleKind::Recalled;
    const QString &type = message.contentType();
    if (message.isFromService() && type == QLatin1String("system"))
        return BubbleKind::Hidden;
    if (message.senderType() == QLatin1String("system"))
        return BubbleKind::SystemNotice;
    if (type == QLatin1String("shake"))
        return BubbleKind::Shake;
    if (type == QLatin1String("image"))
        return BubbleKind::Image;
    if (type == QLatin1String("file"))
        return BubbleKind::File;
    return BubbleKind::Text;
}

QList<TextSpan> splitLinks(const QString &text)
{
    QList<TextSpan> spans;
    qsizetype plainStart = 0;
    QRegularExpressionMatchIterator links = linkPattern().globalMatch(text);
    while (links.hasNext()) {
        const QRegularExpressionMatch link = links.next();
        // No empty piece is made when the text begins with a link. Joined in order, the spans give
        // back the whole text.
        if (link.capturedStart() > plainStart)
            spans.append({text.mid(plainStart, link.capturedStart() - plainStart), false});
        spans.append({link.captured(), true});
        plainStart = link.capturedEnd();
    }
    // Empty text still gives one empty plain span, so the list is never empty.
    if (plainStart < text.size() || spans.isEmpty())
        spans.append({text.mid(plainStart), false});
    return spans;
}

QString mediaAddress(const CsMessage &message)
{
    const QString url = nonEmptyString(message.extraData(), QLatin1String("url"));
    return url.isEmpty() ? message.content() : url;
}

QString resolveAddress(const QString &address, const QString &chatBaseUrl)
{
    // Resolved as a browser would: "img/a.png" against "https://host" is "https://host/img/a.png", not
    // "https://hostimg/a.png", and a relative name that happens to begin with "http" stays relative.
    QString base = chatBaseUrl;
    // Without the final slash, resolving would replace the last part of the base path instead of
    // adding to it.
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QUrl resolved = QUrl(base).resolved(QUrl(address));
    // Only web addresses are ever fetched: "javascript:", "file:" or "ftp:" from a message resolve to none.
    const QString scheme = resolved.scheme().toLower();
    return resolved.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
               ? resolved.toString()
               : QString();
}

QString fileName(const CsMessage &message)
{
    for (const auto key : {QLatin1String("original_name"), QLatin1String("filename")}) {
        const QString name = nonEmptyString(message.extraData(), key);
        if (!name.isEmpty())
            return name;
    }
    const QString address = mediaAddress(message);
    // Without a slash the search gives -1, so the cut starts at 0 and the whole address is the
    // name.
    return address.mid(address.lastIndexOf(QLatin1Char('/')) + 1);
}

FileStyle fileStyle(const QString &name)
{
    // Only the last dot counts: "a.tar.gz" is looked up as "gz" and "Report.PDF" as "pdf". A name
    // without a dot has an empty extension, matches no list and gets the generic icon.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    const auto among = [&extension](std::initializer_list<const char *> list) {
        for (const char *candidate : list)
            if (extension == QLatin1String(candidate))
                return true;
        return false;
    };
    if (among({"pdf"}))
        return {FileIcon::Pdf, 0xFFF44336};
    if (among({"doc", "docx"}))
        return {FileIcon::Document, 0xFF2B579A};
    if (among({"xls", "xlsx", "csv"}))
        return {FileIcon::Table, 0xFF217346};
    if (among({"ppt", "pptx"}))
        return {FileIcon::Slides, 0xFFD04423};
    if (among({"zip", "rar", "7z", "tar", "gz"}))
        return {FileIcon::Archive, 0xFFFFA000};
    if (among({"exe", "msi"}))
        return {FileIcon::Terminal, 0xFF607D8B};
    if (among({"mp3", "wav", "flac", "aac"}))
        return {FileIcon::Audio, 0xFF9C27B0};
    if (among({"mp4", "avi", "mkv", "mov"}))
        return {FileIcon::Video, 0xFF673AB7};
    return {FileIcon::Generic, 0xFF1976D2};
}

} // namespace message_rules
