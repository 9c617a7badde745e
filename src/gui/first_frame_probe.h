#pragma once

class QWidget;

// For start-up measurements: when the environment variable TORVANE_EXIT_AFTER_FIRST_FRAME is set,
// prints "first-frame" once `window` has painted for the first time, and quits the program.
void installFirstFrameProbe(QWidget *window);
