/*
 * Passes the asset name unchanged to install_layout, which decides where it lives.
 */
#include "gui/assets.h"

#include "core/install_layout.h"

#include <QCoreApplication>
#include <QDir>

QString assetPath(const QString &name)
{
    return install_layout::dataFile(name);
}
