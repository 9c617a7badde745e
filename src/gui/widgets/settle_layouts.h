#pragma once

class QWidget;

// Brings the layouts of a widget's whole tree up to date at once, innermost first, so that its size
// hint already counts children that have just been shown, hidden or resized. Layouts otherwise catch
// up one level per event-loop turn, and a size read in between is stale.
void settleLayouts(QWidget *root);
