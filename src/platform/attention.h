#pragma once

#include <QString>

// The chat window's ways of drawing the user's attention. Both are silent about failures: a missing
// sound file, sound system or window simply means no sound or no flash.
namespace attention {

// Plays a WAV file once without waiting for it; a new sound stops one still playing. A missing file
// plays nothing, not a default sound.
void playSound(const QString &path);

// Flashes the window titled `title` (caption and taskbar button) until it comes to the foreground.
void flashWindow(const QString &title);

} // namespace attention
