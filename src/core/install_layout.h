#pragma once

#include <QString>

// Where the program's own files are, found relative to the executable so that nothing is baked in at
// build time: beside it in data/ (the build tree, and a Windows installation), or in the standard
// prefix layout once installed (bin/torvane, share/torvane/, lib/torvane/).
namespace install_layout {

// `relative` under data/ (e.g. "assets/background.png"); the build-tree path when neither exists.
// `executableFolder` defaults to this program's.
QString dataFile(const QString &relative, const QString &executableFolder = QString());

// A loadable module of ours, by its base name (e.g. "torvane_sound"), as QLibrary takes it.
QString moduleFile(const QString &baseName, const QString &executableFolder = QString());

} // namespace install_layout
