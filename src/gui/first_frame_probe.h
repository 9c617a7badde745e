#pragma once

#include <functional>

class QWidget;

// For start-up measurements: when the environment variable TORVANE_EXIT_AFTER_FIRST_FRAME is set,
// prints "first-frame" once `window` has painted for the first time, and quits the program.
void installFirstFrameProbe(QWidget *window);

// For memory measurements: when the environment variable TORVANE_REPORT_AT_REST is set, prints
// "at-rest" once a paint has shown what the window shows while the user has not yet done anything
// (`atRest` says when that is; none means its first frame). The program goes on running, so that its
// memory can be read, until it is ended.
void installAtRestProbe(QWidget *window, std::function<bool()> atRest = {});
