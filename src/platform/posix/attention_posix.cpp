#include "platform/attention.h"
#include "core/log.h"

#include "core/install_layout.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QWidget>

namespace attention {

namespace {

using PlayFunction = void (*)(const char16_t *path);

// The sound system is a library of its own, loaded at the first sound: linking it into the program
// would make every start of the shop window pay for an audio stack it never uses.
PlayFunction player()
{
    static PlayFunction play = [] {
        QLibrary library(install_layout::moduleFile(QStringLiteral("torvane_sound")));
        auto resolved = reinterpret_cast<PlayFunction>(library.resolve("torvane_play_sound"));
        if (!resolved)
            qCDebug(lcChat).noquote() << QStringLiteral("提示音不可用: ") + library.errorString();
        return resolved;   // the library stays loaded for the life of the process
    }();
    return play;
}

} // namespace

void playSound(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return;
    if (PlayFunction play = player())
        play(reinterpret_cast<const char16_t *>(path.utf16()));
}

void flashWindow(const QString &title)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() == title && window->isVisible()) {
            QApplication::alert(window, 0);   // 0: until the window is activated
            return;
        }
    }
}

} // namespace attention
