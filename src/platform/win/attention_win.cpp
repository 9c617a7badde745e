/*
 * Converts Qt strings to wide strings and hands both jobs to the win32 functions.
 */
#include "platform/attention.h"

#include "platform/win/win32_system.h"

namespace attention {

void playSound(const QString &path)
{
    win32::playSound(path.toStdWString());
}

void flashWindow(const QString &title)
{
    win32::flashWindow(title.toStdWString());
}

} // namespace attention
