#include "gui/assets.h"

#include <QCoreApplication>
#include <QDir>

QString assetPath(const QString &name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/") + name);
}
