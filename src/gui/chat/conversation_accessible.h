#pragma once

class MessageCanvas;
class QAccessibleEvent;

// The conversation as screen readers and UI automation meet it. The canvas paints its rows, so without
// this the tree holds one empty pane: here the canvas is a list whose children are the rows (a time
// separator, a text, a picture, a file card, a notice) and the links inside a text, each with a role, a
// name that says what it shows, and the actions a click or the picture's menu offers.
namespace conversation_accessible {

// Installs the interface factory once; called by every canvas before anything asks for its interface.
void prepare(MessageCanvas *canvas);

// Where the conversation's events (a row arrived, a row went, the list started over) go: to
// QAccessible::updateAccessibility, which passes them on only while a reader listens. A test that has no
// reader on its platform takes them here instead; returns the one it replaces.
using Announcer = void (*)(QAccessibleEvent *event);
Announcer setAnnouncer(Announcer announcer);

} // namespace conversation_accessible
