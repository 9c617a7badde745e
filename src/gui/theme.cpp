#include "gui/theme.h"

#include "core/log.h"
#include "gui/widgets/accessibility.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QWidget>

namespace theme {

namespace {

const auto kIconFamily = QStringLiteral("Material Icons");

} // namespace

void apply(QApplication &app)
{
    // Only one locale is supported; fixing it keeps number and date forms the same everywhere.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // Named explicitly: left to itself, fontconfig picks the Japanese CJK face for Chinese text.
    // Each system's own face comes first, so no start-up time goes into looking for the other's.
    QFont font = app.font();
#ifdef Q_OS_WIN
    font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Segoe UI Emoji")});
#else
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("Noto Color Emoji")});
#endif
    font.setPixelSize(14);
    app.setFont(font);

    QPalette palette = app.palette();
    palette.setColor(QPalette::Highlight, QColor(kPrimary));
    palette.setColor(QPalette::Link, QColor(kPrimary));
    palette.setColor(QPalette::Button, QColor(kPrimary));
    palette.setColor(QPalette::ButtonText, Qt::white);
    app.setPalette(palette);
}

QFont iconFont(int pixelSize)
{
    static const bool registered = [] {
        if (QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf")) >= 0)
            return true;
        qCWarning(lcUi, "icon font could not be loaded");
        return false;
    }();
    Q_UNUSED(registered);
    QFont font(kIconFamily);
    font.setPixelSize(pixelSize);
    return font;
}

QLabel *iconLabel(QChar glyph, int pixelSize, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(QString(glyph), parent);
    label->setFont(iconFont(pixelSize));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // Every icon of ours sits beside a text that says what it means; alone, a reader would say a
    // private-use character.
    accessibility::hideDecoration(label);
    return label;
}

void setText(QWidget *widget, int pixelSize, QFont::Weight weight, const QColor &colour)
{
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    widget->setFont(font);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

void drawUnshaped(QWidget *widget)
{
    QFont font = widget->font();
    font.setStyleStrategy(QFont::PreferNoShaping);
    widget->setFont(font);
}

} // namespace theme
