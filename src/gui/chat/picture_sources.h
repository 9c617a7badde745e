#pragma once

#include "core/fallible.h"

#include <QImage>
#include <QString>

#include <optional>

// Where the chat's pasted and captured pictures come from, and how they are kept until sent.
namespace picture_sources {

// The clipboard holds a picture (Ctrl+V and "粘贴" then paste it instead of text).
bool clipboardHasPicture();
// The clipboard's picture; a null image when it holds none; a failure when it cannot be decoded.
Fallible<QImage> clipboardPicture();

// The whole primary screen in physical pixels; a null image when it cannot be copied.
QImage grabPrimaryScreen();

// Writes `image` as "<prefix><ms since the epoch>.png" into `folder` with writeNewFile: never over or
// through an existing file, readable by this user only. None when the image encodes to nothing.
Fallible<std::optional<QString>> savePng(const QImage &image, const QString &folder, const QString &prefix);

// The clipboard's picture saved with the prefix "cs_paste_"; none when it holds no picture.
Fallible<std::optional<QString>> saveClipboardPicture(const QString &folder);

} // namespace picture_sources
