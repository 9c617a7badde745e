#include "gui/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLocale>
#include <QPalette>

namespace theme {

namespace {

const auto kIconFamily = QStringLiteral("Material Icons");

} // namespace

void apply(QApplication &app)
{
    // Only one locale is supported; fixing it keeps number and date forms the same everywhere.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // Named explicitly: left to itself, fontconfig picks the Japanese CJK face for Chinese text.
    QFont font = app.font();
    font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Noto Color Emoji")});
    font.setPixelSize(14);
    app.setFont(font);

    QPalette palette = app.palette();
    palette.setColor(QPalette::Highlight, QColor(kPrimary));
    palette.setColor(QPalette::Link, QColor(kPrimary));
    palette.setColor(QPalette::Button, QColor(kPrimary));
    palette.setColor(QPalette::ButtonText, Qt::white);
    app.setPalette(palette);

    if (QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf")) < 0)
        qWarning("icon font could not be loaded");
}

QFont iconFont(int pixelSize)
{
    QFont font(kIconFamily);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace theme
