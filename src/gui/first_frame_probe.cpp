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

// Watches every widget's paints: what brings the window to rest (a list filled, a picture decoded)
// repaints only the child that shows it.
class AtRestFilter : public QObject
{
public:
    AtRestFilter(QWidget *window, std::function<bool()> atRest) : QObject(window), _atRest(std::move(atRest)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !_reported && (!_atRest || _atRest())) {
            _reported = true;
            QTimer::singleShot(0, this, [] {
                std::fputs("at-rest\n", stdout);
                std::fflush(stdout);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> _atRest;
    bool _reported = false;
};

} // namespace

void installFirstFrameProbe(QWidget *window)
{
    if (qEnvironmentVariableIsEmpty("TORVANE_EXIT_AFTER_FIRST_FRAME"))
        return;
    window->installEventFilter(new FirstFrameFilter(window));
}

void installAtRestProbe(QWidget *window, std::function<bool()> atRest)
{
    if (qEnvironmentVariableIsEmpty("TORVANE_REPORT_AT_REST"))
        return;
    qApp->installEventFilter(new AtRestFilter(window, std::move(atRest)));
}
