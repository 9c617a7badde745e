#pragma once

// Puts the calling thread behind the program's others: for work nobody waits on (a decorative picture),
// so on a busy machine it does not take the processor from the thread drawing the first frame.
void lowerCurrentThreadPriority();
