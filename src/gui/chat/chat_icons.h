#pragma once

#include "core/chat/message_rules.h"

#include <QChar>

// Glyphs of the icon font that only the chat window uses.
namespace chat_icons {

inline constexpr QChar kPerson{0xe7fd};
inline constexpr QChar kForum{0xe0bf};
inline constexpr QChar kSaveAlt{0xe171};
inline constexpr QChar kContentCopy{0xe14d};
// The service side is away for now; what the user writes waits for it.
inline constexpr QChar kSchedule{0xe8b5};

constexpr QChar fileIcon(message_rules::FileIcon icon)
{
    using message_rules::FileIcon;
    switch (icon) {
    case FileIcon::Pdf: return QChar(0xe415);       // picture_as_pdf
    case FileIcon::Document: return QChar(0xe873);  // description
    case FileIcon::Table: return QChar(0xe265);     // table_chart
    case FileIcon::Slides: return QChar(0xe41b);    // slideshow
    case FileIcon::Archive: return QChar(0xeb2c);   // folder_zip
    case FileIcon::Terminal: return QChar(0xeb8e);  // terminal
    case FileIcon::Audio: return QChar(0xe405);     // music_note
    case FileIcon::Video: return QChar(0xe04b);     // videocam
    case FileIcon::Generic: break;
    }
    return QChar(0xe24d);                           // insert_drive_file
}

} // namespace chat_icons
