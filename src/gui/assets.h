#pragma once

#include <QString>

// Packaged pictures and sounds live in data/ beside the executable, in the build tree as once installed.
QString assetPath(const QString &name);   // assetPath("assets/background.png")
