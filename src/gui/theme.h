#pragma once

#include <QChar>
#include <QFont>
#include <QString>

class QColor;
class QLabel;
class QWidget;

class QApplication;

namespace theme {

inline constexpr auto kPrimary = 0x1976D2;
inline constexpr auto kPrimaryDark = 0x0D47A1;
inline constexpr auto kAccentGreen = 0x2E7D32;
// Both read at 4.5:1 or more on white and on the light panels, so they stay legible where they matter:
// a price, and the secondary text a buyer still has to read (unchosen versions, "原价").
inline constexpr auto kPriceText = 0xBF360C;
inline constexpr auto kQuietText = 0x5D6976;

// Font families, the blue colour scheme and the icon font, for both windows.
void apply(QApplication &app);

// Material Icons, embedded into the program; registered on first use, so start-up does not pay for it.
QFont iconFont(int pixelSize);

// A label showing one icon of the icon font in `colour`.
QLabel *iconLabel(QChar glyph, int pixelSize, const QColor &colour, QWidget *parent);

// Size, weight and colour of a widget's text, through font and palette: style sheets cost start-up time.
void setText(QWidget *widget, int pixelSize, QFont::Weight weight, const QColor &colour);

// For a widget that only ever shows our own Chinese texts, which read the same unshaped: the text
// engine then need not load the CJK face's shaping tables for it, much of the first frame's font
// work. Texts from a server (product names in Latin letters, whose pairs the shaping kerns) stay shaped.
void drawUnshaped(QWidget *widget);

namespace icon {
inline constexpr QChar kClose{0xe5cd};
inline constexpr QChar kRemove{0xe15b};
inline constexpr QChar kSupportAgent{0xf0e2};
inline constexpr QChar kStorefront{0xea12};
inline constexpr QChar kReceiptLong{0xef6e};
inline constexpr QChar kWifiOff{0xe648};
inline constexpr QChar kCheckCircle{0xe86c};
inline constexpr QChar kCancel{0xe5c9};
inline constexpr QChar kArrowBack{0xe5c4};
inline constexpr QChar kCheck{0xe5ca};
inline constexpr QChar kContentCut{0xe14e};
inline constexpr QChar kDownloadDone{0xf091};
inline constexpr QChar kDownloading{0xf001};
inline constexpr QChar kErrorOutline{0xe001};
inline constexpr QChar kFolderOpen{0xe2c8};
inline constexpr QChar kHeadsetMic{0xe311};
inline constexpr QChar kInfo{0xe88e};
inline constexpr QChar kPlayCircle{0xe1c4};
inline constexpr QChar kRefresh{0xe5d5};
inline constexpr QChar kShield{0xe9e0};
inline constexpr QChar kWarning{0xe002};
inline constexpr QChar kWorkspacePremium{0xe7af};
inline constexpr QChar kPause{0xe034};
inline constexpr QChar kPlayArrow{0xe037};
inline constexpr QChar kDownload{0xf090};
inline constexpr QChar kSearch{0xe8b6};
inline constexpr QChar kSearchOff{0xea76};
inline constexpr QChar kInsertDriveFile{0xe24d};
} // namespace icon

} // namespace theme
