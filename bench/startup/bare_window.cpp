#include "gui/first_frame_probe.h"

#include <QApplication>
#include <QLabel>

// A bare window; with --cjk it shows Chinese text in the CJK face the product uses, which tells how
// much of torvane's start-up goes into loading that face alone.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool cjk = app.arguments().contains(QStringLiteral("--cjk"));
    if (cjk) {
        QFont font = app.font();
        font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei")});
        font.setPixelSize(16);
        app.setFont(font);
    }
    QLabel window(cjk ? QStringLiteral("选择版本 手机号码 立即激活") : QStringLiteral("Torvane"));
    window.setWindowTitle(QStringLiteral("Torvane"));
    window.setFixedSize(1050, 641);
    installFirstFrameProbe(&window);
    installAtRestProbe(&window);
    window.show();
    return app.exec();
}
