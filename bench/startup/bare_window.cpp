#include "gui/first_frame_probe.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Torvane"));
    window.setWindowTitle(QStringLiteral("Torvane"));
    window.setFixedSize(1050, 641);
    installFirstFrameProbe(&window);
    window.show();
    return app.exec();
}
