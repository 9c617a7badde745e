#pragma once

#include <QLoggingCategory>
#include <QString>

// Torvane's log, by area. Every line the program writes today is on by default; any area can be
// silenced or narrowed with QT_LOGGING_RULES, e.g. "torvane.socket.debug=false" or "torvane.*=false".
Q_DECLARE_LOGGING_CATEGORY(lcShop)       // torvane.shop: catalogue, orders, payment, coupon
Q_DECLARE_LOGGING_CATEGORY(lcDownload)   // torvane.download: installers and chat files
Q_DECLARE_LOGGING_CATEGORY(lcChat)       // torvane.chat: the chat API, messages, uploads, pictures
Q_DECLARE_LOGGING_CATEGORY(lcSocket)     // torvane.socket: the real-time link
Q_DECLARE_LOGGING_CATEGORY(lcDevice)     // torvane.device: identity, system facts, windows of the system
Q_DECLARE_LOGGING_CATEGORY(lcUi)         // torvane.ui: windows, fonts, translations

namespace log_text {

inline constexpr qsizetype kMaxServerText = 1024;

// A server's text as a log line may hold it: at most 1 KiB (UTF-8), then how much was left out.
QString capped(const QString &text);

} // namespace log_text
