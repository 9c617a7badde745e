#pragma once

#include <QChar>
#include <QFont>
#include <QString>

class QApplication;

namespace theme {

inline constexpr auto kPrimary = 0x1976D2;
inline constexpr auto kPrimaryDark = 0x0D47A1;
inline constexpr auto kAccentGreen = 0x2E7D32;

// Font families, the blue colour scheme and the icon font, for both windows.
void apply(QApplication &app);

// Material Icons, embedded into the program.
QFont iconFont(int pixelSize);

namespace icon {
inline constexpr QChar kClose{0xe5cd};
inline constexpr QChar kRemove{0xe15b};
inline constexpr QChar kSupportAgent{0xf0e2};
inline constexpr QChar kStorefront{0xea12};
inline constexpr QChar kReceiptLong{0xef6e};
} // namespace icon

} // namespace theme
