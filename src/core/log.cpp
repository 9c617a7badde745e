/*
 * Defines the log categories and shortens long text for log lines, measured in UTF-8 bytes and not
 * in characters.
 */
#include "core/log.h"

Q_LOGGING_CATEGORY(lcShop, "torvane.shop")
Q_LOGGING_CATEGORY(lcDownload, "torvane.download")
Q_LOGGING_CATEGORY(lcChat, "torvane.chat")
Q_LOGGING_CATEGORY(lcSocket, "torvane.socket")
Q_LOGGING_CATEGORY(lcDevice, "torvane.device")
Q_LOGGING_CATEGORY(lcUi, "torvane.ui")

namespace log_text {

QString capped(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() <= kMaxServerText)
        return text;
    // Cut on a character boundary: UTF-8 continuation bytes are 10xxxxxx.
    qsizetype cut = kMaxServerText;
    // bytes[cut] is the first byte left out. When a three-byte character fills bytes 1022 to 1024,
    // the cut moves back from 1024 to 1022 and drops it whole.
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(bytes.left(cut)) + QStringLiteral("…(%1 bytes in all)").arg(bytes.size());
}

} // namespace log_text
