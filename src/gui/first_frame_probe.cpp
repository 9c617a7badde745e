#include "gui/first_frame_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class FirstFrameFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !_seen) {
            _seen = true;
            // Report after the paint has been handed to the window system, not before it starts.
            QTimer::singleShot(0, qApp, [] {
                std::fputs("first-frame\n", stdout);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool _seen = false;
};

} // namespace

void installFirstFrameProbe(QWidget *window)
{
    if (qEnvironmentVariableIsEmpty("TORVANE_EXIT_AFTER_FIRST_FRAME"))
        return;
    window->installEventFilter(new FirstFrameFilter(window));
}
